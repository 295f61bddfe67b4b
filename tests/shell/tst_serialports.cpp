// The order of the serial-port box: the saved item index means "the n-th port", so the order
// must not depend on how the system happens to list them.
#include "serialports.h"

#include <QTest>
#include <algorithm>

using namespace bms;

class TstSerialPorts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void order_data()
    {
        QTest::addColumn<QStringList>("listed");   // as the system lists them
        QTest::addColumn<QStringList>("sorted");
        QTest::newRow("numbers compare as numbers")
            << QStringList{"ttyUSB10", "ttyUSB2", "ttyUSB0"} << QStringList{"ttyUSB0", "ttyUSB2", "ttyUSB10"};
        QTest::newRow("families by name")
            << QStringList{"ttyUSB0", "ttyS1", "ttyACM0", "ttyS0"}
            << QStringList{"ttyACM0", "ttyS0", "ttyS1", "ttyUSB0"};
        QTest::newRow("no trailing number first in its family")
            << QStringList{"ttyX1", "ttyX", "ttyX0"} << QStringList{"ttyX", "ttyX0", "ttyX1"};
        QTest::newRow("leading zeros after the plain number")
            << QStringList{"ttyS01", "ttyS1", "ttyS0"} << QStringList{"ttyS0", "ttyS01", "ttyS1"};
        QTest::newRow("very long number")
            << QStringList{"ttyS99999999999999999999", "ttyS2"} << QStringList{"ttyS2", "ttyS99999999999999999999"};
    }
    void order()
    {
        QFETCH(QStringList, listed);
        QFETCH(QStringList, sorted);
        // Every starting order gives the same result.
        std::sort(listed.begin(), listed.end());
        do {
            QStringList names = listed;
            std::sort(names.begin(), names.end(), serialPortNameLess);
            QCOMPARE(names, sorted);
        } while (std::next_permutation(listed.begin(), listed.end()));
    }
};

QTEST_GUILESS_MAIN(TstSerialPorts)
#include "tst_serialports.moc"

// A parameter set's identity against the connected BMS's: what the window shows of the connected
// firmware counts only when it is a value the BMS gave.
#include "parameterset.h"

#include <QTest>

using namespace bms;

class TestParameterSet : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void differenceFrom_data()
    {
        QTest::addColumn<QString>("connectedFirmware");
        QTest::addColumn<QString>("difference");
        const QString other = QStringLiteral("the set is of device 100000000, firmware 20240612; connected: device 100000000, firmware %1");
        QTest::newRow("the same firmware") << "20240612" << "";
        QTest::newRow("another firmware") << "19990101" << other.arg(QStringLiteral("19990101"));
        QTest::newRow("not read") << "*" << other.arg(QStringLiteral("unknown"));
        QTest::newRow("nothing") << "" << other.arg(QStringLiteral("unknown"));
        QTest::newRow("waiting") << "Wait" << other.arg(QStringLiteral("unknown"));
        QTest::newRow("an error") << "Error" << other.arg(QStringLiteral("unknown"));
        QTest::newRow("a write's echo") << "Done" << other.arg(QStringLiteral("unknown"));
    }
    void differenceFrom()
    {
        QFETCH(QString, connectedFirmware);
        QFETCH(QString, difference);
        ParameterSet set;
        set.device = QStringLiteral("100000000");
        set.firmware = QStringLiteral("20240612");
        QCOMPARE(set.differenceFrom(QStringLiteral("100000000"), connectedFirmware), difference);
    }
};

QTEST_GUILESS_MAIN(TestParameterSet)
#include "tst_parameterset.moc"

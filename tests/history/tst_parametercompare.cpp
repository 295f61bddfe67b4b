/*
 * Checks when two parameter values count as equal and how two lists of rows are matched by object.
 * The value test runs from a table of pairs, and the row test compares whole results as joined
 * text, so order, captions, values and verdict are checked together.
 */
#include "parametercompare.h"

#include <QtTest>

using namespace bms;

class TestParameterCompare : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void values_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("equal texts") << "3565" << "3565" << true;
        QTest::newRow("same number, other spelling") << "2900" << "2900.0" << true;
        QTest::newRow("spaces around") << " 12 " << "12" << true;
        QTest::newRow("other number") << "2900" << "2905" << false;
        QTest::newRow("words") << "On" << "Off" << false;
        // Texts that are not both numbers are compared as words, so a missing answer never equals
        // a value.
        QTest::newRow("no answer against a value") << "no answer" << "3565" << false;
        // An empty text must not be read as the number 0.
        QTest::newRow("empty against zero") << "" << "0" << false;
    }
    void values()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        QCOMPARE(sameParameterValue(a, b), same);
        // Swapping the sides must not change the verdict.
        QCOMPARE(sameParameterValue(b, a), same);
    }

    void rowsByObject()
    {
        // The second v8 row, with 9, must be ignored. The row "gone" has no partner in the device
        // list, so its right side stays empty and it counts as differing.
        const QList<HistorySnapshotRow> set{{"v8", "", "2900"}, {"v1", "", "3565"}, {"gone", "", "1"}, {"v8", "", "9"}};
        const QList<HistorySnapshotRow> device{{"v1", "Charge stop", "3560"}, {"v8", "Discharge stop", "2900.0"}, {"new", "New", "5"}};
        const QList<ParameterComparison> c = compareParameterRows(set, device);
        QStringList shown;
        for (const ParameterComparison& r : c)
            shown << QStringLiteral("%1|%2|%3|%4|%5").arg(r.object, r.caption, r.left, r.right, r.differs() ? "differs" : "same");
        // The first list's order (its repeated row once), then the second's extra rows; the
        // caption from whichever side has one.
        QCOMPARE(shown, (QStringList{"v8|Discharge stop|2900|2900.0|same", "v1|Charge stop|3565|3560|differs", "gone||1||differs",
                                     "new|New||5|differs"}));
    }
};

QTEST_GUILESS_MAIN(TestParameterCompare)
#include "tst_parametercompare.moc"

/*
 * Checks, without an event loop, how message lines are built, masked, split into fields and cut
 * out of a byte stream. The builder, masking and splitting tests compare the result of a call with
 * a table row or a reference split. The framing tests feed bytes to a LineFramer and compare the
 * lines its sink received, the bytes still pending and the count of overlong lines dropped. The
 * same streams go in whole, in cuts and byte by byte, because chunk borders must not change the
 * result. Serial mode delivers lines ending in CR LF, network mode lines ending in a lone CR.
 */
#include "messageline.h"

#include <QtTest>

using namespace bms;

namespace {

// Collects what a framer delivers.
struct Collector {
    QStringList lines;
    // The sink set in the constructor captures this, so a Collector must stay where it was built:
    // after a copy or move the framer would still append to the old object's lines. The tests
    // construct it in place for that reason.
    LineFramer framer;
    explicit Collector(LineFramer::Mode mode) : framer(mode)
    {
        framer.setSink([this](const QString& line) { lines.append(line); });
    }
};

// Serial rule: LF ends a line, every CR is thrown away and CR LF is put back on delivery. So
// "T,5,\r\r\n" and "T,5,\n" would give the same line, and a lone "\n" gives "\r\n". The last seven
// bytes have no LF and must stay pending.
const QByteArray kSerialStream = QByteArray("T,05F5E101,7,09A1000F,0000ABCD,9ABCDEF0,\r\n"
                                            "T,1,S2,\n"       // LF alone ends a serial line
                                            "\r\n"            // empty line
                                            "T,\rX,B,\r\n"    // CR inside is dropped
                                            "T,5,\r\r\n"
                                            "\n"
                                            "partial");

const QStringList kSerialLines = {
    "T,05F5E101,7,09A1000F,0000ABCD,9ABCDEF0,\r\n",
    "T,1,S2,\r\n",
    "\r\n",
    "T,X,B,\r\n",
    "T,5,\r\n",
    "\r\n",
};

// Network rule: CR directly followed by LF ends a line, and the LF is dropped while the CR stays
// in the delivered text. In "T,1,\r\r\n" the first CR is therefore text and the line keeps both.
// The closing "tail\r" stays pending with its CR, as the next byte may still be LF.
const QByteArray kNetworkStream = QByteArray("T,05F5E101,7,09A1000F,0000ABCD,9ABCDEF0,\r\n"
                                             "T,A\nB,\r\n"     // a bare LF does not end a network line
                                             "\r\n"            // empty line
                                             "T,1,\r\r\n"
                                             "T,X\r,Y,\r\n"    // a bare CR neither
                                             "\n\r\n"
                                             "tail\r");

const QStringList kNetworkLines = {
    "T,05F5E101,7,09A1000F,0000ABCD,9ABCDEF0,\r",
    "T,A\nB,\r",
    "\r",
    "T,1,\r\r",
    "T,X\r,Y,\r",
    "\n\r",
};

// Puts a body of a chosen length between two short valid lines. The line before shows that earlier
// output survives an overlong body, and the line after shows that framing picks up again right
// behind its line end.
QByteArray overlongStream(char fill, int bodyLength, const QByteArray& lineEnd)
{
    return QByteArray("T,1,\r\n") + QByteArray(bodyLength, fill) + lineEnd + QByteArray("T,5,\r\n");
}

} // namespace

// Qt Test runs the slots in the order declared here and calls a slot named with the suffix _data
// first, to fill the table for the test of the same name. Renaming one of a pair without the other
// leaves the test without its rows.
class TstMessageLine : public QObject {
    Q_OBJECT

private slots:
    void builders_data();
    void builders();
    void encodePasswordTable_data();
    void encodePasswordTable();
    void relayMarker_data();
    void relayMarker();
    void masking_data();
    void masking();
    void parsedLineMatchesPaddedSplit_data();
    void parsedLineMatchesPaddedSplit();
    void parsedLineFields();

    void framingWhole_data();
    void framingWhole();
    void framingAllCuts_data();
    void framingAllCuts();
    void framingByteByByte_data();
    void framingByteByByte();
    void serialLineWithoutCr();
    void networkCrLfAcrossChunks();
    void overlongLimit_data();
    void overlongLimit();
    void overlongAllSingleCuts_data();
    void overlongAllSingleCuts();
    void overlongPendingStaysBounded_data();
    void overlongPendingStaysBounded();
    void overlongDiscardEndsOnSplitCrLf();
    void resetDropsPartialLine_data();
    void resetDropsPartialLine();
    void resetEndsDiscarding_data();
    void resetEndsDiscarding();
    void resetForgetsTrailingCr();
    void resetFromSinkStopsOldInput_data();
    void resetFromSinkStopsOldInput();
};

// ---- builders ----------------------------------------------------------------------------------

void TstMessageLine::builders_data()
{
    QTest::addColumn<QString>("built");
    QTest::addColumn<QString>("expected");
    const CanMessage msg{"09A0000F", "32000000", "00000000"};
    // The device number goes in as decimal text and comes out as eight upper-case hex digits:
    // 100000000 is 05F5E100. An empty device number counts as 0 and gives 00000000.
    QTest::newRow("can") << buildCanLine("100000000", msg) << "T,05F5E100,6,09A0000F,32000000,00000000,\r\n";
    QTest::newRow("relay poll") << buildPollLine("100000000", true) << "T,05F5E100,1,\r\n";
    QTest::newRow("poll") << buildPollLine("100000000", false) << "T,05F5E100,5,\r\n";
    QTest::newRow("poll empty device") << buildPollLine("", false) << "T,00000000,5,\r\n";
    // The relay answer takes the peer as text that is already hex, so it is upper-cased but
    // neither converted nor padded: "abc" becomes ABC, not 00000ABC.
    QTest::newRow("relay answer upper-cases peer")
        << buildRelayAnswerLine("05f5e101") << "T,05F5E101,2,1,\r\n";
    QTest::newRow("relay answer keeps peer text")
        << buildRelayAnswerLine("abc") << "T,ABC,2,1,\r\n";
    // The six characters give the length byte 06, then 38 37 30 39 31 33 for "870913", then 30 as
    // fill up to twelve bytes. The password change carries the same three groups and differs in
    // its type field, E instead of C.
    QTest::newRow("password")
        << buildPasswordLine("100000000", "870913") << "T,05F5E100,C,06383730,39313330,30303030,\r\n";
    QTest::newRow("password change")
        << buildPasswordChangeLine("100000001", "870913") << "T,05F5E101,E,06383730,39313330,30303030,\r\n";
}

void TstMessageLine::builders()
{
    QFETCH(QString, built);
    QFETCH(QString, expected);
    QCOMPARE(built, expected);
}

void TstMessageLine::encodePasswordTable_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("expected");
    QTest::newRow("870913") << "870913" << "06383730,39313330,30303030,";
    // Eleven characters are the longest password that fits, since the length byte takes the first
    // of the twelve bytes: 0B, then 41 to 4B with no fill left.
    QTest::newRow("11 bytes") << "ABCDEFGHIJK" << "0B414243,44454647,48494A4B,";
    QTest::newRow("empty") << "" << "00303030,30303030,30303030,";
    QTest::newRow("one byte") << "a" << "01613030,30303030,30303030,";
    // The fill byte 30 is also the character 0, so the groups alone cannot tell "00" from an empty
    // password. Just the length byte does: 02 here, 00 in the empty row.
    QTest::newRow("zero characters look like fill") << "00" << "02303030,30303030,30303030,";
}

void TstMessageLine::encodePasswordTable()
{
    QFETCH(QString, password);
    QFETCH(QString, expected);
    QCOMPARE(encodePassword(password), expected);
}

void TstMessageLine::relayMarker_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expected");
    // The marker S goes in front of the third field, whatever that field holds, and the rest of
    // the line is untouched. The field is found by counting commas, which is why an empty device
    // field still works and a line without commas comes back as it was.
    QTest::newRow("1") << "T,05F5E100,1,\r\n" << "T,05F5E100,S1,\r\n";
    QTest::newRow("5") << "T,05F5E100,5,\r\n" << "T,05F5E100,S5,\r\n";
    QTest::newRow("6") << "T,05F5E100,6,09A0000F,32000000,00000000,\r\n"
                       << "T,05F5E100,S6,09A0000F,32000000,00000000,\r\n";
    QTest::newRow("C") << "T,05F5E100,C,06383730,39313330,30303030,\r\n"
                       << "T,05F5E100,SC,06383730,39313330,30303030,\r\n";
    QTest::newRow("E") << "T,05F5E100,E,06383730,39313330,30303030,\r\n"
                       << "T,05F5E100,SE,06383730,39313330,30303030,\r\n";
    QTest::newRow("2 answer") << "T,05F5E101,2,1,\r\n" << "T,05F5E101,S2,1,\r\n";
    QTest::newRow("empty device field") << "T,,5,\r\n" << "T,,S5,\r\n";
    QTest::newRow("no comma") << "T" << "T";
}

void TstMessageLine::relayMarker()
{
    QFETCH(QString, line);
    QFETCH(QString, expected);
    QCOMPARE(insertRelayMarker(line), expected);
}

void TstMessageLine::masking_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expected");
    const QString stars = "********";
    // Each group is replaced by eight stars while its comma and the line end stay, so a masked
    // line keeps its length and field count. The types must match in full: C, SC, E and SE are
    // masked, while CC further down is not.
    QTest::newRow("C") << "T,05F5E100,C,06383730,39313330,30303030,\r\n"
                       << "T,05F5E100,C," + stars + "," + stars + "," + stars + ",\r\n";
    QTest::newRow("SC") << "T,05F5E100,SC,06383730,39313330,30303030,\r\n"
                        << "T,05F5E100,SC," + stars + "," + stars + "," + stars + ",\r\n";
    QTest::newRow("E") << "T,05F5E100,E,0B414243,44454647,48494A4B,\r\n"
                       << "T,05F5E100,E," + stars + "," + stars + "," + stars + ",\r\n";
    QTest::newRow("SE") << "T,05F5E100,SE,0B414243,44454647,48494A4B,\r\n"
                        << "T,05F5E100,SE," + stars + "," + stars + "," + stars + ",\r\n";
    // The last group may be followed directly by the line end. Masking has to stop before the CR
    // LF, or the line end would be starred out along with the group.
    QTest::newRow("last group without comma")
        << "T,05F5E100,C,06383730,39313330,30303030\r\n"
        << "T,05F5E100,C," + stars + "," + stars + "," + stars + "\r\n";
    QTest::newRow("can line unchanged") << "T,05F5E100,6,09A0000F,32000000,00000000,\r\n"
                                        << "T,05F5E100,6,09A0000F,32000000,00000000,\r\n";
    QTest::newRow("S6 unchanged") << "T,05F5E100,S6,09A0000F,32000000,00000000,\r\n"
                                  << "T,05F5E100,S6,09A0000F,32000000,00000000,\r\n";
    QTest::newRow("poll unchanged") << "T,05F5E100,S5,\r\n" << "T,05F5E100,S5,\r\n";
    QTest::newRow("type CC unchanged") << "T,05F5E100,CC,1,2,3,\r\n" << "T,05F5E100,CC,1,2,3,\r\n";
    // the WiFi module's password text block (addresses 20 to 3C of group 2), both ways
    QTest::newRow("WiFi password written") << "T,05F5E100,6,20000000,B2000020,57696669,\r\n"
                                           << "T,05F5E100,6,20000000,B2000020," + stars + ",\r\n";
    QTest::newRow("WiFi password written, relay") << "T,05F5E100,S6,20000000,B200003C,00000000,\r\n"
                                                  << "T,05F5E100,S6,20000000,B200003C," + stars + ",\r\n";
    QTest::newRow("WiFi password read back") << "T,05F5E100,7,20000001,32000024,66693132,"
                                             << "T,05F5E100,7,20000001,32000024," + stars + ",";
    QTest::newRow("WiFi password acknowledged, lower case") << "T,05f5e100,7,20000001,b2000038,31320000\r"
                                                            << "T,05f5e100,7,20000001,b2000038," + stars + "\r";
    // 1C is the address just below the password block and 40 the one just above it in the next
    // row. Both must stay readable, so these two rows pin the ends of the masked range.
    QTest::newRow("WiFi name unchanged") << "T,05F5E100,6,20000000,B200001C,57696669,\r\n"
                                         << "T,05F5E100,6,20000000,B200001C,57696669,\r\n";
    QTest::newRow("WiFi server address unchanged") << "T,05F5E100,7,20000001,32000040,31302E30,"
                                                   << "T,05F5E100,7,20000001,32000040,31302E30,";
    QTest::newRow("WiFi baud rate unchanged") << "T,05F5E100,6,20000000,82000069,01000000,"
                                              << "T,05F5E100,6,20000000,82000069,01000000,";
    // The same address in another identifier is no WiFi password. The mask therefore depends on
    // the identifier, 20000000 or 20000001 in these rows, as well as on the address in word 1.
    QTest::newRow("another module's register unchanged") << "T,05F5E100,6,09A0000F,B2000020,57696669,"
                                                         << "T,05F5E100,6,09A0000F,B2000020,57696669,";
    // With word 1 as the last field there is nothing to hide, and the line must come back without
    // added stars.
    QTest::newRow("WiFi password request without word 2") << "T,05F5E100,6,20000000,B2000020"
                                                          << "T,05F5E100,6,20000000,B2000020";
}

void TstMessageLine::masking()
{
    QFETCH(QString, line);
    QFETCH(QString, expected);
    QCOMPARE(maskPasswordGroups(line), expected);
}

void TstMessageLine::parsedLineMatchesPaddedSplit_data()
{
    QTest::addColumn<QString>("line");
    QTest::newRow("T alone") << "T";
    QTest::newRow("empty") << "";
    QTest::newRow("can reply serial") << "T,05F5E101,7,09A1000F,0000ABCD,9ABCDEF0,\r\n";
    QTest::newRow("can reply network") << "T,05F5E101,7,09A1000F,0000ABCD,9ABCDEF0,\r";
    QTest::newRow("D without comma") << "T,05F5E100,D\r\n";
    QTest::newRow("empty middle fields") << "T,,7,,,";
    QTest::newRow("ends in comma") << "T,1,";
    QTest::newRow("many fields") << "T,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25";
}

void TstMessageLine::parsedLineMatchesPaddedSplit()
{
    QFETCH(QString, line);
    // The reference is built the plain way: append ",0" 21 times and a final comma, then split.
    // "T" alone gives T, 21 zeros and an empty last field, 23 in all, and each comma in the line
    // adds one more. ParsedLine must give the same fields, so code reading a field past the end of
    // a short line sees "0" rather than nothing.
    QString padded = line;
    for (int i = 0; i < 21; ++i)
        padded += ",0";
    padded += ",";
    const QStringList reference = padded.split(',');

    const ParsedLine parsed(line);
    QCOMPARE(parsed.fieldCount(), int(reference.size()));
    for (int n = 1; n <= parsed.fieldCount(); ++n) {
        QCOMPARE(parsed.field(n), reference.at(n - 1));
        QCOMPARE(parsed.fieldView(n), QStringView(reference.at(n - 1)));
    }
    QVERIFY(parsed.fieldCount() >= 22);
}

void TstMessageLine::parsedLineFields()
{
    const ParsedLine alone("T");
    QCOMPARE(alone.field(1), QString("T"));
    QCOMPARE(alone.field(2), QString("0"));
    QCOMPARE(alone.field(6), QString("0"));
    // Fields are numbered from 1. Index 0 and an index past fieldCount() must give an empty string
    // instead of reading out of range; the comparison treats null and empty QStrings as equal.
    QCOMPARE(alone.field(0), QString());
    QCOMPARE(alone.field(alone.fieldCount() + 1), QString());

    const ParsedLine can("T,05f5e101,7,09A1000F,0000ABCD,9ABCDEF0,\r\n");
    QCOMPARE(can.field(2), QString("05f5e101"));
    QCOMPARE(can.field(3), QString("7"));
    QCOMPARE(can.field(4), QString("09A1000F"));
    QCOMPARE(can.field(5), QString("0000ABCD"));
    QCOMPARE(can.field(6), QString("9ABCDEF0"));
    // The comma before the line end opens a further field, so the CR LF lands in field 7 and the
    // zero padding starts at field 8.
    QCOMPARE(can.field(7), QString("\r\n"));
    QCOMPARE(can.field(8), QString("0"));

    // The type field carries the line end, so it is not "D".
    const ParsedLine d("T,05F5E100,D\r\n");
    QCOMPARE(d.field(3), QString("D\r\n"));
    QVERIFY(d.field(3) != QLatin1String("D"));
    QCOMPARE(d.field(4), QString("0"));

    const ParsedLine shortLine("T,1,D,");
    QCOMPARE(shortLine.field(3), QString("D"));
    // A closing comma leaves a real, empty field 4. Padding starts after it, so an empty field and
    // a missing one read differently: "" against "0".
    QCOMPARE(shortLine.field(4), QString(""));
    QCOMPARE(shortLine.field(5), QString("0"));
}

// ---- framing -----------------------------------------------------------------------------------

namespace {

void addFramingRows()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<qsizetype>("pendingAfter");
    // The stored values must have exactly the column's type, hence the casts to int and qsizetype.
    // The last value is what stays pending: 7 bytes of "partial" for serial, 5 for "tail" and its
    // CR in network mode.
    QTest::newRow("serial") << int(LineFramer::Mode::Serial) << kSerialStream << kSerialLines << qsizetype(7);
    QTest::newRow("network") << int(LineFramer::Mode::Network) << kNetworkStream << kNetworkLines << qsizetype(5);
}

} // namespace

void TstMessageLine::framingWhole_data()
{
    addFramingRows();
}

void TstMessageLine::framingWhole()
{
    QFETCH(int, mode);
    QFETCH(QByteArray, stream);
    QFETCH(QStringList, expected);
    QFETCH(qsizetype, pendingAfter);
    Collector c{LineFramer::Mode(mode)};
    c.framer.feed(stream);
    QCOMPARE(c.lines, expected);
    QCOMPARE(c.framer.pending(), pendingAfter);
    QCOMPARE(c.framer.overlongDropped(), quint64(0));
    const QString end = mode == int(LineFramer::Mode::Serial) ? "\r\n" : "\r";
    for (const QString& line : c.lines) {
        QVERIFY2(line.endsWith(end), qPrintable(line));
        // In serial mode the one CR is the one added on delivery; a second would mean that a CR
        // from the input slipped through. Network lines may hold more, so they are not counted.
        if (mode == int(LineFramer::Mode::Serial))
            QCOMPARE(line.count('\r'), qsizetype(1));
    }
}

void TstMessageLine::framingAllCuts_data()
{
    addFramingRows();
}

void TstMessageLine::framingAllCuts()
{
    QFETCH(int, mode);
    QFETCH(QByteArray, stream);
    QFETCH(QStringList, expected);
    QFETCH(qsizetype, pendingAfter);
    const qsizetype n = stream.size();
    // Tries each way to cut the stream into three chunks, including empty ones when i is 0, j
    // equals i or j equals n. An empty chunk between CR and LF must not make the framer forget the
    // CR.
    for (qsizetype i = 0; i <= n; ++i) {
        for (qsizetype j = i; j <= n; ++j) {
            Collector c{LineFramer::Mode(mode)};
            c.framer.feed(stream.left(i));
            c.framer.feed(stream.mid(i, j - i));
            c.framer.feed(stream.mid(j));
            // Compared by hand and not with QCOMPARE, so that a failure names the two cut
            // positions that caused it.
            if (c.lines != expected || c.framer.pending() != pendingAfter)
                QFAIL(qPrintable(QString("cuts at %1 and %2 gave %3 lines").arg(i).arg(j).arg(c.lines.size())));
        }
    }
}

void TstMessageLine::framingByteByByte_data()
{
    addFramingRows();
}

void TstMessageLine::framingByteByByte()
{
    QFETCH(int, mode);
    QFETCH(QByteArray, stream);
    QFETCH(QStringList, expected);
    QFETCH(qsizetype, pendingAfter);
    Collector c{LineFramer::Mode(mode)};
    // One byte per call puts a chunk border inside every CR LF at once, which three chunks cannot
    // do.
    for (char byte : stream)
        c.framer.feed(&byte, 1);
    QCOMPARE(c.lines, expected);
    QCOMPARE(c.framer.pending(), pendingAfter);
}

void TstMessageLine::serialLineWithoutCr()
{
    Collector c{LineFramer::Mode::Serial};
    c.framer.feed(QByteArray("T,1,\nT,5,\n\n"));
    QCOMPARE(c.lines, QStringList({"T,1,\r\n", "T,5,\r\n", "\r\n"}));
    QCOMPARE(c.framer.pending(), qsizetype(0));
}

void TstMessageLine::networkCrLfAcrossChunks()
{
    Collector c{LineFramer::Mode::Network};
    c.framer.feed(QByteArray("T,1,\r"));
    // The CR is held back and nothing is delivered yet, since it is unknown whether LF follows.
    // The LF that opens the next chunk completes the line.
    QVERIFY(c.lines.isEmpty());
    c.framer.feed(QByteArray("\nT,5,\r"));
    QCOMPARE(c.lines, QStringList({"T,1,\r"}));
    c.framer.feed(QByteArray("\n"));
    QCOMPARE(c.lines, QStringList({"T,1,\r", "T,5,\r"}));
    // A CR that ended one chunk is ordinary text when the next one does not begin with LF.
    c.framer.feed(QByteArray("A\r"));
    c.framer.feed(QByteArray("B\r\n"));
    QCOMPARE(c.lines.last(), QString("A\rB\r"));
}

void TstMessageLine::overlongLimit_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<quint64>("dropped");
    const int serial = int(LineFramer::Mode::Serial);
    const int network = int(LineFramer::Mode::Network);
    const int max = LineFramer::kMaxPendingLine;
    // The limit applies to the text before the line end: a body of exactly kMaxPendingLine
    // characters is delivered, one more is dropped whole and counted once, however much longer it
    // grows.
    const QString atMax(max, 'A');

    QTest::newRow("serial at limit") << serial << overlongStream('A', max, "\r\n")
                                     << QStringList({"T,1,\r\n", atMax + "\r\n", "T,5,\r\n"}) << quint64(0);
    QTest::newRow("serial one over") << serial << overlongStream('A', max + 1, "\r\n")
                                     << QStringList({"T,1,\r\n", "T,5,\r\n"}) << quint64(1);
    QTest::newRow("serial far over") << serial << overlongStream('A', 3 * max, "\n")
                                     << QStringList({"T,1,\r\n", "T,5,\r\n"}) << quint64(1);
    // Fifty CRs are spread through a body that is already at the limit. Serial mode drops them
    // before counting, so the line is still delivered. The positions reach 343, so the limit must
    // be at least 294 or insert() would pad the body with spaces.
    QByteArray withCrs = QByteArray(max, 'A');
    for (int i = 0; i < 50; ++i)
        withCrs.insert(i * 7, '\r');
    QTest::newRow("serial CRs do not count") << serial << (withCrs + "\r\nT,5,\r\n")
                                             << QStringList({atMax + "\r\n", "T,5,\r\n"}) << quint64(0);
    QTest::newRow("serial two overlong") << serial
                                         << (QByteArray(max + 1, 'A') + "\n" + QByteArray(max + 1, 'B') + "\nT,5,\n")
                                         << QStringList({"T,5,\r\n"}) << quint64(2);

    QTest::newRow("network at limit") << network << overlongStream('A', max, "\r\n")
                                      << QStringList({"T,1,\r", atMax + "\r", "T,5,\r"}) << quint64(0);
    QTest::newRow("network one over") << network << overlongStream('A', max + 1, "\r\n")
                                      << QStringList({"T,1,\r", "T,5,\r"}) << quint64(1);
    // In network mode a bare LF is text, so a run of them fills the line up like any other
    // character and ends in a single drop.
    QTest::newRow("network far over with bare LFs")
        << network << overlongStream('\n', 3 * max, "\r\n") << QStringList({"T,1,\r", "T,5,\r"}) << quint64(1);
    // A CR in the text counts towards the limit but the one that ends the line does not: max - 1
    // letters and one CR make exactly max, and the line is delivered with both CRs.
    QTest::newRow("network body ending in CR")
        << network << overlongStream('A', max - 1, "\r\r\n")
        << QStringList({"T,1,\r", QString(max - 1, 'A') + "\r\r", "T,5,\r"}) << quint64(0);
}

void TstMessageLine::overlongLimit()
{
    QFETCH(int, mode);
    QFETCH(QByteArray, stream);
    QFETCH(QStringList, expected);
    QFETCH(quint64, dropped);

    Collector whole{LineFramer::Mode(mode)};
    whole.framer.feed(stream);
    QCOMPARE(whole.lines, expected);
    QCOMPARE(whole.framer.overlongDropped(), dropped);
    QCOMPARE(whole.framer.pending(), qsizetype(0));

    // The same stream again byte by byte, so that the limit is reached in a different call from
    // the one that brings the line end.
    Collector bytes{LineFramer::Mode(mode)};
    for (char byte : stream)
        bytes.framer.feed(&byte, 1);
    QCOMPARE(bytes.lines, expected);
    QCOMPARE(bytes.framer.overlongDropped(), dropped);
}

void TstMessageLine::overlongAllSingleCuts_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("stream");
    const int max = LineFramer::kMaxPendingLine;
    for (int body : {max, max + 1}) {
        QTest::addRow("serial body %d", body) << int(LineFramer::Mode::Serial) << overlongStream('A', body, "\r\n");
        QTest::addRow("network body %d", body) << int(LineFramer::Mode::Network) << overlongStream('A', body, "\r\n");
        // With two CRs before the LF, the cut can fall between them right at the limit, where the
        // framer must decide whether the held CR is text or the start of a line end. The body is
        // one shorter because the first CR makes up for it.
        QTest::addRow("network CR body %d", body)
            << int(LineFramer::Mode::Network) << overlongStream('A', body - 1, "\r\r\n");
    }
}

void TstMessageLine::overlongAllSingleCuts()
{
    QFETCH(int, mode);
    QFETCH(QByteArray, stream);
    Collector whole{LineFramer::Mode(mode)};
    whole.framer.feed(stream);
    // At least the lines before and after the body must be there; otherwise the comparison below
    // could pass on two empty lists.
    QCOMPARE(whole.lines.size() >= 2, true);
    for (qsizetype i = 0; i <= stream.size(); ++i) {
        Collector c{LineFramer::Mode(mode)};
        c.framer.feed(stream.left(i));
        c.framer.feed(stream.mid(i));
        if (c.lines != whole.lines || c.framer.overlongDropped() != whole.framer.overlongDropped())
            QFAIL(qPrintable(QString("cut at %1 differs").arg(i)));
    }
}

void TstMessageLine::overlongPendingStaysBounded_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("serial") << int(LineFramer::Mode::Serial);
    QTest::newRow("network") << int(LineFramer::Mode::Network);
}

void TstMessageLine::overlongPendingStaysBounded()
{
    QFETCH(int, mode);
    Collector c{LineFramer::Mode(mode)};
    const QByteArray chunk(1000, 'x');
    for (int i = 0; i < 200; ++i) {
        c.framer.feed(chunk);
        // The one byte above the limit leaves room for a trailing CR that may or may not belong to
        // a line end.
        QVERIFY(c.framer.pending() <= LineFramer::kMaxPendingLine + 1);
    }
    c.framer.feed(QByteArray(1 << 20, 'y'));
    QVERIFY(c.framer.pending() <= LineFramer::kMaxPendingLine + 1);
    // All the chunks so far form one endless line, so it counts once, and it is counted before its
    // end has arrived.
    QCOMPARE(c.framer.overlongDropped(), quint64(1));
    QVERIFY(c.lines.isEmpty());
    c.framer.feed(QByteArray("\r\nT,5,\r\n"));
    const QString end = mode == int(LineFramer::Mode::Serial) ? "\r\n" : "\r";
    QCOMPARE(c.lines, QStringList({"T,5," + end}));
}

void TstMessageLine::overlongDiscardEndsOnSplitCrLf()
{
    Collector c{LineFramer::Mode::Network};
    // The CR comes while the framer is throwing the line away. It still has to be remembered, or
    // the LF in the next chunk would not end the discarding and "T,5," would be lost too.
    c.framer.feed(QByteArray(LineFramer::kMaxPendingLine + 10, 'x') + "\r");
    c.framer.feed(QByteArray("\nT,5,\r\n"));
    QCOMPARE(c.lines, QStringList({"T,5,\r"}));
    QCOMPARE(c.framer.overlongDropped(), quint64(1));

    // While discarding, a bare LF is not a line end in network mode.
    Collector d{LineFramer::Mode::Network};
    d.framer.feed(QByteArray(LineFramer::kMaxPendingLine + 10, 'x'));
    // The LF does not follow a CR, so it and "T,1," still belong to the overlong line and go with
    // it. The first line delivered is the one after the next CR LF.
    d.framer.feed(QByteArray("\nT,1,\r\nT,5,\r\n"));
    QCOMPARE(d.lines, QStringList({"T,5,\r"}));
}

void TstMessageLine::resetDropsPartialLine_data()
{
    // Reuses the table with one serial and one network row; a row added there runs in the reset
    // tests as well.
    overlongPendingStaysBounded_data();
}

void TstMessageLine::resetDropsPartialLine()
{
    QFETCH(int, mode);
    Collector c{LineFramer::Mode(mode)};
    c.framer.feed(QByteArray("T,partial"));
    QCOMPARE(c.framer.pending(), qsizetype(9));
    c.framer.reset();
    QCOMPARE(c.framer.pending(), qsizetype(0));
    c.framer.feed(QByteArray("T,5,\r\n"));
    const QString end = mode == int(LineFramer::Mode::Serial) ? "\r\n" : "\r";
    QCOMPARE(c.lines, QStringList({"T,5," + end}));
}

void TstMessageLine::resetEndsDiscarding_data()
{
    overlongPendingStaysBounded_data();
}

void TstMessageLine::resetEndsDiscarding()
{
    QFETCH(int, mode);
    Collector c{LineFramer::Mode(mode)};
    c.framer.feed(QByteArray(LineFramer::kMaxPendingLine + 1, 'x'));
    // One byte over the limit is enough to count the drop and start discarding. Without the reset,
    // the next line would be swallowed as the tail of the overlong one.
    QCOMPARE(c.framer.overlongDropped(), quint64(1));
    c.framer.reset();
    c.framer.feed(QByteArray("T,5,\r\n"));
    const QString end = mode == int(LineFramer::Mode::Serial) ? "\r\n" : "\r";
    QCOMPARE(c.lines, QStringList({"T,5," + end}));
}

void TstMessageLine::resetForgetsTrailingCr()
{
    Collector c{LineFramer::Mode::Network};
    c.framer.feed(QByteArray("abc\r"));
    c.framer.reset();
    // Before the reset this LF would have completed "abc\r". Afterwards it has no CR before it, so
    // it is ordinary text at the start of the new line.
    c.framer.feed(QByteArray("\nT,5,\r\n"));
    QCOMPARE(c.lines, QStringList({"\nT,5,\r"}));
}

void TstMessageLine::resetFromSinkStopsOldInput_data()
{
    overlongPendingStaysBounded_data();
}

void TstMessageLine::resetFromSinkStopsOldInput()
{
    QFETCH(int, mode);
    LineFramer framer{LineFramer::Mode(mode)};
    QStringList lines;
    // The sink resets the framer from inside feed(), on the first line alone. The rest of that
    // chunk belongs to the time before the reset, so feed() must neither deliver "T,2," nor keep
    // "T,3" as pending.
    framer.setSink([&](const QString& line) {
        lines.append(line);
        if (lines.size() == 1)
            framer.reset();
    });
    framer.feed(QByteArray("T,1,\r\nT,2,\r\nT,3"));
    QCOMPARE(lines.size(), 1);
    QCOMPARE(framer.pending(), qsizetype(0));
    framer.feed(QByteArray("T,4,\r\n"));
    QCOMPARE(lines.size(), 2);
    // Just the start is compared, because the line end differs between the two modes. It also
    // shows that no left-over "T,3" was put in front.
    QVERIFY(lines.at(1).startsWith("T,4,"));
}

QTEST_APPLESS_MAIN(TstMessageLine)
#include "tst_messageline.moc"

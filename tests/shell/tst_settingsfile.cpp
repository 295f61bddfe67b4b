// The connection settings file: parsing the padded fields, the byte-exact written form,
// the protected password with the key file, and legacy clear-text passwords.
#include "piperescue.h"
#include "secretstore.h"
#include "settingsfile.h"
#include "systemsettings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>


#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace bms;

// Checks the one-line connection settings file and the ini file of system settings. The parse and
// format tests work on text alone; the save and load tests pass it through saveSettings and
// loadSettings, with a SecretStore sealing and opening the password field. The system settings
// tests put an ini file, a folder or a pipe in a temporary folder, then look at the values used,
// the problems listed or what is left on disk. No state is shared between tests. Where a warning
// is expected, it must be announced before the load that prints it.
class TstSettingsFile : public QObject {
    Q_OBJECT
private:
    // The key then depends on the folder alone: two stores given the same dir open each other's
    // passwords, and a store given another dir cannot.
    static SecretStoreOptions keyFileOnly(const QString& dir)
    {
        SecretStoreOptions o;
        o.useKeychain = false;
        o.keyFileDir = dir;
        return o;
    }
    static QString readFile(const QString& path)
    {
        QFile f(path);
        // The marker text keeps a file that could not be opened apart from one that is empty.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<none>");
    }
    // Returns void because QVERIFY leaves a function with a bare return. The file is closed when f
    // goes out of scope, so the bytes are written out before the caller goes on to load them.
    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

private Q_SLOTS:
    void settingsFolderChoice()
    {
        QTemporaryDir program, user;
        // The user folder is a path that has not been created; choosing it does not depend on its
        // being there.
        const QString p = program.path(), u = user.filePath(QStringLiteral("bmsdesk"));
        // an installed program: the user's folder
        QCOMPARE(SystemSettings::folder(QString(), p, u), u);
        // --settings-dir wins over both
        QCOMPARE(SystemSettings::folder(QStringLiteral("/x/y"), p, u), QStringLiteral("/x/y"));
        // a portable copy keeps its files next to the program
        for (const char* marker : {"bms_user.txt", "FactoryMode.txt"}) {
            // A new folder for each marker shows that either file is enough by itself, even when
            // empty.
            QTemporaryDir portable;
            QFile f(QDir(portable.path()).filePath(QString::fromLatin1(marker)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.close();
            QCOMPARE(SystemSettings::folder(QString(), portable.path(), u), portable.path());
        }
    }
    // The text holds, in order: host, port, password, device number, language, serial port index,
    // network mode index and transport. The remaining columns are the values expected from it.
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("device");
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<int>("serialIndex");
        QTest::addColumn<int>("modeIndex");
        QTest::addColumn<bool>("serial");

        // Missing fields read as "0", which is why port, password and device are "0" here, the
        // language is not Chinese and the transport is serial. The host alone stays empty.
        QTest::newRow("empty file") << "" << "" << "0" << "0" << "0" << false << 0 << 0 << true;
        QTest::newRow("host only") << "gw.example" << "gw.example" << "0" << "0" << "0" << false << 0 << 0 << true;
        QTest::newRow("full, Chinese, network")
            << "h,8001,pw,123456789,1,3,1,1," << "h" << "8001" << "pw" << "123456789" << true << 3 << 1 << false;
        QTest::newRow("field 5 is 0") << "h,1,p,2,0,0,0,0," << "h" << "1" << "p" << "2" << false << 0 << 0 << true;
        QTest::newRow("field 5 is 2") << "h,1,p,2,2,0,0,0," << "h" << "1" << "p" << "2" << true << 0 << 0 << true;
        // An empty field that is present is not "0", so it selects Chinese, whereas a field
        // missing altogether is padded with "0" and does not.
        QTest::newRow("field 5 empty") << "h,1,p,2,,0,0,0," << "h" << "1" << "p" << "2" << true << 0 << 0 << true;
        // 7.9 gives 7 and -1.5 gives -1; rounding down would have given -2.
        QTest::newRow("indexes truncated toward zero")
            << "h,1,p,2,0,7.9,-1.5,0," << "h" << "1" << "p" << "2" << false << 7 << -1 << true;
        // The parser does no range check, so code that uses an index as a position in a list must
        // check it first.
        QTest::newRow("out-of-range indexes as they are")
            << "h,1,p,2,0,40,5,1," << "h" << "1" << "p" << "2" << false << 40 << 5 << false;
        // 1e30 does not fit an int and stops at its maximum, 2147483647; "x" is not a number and
        // reads as 0.
        QTest::newRow("huge index clamps") << "h,1,p,2,0,1e30,x,1," << "h" << "1" << "p" << "2" << false
                                           << 2147483647 << 0 << false;
        // The host was meant to be "a,b". Split at its comma, port becomes "b", password "8000"
        // and device "pw"; 100000000 lands in the language field and, not being "0", means
        // Chinese. Field 8 is then the second 0, so serial, and the ninth field is ignored.
        QTest::newRow("comma in host shifts fields")
            << "a,b,8000,pw,100000000,1,0,0,1," << "a" << "b" << "8000" << "pw" << true << 1 << 0 << true;
        QTest::newRow("field 8 other than 0 is network")
            << "h,1,p,2,1,0,0,x," << "h" << "1" << "p" << "2" << true << 0 << 0 << false;
    }
    // QTEST compares each value with the column of that name in the current row, so the names must
    // match those in parse_data.
    void parse()
    {
        QFETCH(QString, text);
        const ConnectionSettings s = parseSettingsText(text);
        QTEST(s.host, "host");
        QTEST(s.port, "port");
        QTEST(s.password, "password");
        QTEST(s.deviceNumber, "device");
        QTEST(s.language == UiLanguage::Chinese, "chinese");
        QTEST(s.serialPortIndex, "serialIndex");
        QTEST(s.networkModeIndex, "modeIndex");
        QTEST(s.serialTransport, "serial");
    }

    void formatIsByteExact()
    {
        ConnectionSettings s;
        s.host = QStringLiteral("relay.example");
        s.port = QStringLiteral("8000");
        s.deviceNumber = QStringLiteral("100000000");
        s.language = UiLanguage::Chinese;
        s.serialPortIndex = 2;
        s.networkModeIndex = 1;
        s.serialTransport = false;
        // Eight fields, each closed by a comma, the last one included. Chinese is written as 1 and
        // network transport as 1. The password text comes from the second argument, so formatting
        // needs no key.
        QCOMPARE(formatSettingsText(s, QStringLiteral("PW")),
                 QStringLiteral("relay.example,8000,PW,100000000,1,2,1,1,"));
        s.language = UiLanguage::English;
        s.serialTransport = true;
        s.serialPortIndex = -1;
        // An empty password still keeps its place between two commas, so the device number stays
        // the fourth field. The index -1 is written as it is.
        QCOMPARE(formatSettingsText(s, QString()), QStringLiteral("relay.example,8000,,100000000,0,-1,1,0,"));
    }

    void saveProtectsAndLoadRestores()
    {
        QTemporaryDir dir;
        // The keys go into a subfolder, apart from the settings file.
        SecretStore store(keyFileOnly(dir.filePath(QStringLiteral("keys"))));
        ConnectionSettings s;
        s.host = QStringLiteral("10.0.0.5");
        s.port = QStringLiteral("9000");
        s.password = QStringLiteral("870913");
        s.deviceNumber = QStringLiteral("100000001");
        s.language = UiLanguage::Chinese;
        s.serialPortIndex = 1;
        s.networkModeIndex = 1;
        s.serialTransport = false;
        const QString path = settingsFilePath(dir.path());
        QVERIFY(saveSettings(path, s, store));

        const QString text = readFile(path);
        QVERIFY2(!text.contains(QStringLiteral("870913")), qPrintable(text));
        // The password field must be the prefix followed by URL-safe Base64 without '=' padding.
        // None of these characters is a comma, so the line still splits into its eight fields.
        QVERIFY2(QRegularExpression(QStringLiteral("^10\\.0\\.0\\.5,9000,sbx1:[A-Za-z0-9_-]+,100000001,1,1,1,1,$"))
                     .match(text).hasMatch(),
                 qPrintable(text));
        QCOMPARE(text.count(u','), 8);

        // A fresh store (next program run) finds the same key file.
        SecretStore nextRun(keyFileOnly(dir.filePath(QStringLiteral("keys"))));
        const LoadedSettings loaded = loadSettings(path, nextRun);
        // Compares the whole struct, so the password must have been opened again and the other
        // seven fields must have come back unchanged.
        QCOMPARE(loaded.settings, s);
        QVERIFY(!loaded.passwordWasClear);
        QVERIFY(!loaded.passwordUnreadable);
        QCOMPARE(nextRun.keySource(), SecretStore::KeySource::KeyFile);

        // Another user's key (another key folder) cannot open it: the box stays empty.
        QTemporaryDir otherKeys;
        SecretStore other(keyFileOnly(otherKeys.path()));
        // A password that cannot be opened does not fail the load: it is flagged and left empty,
        // and the host is still read.
        const LoadedSettings foreign = loadSettings(path, other);
        QVERIFY(foreign.passwordUnreadable);
        QCOMPARE(foreign.settings.password, QString());
        QCOMPARE(foreign.settings.host, s.host);
    }

    void legacyClearPasswordIsRewrittenProtected()
    {
        QTemporaryDir dir;
        const QString path = settingsFilePath(dir.path());
        // The third field has no "sbx1:" prefix, which marks it as clear text.
        writeFile(path, "gw,8000,secret11,100000000,0,0,1,1,");
        SecretStore store(keyFileOnly(dir.filePath(QStringLiteral("keys"))));
        LoadedSettings loaded = loadSettings(path, store);
        QVERIFY(loaded.passwordWasClear);
        QCOMPARE(loaded.settings.password, QStringLiteral("secret11"));
        // Loading just reports the clear password; it is this save that replaces it on disk with
        // the sealed form.
        QVERIFY(saveSettings(path, loaded.settings, store));
        const QString text = readFile(path);
        QVERIFY(!text.contains(QStringLiteral("secret11")));
        QCOMPARE(loadSettings(path, store).settings.password, QStringLiteral("secret11"));
    }

    void missingFileReadsDefaults()
    {
        QTemporaryDir dir;
        SecretStore store(keyFileOnly(dir.path()));
        const LoadedSettings loaded = loadSettings(settingsFilePath(dir.path()), store);
        // A missing file must give the same settings as an empty one; the port check below pins
        // one of those defaults to its actual value.
        QCOMPARE(loaded.settings, parseSettingsText(QString()));
        QCOMPARE(loaded.settings.port, QStringLiteral("0"));
        QVERIFY(!QFile::exists(store.keyFilePath()));   // reading needs no key
    }

    void saveReplacesWholeFileAndLeavesNoTemporary()
    {
        QTemporaryDir dir;
        const QString path = settingsFilePath(dir.path());
        // Far longer than the new line, so the old contents cannot pass for the new ones.
        writeFile(path, QByteArray(5000, 'x'));
        SecretStore store(keyFileOnly(dir.filePath(QStringLiteral("keys"))));
        ConnectionSettings s;
        s.host = QStringLiteral("h");
        QVERIFY(saveSettings(path, s, store));
        // A default-constructed port is empty, unlike the "0" that parsing fills in. The password
        // is empty too, yet it is written in sealed form.
        QVERIFY(readFile(path).startsWith(QStringLiteral("h,,sbx1:")));
        // QDir::Files leaves out the "keys" folder, so the settings file must be the single name
        // listed.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("bms_user.txt")});
    }

    void confirmationCodeMustBeDigits_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("used");
        QTest::newRow("digits") << "4711" << "4711";
        QTest::newRow("empty") << "" << "123";
        QTest::newRow("letters") << "abc" << "123";
        QTest::newRow("digits and space") << "12 3" << "123";
        // "-12" would pass as an integer; the rule is digits and nothing else, so it falls back to
        // "123" like the other bad codes.
        QTest::newRow("sign") << "-12" << "123";
    }
    void confirmationCodeMustBeDigits()
    {
        QFETCH(QString, stored);
        QFETCH(QString, used);
        QTemporaryDir dir;
        // The quotes make QSettings read the value as one string, so the space in "12 3" and the
        // empty code reach the check as written.
        writeFile(dir.filePath(SystemSettings::fileName()),
                  "[safety]\nconfirmationCode=\"" + stored.toUtf8() + "\"\n");
        // Has to come before the load. Qt Test also fails the test if the announced warning does
        // not appear, so this checks that the user is told.
        if (used != stored)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("confirmationCode .* is not a string of digits"));
        const SystemSettings loaded = SystemSettings::load(dir.path());
        QCOMPARE(loaded.confirmationCode, used);
        QCOMPARE(loaded.problems.size(), used == stored ? 0 : 1);   // for the console too
    }

    void historyRetentionIsWholeDays_data()
    {
        QTest::addColumn<QByteArray>("stored");   // nothing: the key is not in the file
        QTest::addColumn<int>("used");
        QTest::addColumn<bool>("said");
        // A null array stands for a missing key: the default of 365 applies silently. "0" and "a
        // year" give 365 as well, but with a warning, since a value was there and was not used.
        QTest::newRow("not there") << QByteArray() << 365 << false;
        QTest::newRow("days") << QByteArray("30") << 30 << false;
        QTest::newRow("zero") << QByteArray("0") << 365 << true;
        QTest::newRow("words") << QByteArray("a year") << 365 << true;
    }
    void historyRetentionIsWholeDays()
    {
        QFETCH(QByteArray, stored);
        QFETCH(int, used);
        QFETCH(bool, said);
        QTemporaryDir dir;
        writeFile(dir.filePath(SystemSettings::fileName()),
                  stored.isNull() ? QByteArray("[safety]\nconfirmationCode=1\n") : "[history]\nretentionDays=" + stored + "\n");
        if (said)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("history/retentionDays .* is not a number of days"));
        const SystemSettings loaded = SystemSettings::load(dir.path());
        QCOMPARE(loaded.historyRetentionDays, used);
        QCOMPARE(loaded.problems.size(), said ? 1 : 0);
    }

    void unreadableSystemSettingsAreSaid()
    {
        // QSettings reads a file it cannot open as an empty one. (A file of mode 000 is still
        // readable by root, who runs these tests; a folder of that name is not, for anyone.)
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(SystemSettings::fileName()));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("bmsdesk.ini cannot be read \\(it is a folder\\); using the default settings"));
        const SystemSettings loaded = SystemSettings::load(dir.path());
        QCOMPARE(loaded.problems.size(), 1);
        // The message must begin with the full path, in the platform's own notation, so that the
        // reader knows which file is meant.
        QVERIFY(loaded.problems.first().startsWith(QDir::toNativeSeparators(dir.filePath(SystemSettings::fileName()))));
        QCOMPARE(loaded.confirmationCode, SystemSettings().confirmationCode);
        QVERIFY(QFileInfo(dir.filePath(SystemSettings::fileName())).isDir());   // left as it was
        // a readable file has nothing to say
        QTemporaryDir good;
        // Loading a missing file would prove less: this one exists and can be read, and the list
        // of problems must still be empty.
        writeFile(good.filePath(SystemSettings::fileName()), "[support]\nphone=1\n");
        QVERIFY(SystemSettings::load(good.path()).problems.isEmpty());
    }

    void systemSettingsAreNotSavedOntoAPipe()
    {
        // A pipe where bmsdesk.ini is: the load passes it over, and so must a save (a ticked
        // "reconnect" or a CAN choice): QSettings reads the file before it writes, which waited
        // for a writer for ever, then put a file in the pipe's place.
        QTemporaryDir dir;
        const QByteArray pipe = QFile::encodeName(dir.filePath(SystemSettings::fileName()));
        QCOMPARE(::mkfifo(pipe.constData(), 0600), 0);
        // Kept outside the block, so the checks below run after the rescue object has been
        // destroyed.
        bool saved = false;
        qint64 took = 0;
        {
            bms::test::PipeRescue rescue(pipe);
            QElapsedTimer t;
            t.start();
            SystemSettings s;
            // Flipping the value makes it differ from the default, whatever that is, so there is a
            // real change to save.
            s.reconnect = !s.reconnect;
            saved = s.save(dir.path());
            took = t.elapsed();
        }
        QVERIFY2(took < 2000, qPrintable(QString::number(took)));
        QVERIFY(!saved);
        struct stat st {};
        // The refused save must leave the pipe itself in place; lstat would also show a link or a
        // regular file put there instead.
        QVERIFY(::lstat(pipe.constData(), &st) == 0 && S_ISFIFO(st.st_mode));
    }

    void saveFailsWithoutWritableFolder()
    {
        QTemporaryDir dir;
        // The key folder can be created, so the failure below comes from the settings path, whose
        // parent folders do not exist and are not made by saveSettings.
        SecretStore store(keyFileOnly(dir.filePath(QStringLiteral("keys"))));
        QVERIFY(!saveSettings(dir.filePath(QStringLiteral("no/such/folder/bms_user.txt")),
                              ConnectionSettings{}, store));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TstSettingsFile)
#include "tst_settingsfile.moc"

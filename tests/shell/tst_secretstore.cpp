// The protected password: secretbox round trip, tamper detection, the 0600 key file when no
// secret service answers, and (run under a private D-Bus session with an unlocked keyring)
// the key kept in the real secret service.
#include "piperescue.h"
#include "secretstore.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>


#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace bms;

// Seals passwords with protect and opens them with unprotect, in the same store or in a new one
// built from the same options. Each test gives its stores a temporary key folder, so no key file
// carries over from one test to another. A flag read from the environment splits the run: the key
// file fallback test needs an unreachable secret service, the last two tests need a real one, and
// each skips itself in the wrong kind of run. initTestCase has to come before the first store,
// because it cuts off D-Bus when the flag is unset.
class TstSecretStore : public QObject {
    Q_OBJECT
    bool m_keyring = qEnvironmentVariableIsSet("BMSDESK_EXPECT_KEYRING");

private Q_SLOTS:
    void initTestCase()
    {
        // Outside the keyring wrapper no secret service may answer: point D-Bus nowhere.
        if (!m_keyring)
            qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bmsdesk-test-bus");
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("password");
        QTest::newRow("empty") << QString();
        QTest::newRow("digits") << QStringLiteral("870913");
        QTest::newRow("eleven bytes") << QStringLiteral("Abcdefghij1");
        QTest::newRow("comma and non-ASCII") << QStringLiteral("a,b,密码");
    }
    void roundTrip()
    {
        QFETCH(QString, password);
        QTemporaryDir dir;
        SecretStoreOptions o;
        // Keeps the test on the key file, so it gives the same result with and without a keyring.
        o.useKeychain = false;
        o.keyFileDir = dir.path();
        SecretStore store(o);
        const QString stored = store.protect(password);
        QVERIFY(SecretStore::isProtected(stored));
        // The settings file separates its fields with commas; one in the sealed form would shift
        // the fields after the password.
        QVERIFY(!stored.contains(u','));
        // Every string contains the empty one, so this check would fail on the "empty" row.
        if (!password.isEmpty())
            QVERIFY(!stored.contains(password));
        // Comparing optionals keeps a refusal (nullopt) apart from an empty password that opened
        // correctly.
        QCOMPARE(store.unprotect(stored), std::optional<QString>(password));
        // A fresh nonce each time.
        QVERIFY(store.protect(password) != stored);
    }

    void tamperedOrForeignFormsAreRefused_data()
    {
        QTest::addColumn<QString>("mutation");
        QTest::newRow("flipped character") << "flip";
        QTest::newRow("truncated") << "truncate";
        QTest::newRow("not base64") << "garbage";
        QTest::newRow("plain text") << "plain";
    }
    void tamperedOrForeignFormsAreRefused()
    {
        QFETCH(QString, mutation);
        QTemporaryDir dir;
        SecretStoreOptions o;
        o.useKeychain = false;
        o.keyFileDir = dir.path();
        SecretStore store(o);
        QString s = store.protect(QStringLiteral("870913"));
        if (mutation == QLatin1String("flip")) {
            // The last character of unpadded Base64 can carry bits that decoding drops, so the
            // change is made two places earlier. 'A' becomes 'B' and anything else becomes 'A', so
            // the text differs whatever was there.
            const qsizetype i = s.size() - 3;
            s[i] = s[i] == u'A' ? u'B' : u'A';
        } else if (mutation == QLatin1String("truncate")) {
            // The prefix survives the cut, so the refusal has to come from the shortened contents.
            s.chop(10);
        } else if (mutation == QLatin1String("garbage")) {
            // With the genuine prefix in front, '!' and '*', which are outside the Base64
            // alphabet, have to be caught after the prefix check.
            s = SecretStore::prefix() + QStringLiteral("!!not*base64!!");
        } else {
            // Clear text is refused here; accepting an old unsealed password is left to
            // loadSettings, which reports it in passwordWasClear.
            s = QStringLiteral("870913");
        }
        QCOMPARE(store.unprotect(s), std::nullopt);
    }

    void keyFileFallbackWhenNoSecretServiceAnswers()
    {
        if (m_keyring)
            QSKIP("this run has a secret service");
        QTemporaryDir dir;
        SecretStoreOptions o;
        // Neither "cfg" nor "bmsdesk" exists yet, so ensureKey has to create both levels.
        o.keyFileDir = dir.filePath(QStringLiteral("cfg/bmsdesk"));
        // A random service name keeps this run's entry apart from a real one and from those of
        // other runs.
        o.service = QStringLiteral("BmsDeskTest-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        QElapsedTimer t;
        t.start();
        SecretStore store(o);
        QVERIFY(store.ensureKey());
        QVERIFY2(t.elapsed() < 6000, "keychain calls must give up within their deadline");
        QCOMPARE(store.keySource(), SecretStore::KeySource::KeyFile);
        QVERIFY(!store.keychainProblem().isEmpty());

        struct stat st {};
        // encodeName turns the path into the bytes the POSIX call expects; the temporary array
        // lives until the call has returned.
        QCOMPARE(::stat(QFile::encodeName(store.keyFilePath()).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
        // A secretbox key is 32 bytes, so this exact size leaves no room for a line end or a text
        // encoding.
        QCOMPARE(qint64(st.st_size), qint64(32));
        QCOMPARE(::stat(QFile::encodeName(o.keyFileDir).constData(), &st), 0);
        // Group and others must have no access to the folder: 0700 & 077 gives 0, while 0750 & 077
        // would give 050.
        QCOMPARE(int(st.st_mode & 077), 0);

        const QString stored = store.protect(QStringLiteral("pw"));
        // The second store shares nothing with the first but the options, so it must get the key
        // from the file.
        SecretStore again(o);
        QCOMPARE(again.unprotect(stored), std::optional<QString>(QStringLiteral("pw")));
    }

    void aKeyFileThatIsAPipeIsLeftAlone()
    {
        // A pipe in the key file's place: opening it to read would wait for a writer for ever
        // (a start that saved the settings hung there, deaf to SIGTERM). It is passed over at
        // once, and no key takes its place.
        QTemporaryDir dir;
        SecretStoreOptions o;
        o.useKeychain = false;
        o.keyFileDir = dir.path();
        SecretStore store(o);
        // The path is known before any key exists, which lets the pipe be in place before
        // ensureKey first looks there.
        const QByteArray pipe = QFile::encodeName(store.keyFilePath());
        QCOMPARE(::mkfifo(pipe.constData(), 0600), 0);
        // Declared outside the block so that the checks run after the rescue object is gone.
        bool keyed = false;
        qint64 took = 0;
        {
            bms::test::PipeRescue rescue(pipe);
            QElapsedTimer t;
            t.start();
            keyed = store.ensureKey();
            took = t.elapsed();
        }
        QVERIFY2(took < 2000, qPrintable(QString::number(took)));
        QVERIFY(!keyed);
        QVERIFY2(store.keychainProblem().contains(store.keyFilePath() + QStringLiteral(": not a regular file")),
                 qPrintable(store.keychainProblem()));   // the notice says why the password is not kept
        struct stat st {};
        // lstat looks at the path itself without following a link, and S_ISFIFO shows that no
        // regular file has replaced the pipe.
        QVERIFY(::lstat(pipe.constData(), &st) == 0 && S_ISFIFO(st.st_mode));
    }

    void looseKeyFileIsTightened()
    {
        QTemporaryDir dir;
        SecretStoreOptions o;
        o.useKeychain = false;
        o.keyFileDir = dir.path();
        QString stored;
        {
            SecretStore first(o);
            stored = first.protect(QStringLiteral("x"));
        }
        const QByteArray path = QFile::encodeName(SecretStore(o).keyFilePath());
        ::chmod(path.constData(), 0644);
        // A new store has to read the key from disk again; the mode is checked after unprotect
        // because that read is what tightens it.
        SecretStore store(o);
        QCOMPARE(store.unprotect(stored), std::optional<QString>(QStringLiteral("x")));
        struct stat st {};
        ::stat(path.constData(), &st);
        QCOMPARE(int(st.st_mode & 0777), 0600);
    }

    void keyInRealSecretService()
    {
        if (!m_keyring)
            QSKIP("runs as tst_secretstore_keyring under dbus-run-session with gnome-keyring-daemon");
        QTemporaryDir dir;
        SecretStoreOptions o;
        o.keyFileDir = dir.path();
        o.service = QStringLiteral("BmsDeskTest-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        QString stored;
        {
            SecretStore store(o);
            QVERIFY(store.ensureKey());
            QVERIFY2(store.keySource() == SecretStore::KeySource::Keychain, qPrintable(store.keychainProblem()));
            stored = store.protect(QStringLiteral("Abc123"));
        }
        // A key held by the keychain must not leave a copy in the key folder.
        QVERIFY(!QFileInfo::exists(SecretStore(o).keyFilePath()));
        SecretStore nextRun(o);
        QCOMPARE(nextRun.unprotect(stored), std::optional<QString>(QStringLiteral("Abc123")));
        QCOMPARE(nextRun.keySource(), SecretStore::KeySource::Keychain);
    }

    void passwordsStayReadableWhenTheKeySourceFlips()
    {
        if (!m_keyring)
            QSKIP("runs as tst_secretstore_keyring under dbus-run-session with gnome-keyring-daemon");
        QTemporaryDir dir;
        SecretStoreOptions withService;
        withService.keyFileDir = dir.path();
        withService.service = QStringLiteral("BmsDeskTest-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        // Same folder and same service name: the two runs differ in nothing but whether they may
        // use the keychain.
        SecretStoreOptions withoutService = withService;
        withoutService.useKeychain = false;   // a run where the secret service is locked or absent

        QString sealedWithService;
        {
            SecretStore run(withService);
            sealedWithService = run.protect(QStringLiteral("A1"));
            QCOMPARE(run.keySource(), SecretStore::KeySource::Keychain);
        }
        QString sealedWithFile;
        {
            SecretStore run(withoutService);
            // That key cannot be had in this run: the caller is told, nothing is made up.
            QCOMPARE(run.unprotect(sealedWithService), std::nullopt);
            // Sealed under the key file's key, so from here on two passwords exist under two
            // different keys.
            sealedWithFile = run.protect(QStringLiteral("B2"));
            QCOMPARE(run.keySource(), SecretStore::KeySource::KeyFile);
        }
        // Back with the secret service: the keychain key is preferred and the key file's
        // password still opens, and so does the older one.
        SecretStore run(withService);
        QCOMPARE(run.unprotect(sealedWithFile), std::optional<QString>(QStringLiteral("B2")));
        QCOMPARE(run.unprotect(sealedWithService), std::optional<QString>(QStringLiteral("A1")));
        // Opening B2 with the key file's key must not change the preferred source.
        QCOMPARE(run.keySource(), SecretStore::KeySource::Keychain);
        // Sealed by another store after this one has already loaded its keys, and it must open all
        // the same.
        QCOMPARE(run.unprotect(SecretStore(withoutService).protect(QStringLiteral("C3"))),
                 std::optional<QString>(QStringLiteral("C3")));
    }
};

QTEST_GUILESS_MAIN(TstSecretStore)
#include "tst_secretstore.moc"

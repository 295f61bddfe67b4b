// A procedure's result as evidence: what it records of the run, its Ed25519 signature, the
// forgeries that must not pass for intact, and the user's signing key as it is kept.
#include "procedure.h"
#include "procedureresult.h"
#include "resultsignature.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <sys/types.h>

using namespace bms;

namespace {

using Verdict = ProcedureResult::Check::Verdict;

// An Ed25519 seed is 32 bytes, here one byte repeated. The same argument gives the same key, so
// separate calls to keyOf(1) stand for one signer and keyOf(2) for another.
SigningKey keyOf(char seed) { return *SigningKey::fromSeed(QByteArray(32, seed)); }

// A failed run: the cell spread out of its limit, the steps after it not run.
ProcedureResult failedRun()
{
    ProcedureResult r;
    r.procedure = QStringLiteral("BMS site acceptance");
    r.operatorName = QStringLiteral("王工");
    r.version = QStringLiteral("0.1");
    r.installation = {{QStringLiteral("firmware"), QStringLiteral("V1.2")}};
    // A fixed time in UTC, so that the time texts and durations can be compared exactly, whatever
    // the machine's clock or time zone.
    r.started = QDateTime(QDate(2026, 12, 24), QTime(10, 0), Qt::UTC);
    r.finished = r.started.addSecs(30);
    StepResult connect{QStringLiteral("connect"), QStringLiteral("connect"), StepStatus::Passed, QStringLiteral("logged in"),
                       {}, {}, {}, r.started.addMSecs(1250)};
    // The start is set by name after the positional fields, whose last one is the finish. From 5
    // ms to 1250 ms gives the 1245 ms that sealedResultRecordsTheRun expects.
    connect.started = r.started.addMSecs(5);
    StepResult spread{QStringLiteral("cell-spread"), QStringLiteral("check"), StepStatus::Failed, QStringLiteral("42 mV"),
                      QStringLiteral("≤ 30 mV for 3 s"), QStringLiteral("42 mV is outside"), {}, r.finished};
    spread.started = r.started.addSecs(2);
    // Tests address the steps by this order: 1 is the failed check that the forgeries edit, 2 the
    // step that did not run and so has no times.
    r.steps = {connect, spread, {QStringLiteral("alarms"), QStringLiteral("check"), StepStatus::NotRun, {}, {}, {}, {}, {}}};
    return r;
}

QByteArray text(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Indented); }

QByteArray sha256Hex(const QByteArray& data) { return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex(); }

// Edits one field of one step in a copy. Qt's JSON containers are values, so the changed step must
// be put back into the array and the array back into the result; the caller's object stays as it
// was.
QJsonObject withStep(QJsonObject result, int index, const char* key, const QJsonValue& value)
{
    QJsonArray steps = result.value(QStringLiteral("steps")).toArray();
    QJsonObject s = steps[index].toObject();
    s.insert(QLatin1String(key), value);
    steps[index] = s;
    result.insert(QStringLiteral("steps"), steps);
    return result;
}

// Signs an edited result as a forger with a key of their own would. The object may still hold an
// earlier signature when its bytes are taken, so the signature itself can have no part in what is
// signed; the insert then replaces the old one.
QJsonObject signedBy(QJsonObject result, const SigningKey& key)
{
    QJsonObject s = key.publicKey().toJson();
    s.insert(QStringLiteral("value"), QString::fromLatin1(key.sign(ProcedureResult::canonicalBytes(result)).toBase64()));
    result.insert(QStringLiteral("signature"), s);
    return result;
}

void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    // On failure this returns from the helper only: the test is marked as failed but its remaining
    // lines still run.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

QByteArray readFile(const QString& path)
{
    // QVERIFY returns without a value and so cannot be used in a function that has one; a file
    // that cannot be opened reads as empty instead.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// The tests share the fixed run above and fixed keys, so a verdict depends on the edit made to the
// JSON and on which keys are passed as trusted.
class TstProcedureResult : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // What whoever edits a result can do with it, and the verdict: only the genuine result, by a
    // trusted key, is intact.
    void forgeries_data()
    {
        // Each row is a result as found on disk, the verdict on it and a part of the reason. An
        // empty reason matches any, as the rows for the genuine result use it.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("verdict");
        QTest::addColumn<QString>("reason");
        // forgeries() trusts keyOf(1) and no other, so this seed must stay the same in both
        // places.
        const SigningKey mine = keyOf(1);
        const SigningKey other = keyOf(2);
        ProcedureResult run = failedRun();
        // Signing comes before toJson(), so that the genuine object carries its signature into the
        // edited copies below.
        run.sign(mine);
        const QJsonObject genuine = run.toJson();
        const QJsonObject unsignedRun = [&] {
            QJsonObject o = genuine;
            o.remove(QStringLiteral("signature"));
            return o;
        }();
        QTest::newRow("genuine") << text(genuine) << int(Verdict::Intact) << QString();
        // The same content laid out differently is still intact: the signature covers the
        // canonical bytes of the result, not the text of the file.
        QTest::newRow("genuine, compact") << QJsonDocument(genuine).toJson(QJsonDocument::Compact) << int(Verdict::Intact)
                                          << QString();

        // the failed step made passed, the spread made good, the verdict turned
        QJsonObject flipped = withStep(withStep(genuine, 1, "status", QStringLiteral("passed")), 1, "value", QStringLiteral("18 mV"));
        // The copy keeps the genuine signature, which was made over the failed run and so no
        // longer fits the content.
        flipped.insert(QStringLiteral("passed"), true);
        QTest::newRow("step flipped to passed") << text(flipped) << int(Verdict::Altered) << QString("does not hold");
        QJsonObject renamed = genuine;
        renamed.insert(QStringLiteral("operator"), QStringLiteral("Someone Else"));
        QTest::newRow("operator renamed") << text(renamed) << int(Verdict::Altered) << QString("does not hold");
        QJsonObject added = genuine;
        added.insert(QStringLiteral("note"), QStringLiteral("accepted"));
        // A field the format does not know is covered by the signature too; otherwise remarks
        // could be slipped in beside genuine values.
        QTest::newRow("field added") << text(added) << int(Verdict::Altered) << QString("does not hold");

        // the old recipe: an unkeyed digest anyone recomputes
        QJsonObject rehashed = flipped;
        // The signature goes first, then the digest is taken over what is left, before "sha256"
        // itself is inserted.
        rehashed.remove(QStringLiteral("signature"));
        rehashed.insert(QStringLiteral("sha256"),
                        QString::fromLatin1(sha256Hex(QJsonDocument(rehashed).toJson(QJsonDocument::Compact))));
        QTest::newRow("recomputed sha256") << text(rehashed) << int(Verdict::Altered) << QString("unkeyed sha256");
        // The digest is correct for the object without it, and yet the result is refused for
        // resting on a digest, ahead of the fields it lacks.
        QTest::newRow("sha256 of {}") << text({{QStringLiteral("sha256"), QString::fromLatin1(sha256Hex("{}"))}})
                                      << int(Verdict::Altered) << QString("unkeyed sha256");
        QTest::newRow("{}") << QByteArray("{}") << int(Verdict::Altered)
                            << QString("lacks \"procedure\", \"operator\", \"installation\", \"steps\", \"started\", "
                                       "\"finished\", \"signature\"");
        QTest::newRow("signature missing") << text(unsignedRun) << int(Verdict::Altered) << QString("lacks \"signature\"");
        // Presence is checked ahead of the signature: a removed field is reported by name and not
        // as a signature that does not hold.
        for (const char* field : {"operator", "installation", "steps", "finished"}) {
            QJsonObject removed = genuine;
            removed.remove(QLatin1String(field));
            QTest::addRow("%s removed", field) << text(removed) << int(Verdict::Altered) << QStringLiteral("lacks \"%1\"").arg(field);
        }

        // another key: a forger's own signature over the edit, or the trusted key named over it
        QTest::newRow("re-signed with another key") << text(signedBy(flipped, other)) << int(Verdict::Untrusted)
                                                    << other.publicKey().fingerprint() + QStringLiteral(", which is not trusted");
        // Key and id are both replaced, so they agree with each other and belong to the trusted
        // key. What remains to give it away is the value, which the other key made.
        QJsonObject swapped = signedBy(flipped, other);
        QJsonObject s = swapped.value(QStringLiteral("signature")).toObject();
        s.insert(QStringLiteral("public_key"), mine.publicKey().base64());
        s.insert(QStringLiteral("key_id"), mine.publicKey().id());
        swapped.insert(QStringLiteral("signature"), s);
        QTest::newRow("trusted key named over another's signature") << text(swapped) << int(Verdict::Altered) << QString("does not hold");
        // Only the id changes; key and value stay genuine. The id must be derived again from the
        // key, or a result could be shown under somebody else's id.
        QJsonObject wrongId = genuine;
        s = wrongId.value(QStringLiteral("signature")).toObject();
        s.insert(QStringLiteral("key_id"), other.publicKey().id());
        wrongId.insert(QStringLiteral("signature"), s);
        QTest::newRow("key_id of another key") << text(wrongId) << int(Verdict::Altered) << QString("\"key_id\" is not the key's own");
        // The value is still the genuine one, so what is refused here is the name of the
        // algorithm.
        QJsonObject otherAlgorithm = genuine;
        s = otherAlgorithm.value(QStringLiteral("signature")).toObject();
        s.insert(QStringLiteral("algorithm"), QStringLiteral("none"));
        otherAlgorithm.insert(QStringLiteral("signature"), s);
        QTest::newRow("another algorithm") << text(otherAlgorithm) << int(Verdict::Altered) << QString("\"algorithm\"");

        QTest::newRow("not JSON") << QByteArray("not json") << int(Verdict::Unreadable) << QString("not a JSON object");
        // Valid JSON, but not an object. Unreadable is kept for input that cannot be a result at
        // all; an object that lacks its fields, such as {}, is Altered.
        QTest::newRow("an array") << QByteArray("[]") << int(Verdict::Unreadable) << QString("not a JSON object");
    }
    void forgeries()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, verdict);
        QFETCH(QString, reason);
        const ProcedureResult::Check c = ProcedureResult::verify(json, {keyOf(1).publicKey()});
        // The verdicts are compared as numbers, so a failure prints the reason, which says more
        // than two integers would.
        QVERIFY2(int(c.verdict) == verdict, qPrintable(c.reason));
        QVERIFY2(c.reason.contains(reason), qPrintable(c.reason));
    }

    // A genuine result is intact only where its key is trusted.
    void trustIsTheChecker()
    {
        ProcedureResult run = failedRun();
        run.sign(keyOf(1));
        const QByteArray json = text(run.toJson());
        // With no trusted keys a valid signature still gives Untrusted: an empty list does not
        // mean that anybody is accepted.
        QCOMPARE(ProcedureResult::verify(json, {}).verdict, Verdict::Untrusted);
        QCOMPARE(ProcedureResult::verify(json, {keyOf(2).publicKey()}).verdict, Verdict::Untrusted);
        // The signer's key is second in the list, so the search must go past the first entry.
        const ProcedureResult::Check c = ProcedureResult::verify(json, {keyOf(2).publicKey(), keyOf(1).publicKey()});
        QCOMPARE(c.verdict, Verdict::Intact);
        QCOMPARE(*c.signer, keyOf(1).publicKey());
    }

    // The session seals a run with where it ran and signs it; the result says which files it ran,
    // each step's start and duration, and survives being saved and read back.
    void sealedResultRecordsTheRun()
    {
        QTemporaryDir dir;
        const QString procedurePath = dir.filePath(QStringLiteral("p.json"));
        const QString setPath = dir.filePath(QStringLiteral("set.json"));
        const QString unusedPath = dir.filePath(QStringLiteral("unused.json"));
        writeFile(procedurePath, "{\"procedure\": 1}");
        writeFile(setPath, "{\"rows\": []}");
        writeFile(unusedPath, "{\"rows\": [1]}");
        ProcedureResult run = failedRun();
        // The list pairs step ids with files. "cell-spread" failed but did run, so its file is
        // recorded; "alarms" did not run, so unused.json must be left out.
        run.noteFiles(procedurePath, {{QStringLiteral("cell-spread"), setPath, {}}, {QStringLiteral("alarms"), unusedPath, {}}});
        ProcedureResults results;
        // The facts and the signer are set before add(), which seals the run with what is there at
        // that time. The four facts come back below as build, transport, target and simulated.
        results.setFacts([] { return ProcedureResults::Facts{QStringLiteral("sha256:ab"), QStringLiteral("network"),
                                                             QStringLiteral("127.0.0.1:7000"), true}; });
        results.setSigner(std::make_shared<const SigningKey>(keyOf(1)));
        QList<QJsonObject> told;
        // The slot runs directly, within add(), so the list can be checked on the next line. It
        // keeps just the signature, to show that sealing comes before the signal.
        connect(&results, &ProcedureResults::finished, this, [&told](const ProcedureResult& r) { told << r.signature; });
        results.add(run);
        QCOMPARE(told.size(), 1);
        QVERIFY(!told.first().isEmpty());   // what the history is told is the signed result
        const QJsonObject json = results.latest()->toJson();

        QCOMPARE(json.value(QStringLiteral("build")).toString(), QStringLiteral("sha256:ab"));
        QCOMPARE(json.value(QStringLiteral("transport")).toString(), QStringLiteral("network"));
        QCOMPARE(json.value(QStringLiteral("target")).toString(), QStringLiteral("127.0.0.1:7000"));
        QCOMPARE(json.value(QStringLiteral("simulated")).toBool(), true);
        QCOMPARE(json.value(QStringLiteral("procedure_sha256")).toString().toLatin1(), sha256Hex("{\"procedure\": 1}"));
        const QJsonArray files = json.value(QStringLiteral("parameter_files")).toArray();
        QCOMPARE(files.size(), 1);   // the step that did not run applied nothing
        QCOMPARE(files[0].toObject().value(QStringLiteral("file")).toString(), setPath);
        QCOMPARE(files[0].toObject().value(QStringLiteral("sha256")).toString().toLatin1(), sha256Hex("{\"rows\": []}"));
        const QJsonObject first = json.value(QStringLiteral("steps")).toArray()[0].toObject();
        // The milliseconds are written out and the Z marks UTC, so no local time enters the
        // record.
        QCOMPARE(first.value(QStringLiteral("started")).toString(), QStringLiteral("2026-12-24T10:00:00.005Z"));
        QCOMPARE(first.value(QStringLiteral("duration_ms")).toInteger(), 1245);
        // A step that did not run has no "started" key at all, rather than an empty one.
        QVERIFY(!json.value(QStringLiteral("steps")).toArray()[2].toObject().contains(QStringLiteral("started")));
        const QJsonObject s = json.value(QStringLiteral("signature")).toObject();
        QCOMPARE(s.value(QStringLiteral("algorithm")).toString(), QStringLiteral("ed25519"));
        QCOMPARE(s.value(QStringLiteral("key_id")).toString(), keyOf(1).publicKey().id());
        QCOMPARE(s.value(QStringLiteral("public_key")).toString(), keyOf(1).publicKey().base64());

        const QString saved = dir.filePath(QStringLiteral("result.json"));
        QString error;
        QVERIFY2(results.latest()->save(saved, &error), qPrintable(error));
        // The check starts from the file, so it covers saving, reading back and the canonical
        // bytes of what was read.
        const ProcedureResult::Check c = ProcedureResult::verifyFile(saved, {keyOf(1).publicKey()});
        QVERIFY2(c.verdict == Verdict::Intact, qPrintable(c.reason));
        QVERIFY(c.simulated);
        QCOMPARE(c.signatureValue, s.value(QStringLiteral("value")).toString());
        // sealing a signed result again leaves it as it was
        QCOMPARE(results.sealed(*results.latest()).toJson(), json);
    }

    // Without a key the session still keeps its runs, unsigned, and says why.
    void noSignerLeavesTheResultUnsigned()
    {
        ProcedureResults results;
        results.setSigner(nullptr, QStringLiteral("the key file is refused"));
        QCOMPARE(results.signerProblem(), QStringLiteral("the key file is refused"));
        // add() returns the result as it was kept, so the missing signature is seen without asking
        // for latest().
        QVERIFY(results.add(failedRun()).signature.isEmpty());
        // An unsigned result is Altered and not Untrusted: there is no signer whose trust could be
        // in question, and "signature" is a required field.
        QCOMPARE(ProcedureResult::verify(text(results.latest()->toJson()), {}).verdict, Verdict::Altered);
    }

    // The user's key: made once into a file only its user reads, the same key after; a key file
    // others may read, or no regular file, is refused and left as it is, never replaced.
    void signingKeyKeptLikeTheSettingsKey()
    {
        QTemporaryDir dir;
        // The options begin as the real ones and are then pointed away from the keychain and into
        // the temporary directory. Both changes must come before the first ofUser() call, or the
        // test would touch the user's own key.
        SecretStoreOptions o = SigningKey::userKeyOptions();
        o.useKeychain = false;
        o.keyFileDir = dir.filePath(QStringLiteral("bmsdesk"));
        const QString path = o.keyFileDir + QStringLiteral("/signing.key");
        QString error;
        QVERIFY(!SigningKey::ofUser(o, false, &error));   // a check makes no key
        QVERIFY(!QFile::exists(path));
        const std::optional<SigningKey> made = SigningKey::ofUser(o, true, &error);
        QVERIFY2(made, qPrintable(error));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        // The mask drops the file type bits, leaving the permissions. 0600 means that the owner
        // reads and writes and nobody else does either.
        QCOMPARE(int(st.st_mode & 0777), 0600);
        // Creating is switched off, so this key can only have come from the file written a moment
        // ago.
        QCOMPARE(SigningKey::ofUser(o, false, &error)->publicKey(), made->publicKey());

        const QByteArray kept = readFile(path);
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0);
        // Creating is allowed here on purpose: even then a refused file must not lead to a new
        // key, which would stop matching the signatures made with the old one.
        QVERIFY(!SigningKey::ofUser(o, true, &error));
        QVERIFY2(error.contains(QStringLiteral("readable by others (mode 0644)")), qPrintable(error));
        QCOMPARE(readFile(path), kept);   // not replaced by a new key
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0644);   // nor put right unseen

        QFile::remove(path);
        // Mode 0600 is what a good key file has, so the file type is the only ground for refusal.
        // An ordinary open for reading on a FIFO blocks until somebody writes, and the test would
        // then hang.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        QVERIFY(!SigningKey::ofUser(o, true, &error));   // and no wait on the pipe
        QVERIFY2(error.contains(QStringLiteral("not a regular file")), qPrintable(error));
    }

    // The exported public key reads back as the same key; a file whose id is not its key's is refused.
    void publicKeyFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("me.pub"));
        QString error;
        QVERIFY2(keyOf(1).publicKey().save(path, &error), qPrintable(error));
        const QJsonObject json = QJsonDocument::fromJson(readFile(path)).object();
        QCOMPARE(json.value(QStringLiteral("fingerprint")).toString(), keyOf(1).publicKey().fingerprint());
        QCOMPARE(PublicKey::load(path, &error), std::optional<PublicKey>(keyOf(1).publicKey()));
        QJsonObject wrong = json;
        // Only the key is exchanged; the id still belongs to the first one, so the file
        // contradicts itself.
        wrong.insert(QStringLiteral("public_key"), keyOf(2).publicKey().base64());
        writeFile(path, text(wrong));
        QVERIFY(!PublicKey::load(path, &error));
        QVERIFY2(error.contains(QStringLiteral("\"key_id\" is not the key's own")), qPrintable(error));
    }
};

// Signing and file access need no GUI, so QCoreApplication is enough.
QTEST_GUILESS_MAIN(TstProcedureResult)
#include "tst_procedureresult.moc"

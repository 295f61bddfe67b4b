/*
 * Checks one signed result file against the keys trusted here and reports the verdict. prepare()
 * loads the key files named on the command line; start() adds the user's own key, verifies the
 * file, looks its signature up in the history and ends in finish() or abort(). The history only
 * adds a detail line: it never changes the verdict.
 */
#include "verifyresultjob.h"

#include "historystore.h"
#include "procedureresult.h"

namespace bms {

VerifyResultJob::VerifyResultJob(QString path, QStringList trustedKeys, QString history, SecretStoreOptions ownKey)
    : BatchJob(QStringLiteral("--verify-result")), m_path(std::move(path)), m_trustedPaths(std::move(trustedKeys)),
      m_history(std::move(history)), m_ownKey(std::move(ownKey))
{
}

QString VerifyResultJob::prepare()
{
    for (const QString& path : m_trustedPaths) {
        QString error;
        const std::optional<PublicKey> key = PublicKey::load(path, &error);
        // One key file that cannot be loaded ends the job, instead of verifying against fewer keys
        // than were asked for.
        if (!key)
            return QStringLiteral("--trusted-key: ") + error;
        m_trusted.append(*key);
    }
    return {};
}

void VerifyResultJob::start()
{
    QList<PublicKey> trusted = m_trusted;
    QString noOwnKey;
    // Having no key of one's own is no failure here; the reason is kept for the untrusted case at
    // the end.
    const std::optional<SigningKey> own = SigningKey::ofUser(m_ownKey, false, &noOwnKey);
    if (own)
        trusted.append(own->publicKey());
    using V = ProcedureResult::Check::Verdict;
    const ProcedureResult::Check c = ProcedureResult::verifyFile(m_path, trusted);
    if (c.verdict == V::Unreadable)
        return abort(c.reason, kBadArguments);

    QStringList details;
    if (c.signer && c.simulated)
        details << QStringLiteral("simulated: a demo run, no installation was there");
    if (!c.signatureValue.isEmpty()) {
        QString why;
        // Three answers: no value when nothing could be compared, else whether a run with this
        // signature was found.
        const std::optional<bool> held =
            m_history.isEmpty() ? std::nullopt : HistoryStore::holdsProcedureSignature(m_history, c.signatureValue, &why);
        if (!held)
            details << QStringLiteral("history: not compared (%1)").arg(m_history.isEmpty() ? QStringLiteral("no history kept") : why);
        else if (*held)
            details << QStringLiteral("history: %1 keeps this run with the same signature").arg(m_history);
        else
            details << QStringLiteral("history: %1 keeps no run with this signature").arg(m_history);
    }
    if (c.verdict == V::Intact) {
        const bool ownKey = own && own->publicKey() == *c.signer;
        return finish(QStringLiteral("%1 is intact: signed by key %2 (%3)")
                          .arg(m_path, c.signer->fingerprint(),
                               ownKey ? QStringLiteral("this user's own key") : QStringLiteral("a trusted key")),
                      details);
    }
    // abort() is given only the one message, so the details go out as progress before it.
    for (const QString& d : details)
        progress(d);
    if (c.verdict == V::Untrusted && !own)
        progress(QStringLiteral("this user has no key of their own to trust (%1)").arg(noOwnKey));
    abort(QStringLiteral("%1 is not intact: %2").arg(m_path, c.reason));
}

} // namespace bms

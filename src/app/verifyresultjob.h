// --verify-result FILE [--trusted-key PUB]...: whether a procedure's result is as it was signed,
// and by whom: intact only when its signature holds over its canonical content and the key that
// made it is trusted here (this user's own key, and every key file given); also says whether this
// machine's history keeps the same signature, and when the result is of a demo run. Needs no
// display. Exit 0 intact, 1 altered or signed by a key not trusted, 2 unreadable.
#pragma once

#include "batchjob.h"
#include "resultsignature.h"

namespace bms {

class VerifyResultJob : public BatchJob {
    Q_OBJECT
public:
    // `history`: the history file to look in, empty for none; `ownKey`: where this user's key is kept.
    VerifyResultJob(QString path, QStringList trustedKeys, QString history, SecretStoreOptions ownKey = SigningKey::userKeyOptions());
    QString prepare() override;
    void start() override;

private:
    QString m_path;
    QStringList m_trustedPaths;
    QString m_history;
    SecretStoreOptions m_ownKey;
    QList<PublicKey> m_trusted;
};

} // namespace bms

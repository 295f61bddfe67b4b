// --export-public-key FILE: this user's public signing key and its fingerprint, written for
// whoever checks the results this user signs (--verify-result --trusted-key FILE). The key is
// made when the user has none yet. Needs no display. Exit 0 written, 1 no key, 2 FILE will not do.
#pragma once

#include "batchjob.h"
#include "resultsignature.h"

namespace bms {

class ExportPublicKeyJob : public BatchJob {
    Q_OBJECT
public:
    explicit ExportPublicKeyJob(QString path, SecretStoreOptions key = SigningKey::userKeyOptions());
    void start() override;

private:
    QString m_path;
    SecretStoreOptions m_key;
};

} // namespace bms

/*
 * Gets the user's signing key, saves its public half and reports the fingerprint, ending at the
 * first step that fails.
 */
#include "exportpublickeyjob.h"

namespace bms {

ExportPublicKeyJob::ExportPublicKeyJob(QString path, SecretStoreOptions key)
    : BatchJob(QStringLiteral("--export-public-key")), m_path(std::move(path)), m_key(std::move(key))
{
}

void ExportPublicKeyJob::start()
{
    QString error;
    const std::optional<SigningKey> key = SigningKey::ofUser(m_key, true, &error);
    if (!key)
        return abort(QStringLiteral("no signing key: %1").arg(error));
    // A failed save counts as a bad argument; a missing key ends with abort's default code.
    if (!key->publicKey().save(m_path, &error))
        return abort(error, kBadArguments);
    finish(QStringLiteral("public key written to %1, fingerprint %2").arg(m_path, key->publicKey().fingerprint()));
}

} // namespace bms

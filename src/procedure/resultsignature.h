// Who vouches for a procedure's result: an Ed25519 signature (libsodium) over the result's
// canonical bytes, made with the signing key of the user who ran it. Each user's key is made on
// first use and kept like the settings key: in the desktop's secret service, else in a key file
// only its user may read (a key file others can read is refused, never put right: whoever read it
// may sign as that user). A public key travels as a small JSON file ({"algorithm", "key_id",
// "public_key"}) that whoever checks results trusts with --trusted-key.
#pragma once

#include "secretstore.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace bms {

inline constexpr QLatin1String kSignatureAlgorithm("ed25519");

struct PublicKey {
    QByteArray key;   // 32 bytes

    // The key's name: the first 16 bytes of its SHA-256, lower-case hex.
    QString id() const;
    // The id as people compare it by eye: eight groups of four.
    QString fingerprint() const;
    QString base64() const { return QString::fromLatin1(key.toBase64()); }
    bool operator==(const PublicKey& other) const { return key == other.key; }

    // {"algorithm", "key_id", "public_key"}
    QJsonObject toJson() const;
    // A key file's or a signature's fields; a key_id that is not the key's own is refused.
    static std::optional<PublicKey> fromJson(const QJsonObject& json, QString* error);
    static std::optional<PublicKey> load(const QString& path, QString* error);
    bool save(const QString& path, QString* error) const;
};

class SigningKey {
public:
    ~SigningKey();
    SigningKey(const SigningKey&) = delete;
    SigningKey& operator=(const SigningKey&) = delete;
    SigningKey(SigningKey&&) noexcept;

    // Where the user's signing key is kept (the settings key's service and folder, its own name).
    static SecretStoreOptions userKeyOptions();
    // The user's key, made when there is none and `create`; nullopt with the reason otherwise.
    // May wait for the secret service (bounded): call it before any window exists.
    static std::optional<SigningKey> ofUser(const SecretStoreOptions& options, bool create, QString* error);
    // From a 32-byte seed (tests, and the key kept in the store).
    static std::optional<SigningKey> fromSeed(const QByteArray& seed);

    const PublicKey& publicKey() const { return m_public; }
    // The detached signature (64 bytes) of `message`.
    QByteArray sign(const QByteArray& message) const;

private:
    SigningKey() = default;
    QByteArray m_secret;   // libsodium's 64-byte secret key
    PublicKey m_public;
};

// The signature of `message` by `key`, checked.
bool signatureHolds(const QByteArray& message, const QByteArray& signature, const PublicKey& key);

} // namespace bms

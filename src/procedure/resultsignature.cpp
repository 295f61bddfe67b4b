/*
 * Makes and checks Ed25519 signatures with libsodium and moves public keys in and out of JSON.
 * ofUser has a SecretStore supply a seed, fromSeed derives the key pair from it, and sign uses the
 * secret half while the public half goes out through toJson or save. On the checking side fromJson
 * or load rebuilds a public key and signatureHolds tests a message against it. libsodium reads
 * fixed lengths from bare pointers, so lengths are checked before outside keys and signatures
 * reach it.
 */
#include "resultsignature.h"

#include "filetarget.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>
#include <sodium.h>

namespace bms {

namespace {

bool sodiumReady()
{
    // sodium_init gives 0 the first time, 1 when already initialised and -1 on failure, so 0 and
    // above is success. The static keeps that first outcome for the life of the process.
    static const bool ok = sodium_init() >= 0;
    return ok;
}

const unsigned char* bytes(const QByteArray& data) { return reinterpret_cast<const unsigned char*>(data.constData()); }

} // namespace

QString PublicKey::id() const
{
    return QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).left(16).toHex());
}

QString PublicKey::fingerprint() const
{
    const QString hex = id();
    QStringList groups;
    // The id has 32 hex digits, so this makes 8 groups, 39 characters once joined with spaces.
    for (qsizetype i = 0; i < hex.size(); i += 4)
        groups << hex.mid(i, 4);
    return groups.join(u' ');
}

QJsonObject PublicKey::toJson() const
{
    return {{QStringLiteral("algorithm"), kSignatureAlgorithm}, {QStringLiteral("key_id"), id()},
            {QStringLiteral("public_key"), base64()}};
}

std::optional<PublicKey> PublicKey::fromJson(const QJsonObject& json, QString* error)
{
    const auto refuse = [error](const QString& why) {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (json.value(QStringLiteral("algorithm")).toString() != kSignatureAlgorithm)
        return refuse(QStringLiteral("\"algorithm\" is not \"%1\"").arg(kSignatureAlgorithm));
    // The strict option refuses stray characters instead of skipping them, and the length test
    // below keeps a short key from being read past its end later.
    const auto decoded = QByteArray::fromBase64Encoding(json.value(QStringLiteral("public_key")).toString().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != crypto_sign_PUBLICKEYBYTES)
        return refuse(QStringLiteral("\"public_key\" is not a %1-byte key in base64").arg(crypto_sign_PUBLICKEYBYTES));
    PublicKey k{decoded.decoded};
    if (json.value(QStringLiteral("key_id")).toString() != k.id())
        return refuse(QStringLiteral("\"key_id\" is not the key's own (%1)").arg(k.id()));
    return k;
}

std::optional<PublicKey> PublicKey::load(const QString& path, QString* error)
{
    const auto refuse = [&](const QString& why) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, why);
        return std::nullopt;
    };
    if (const QString problem = fileSourceProblem(path); !problem.isEmpty())
        return refuse(problem);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return refuse(f.errorString());
    if (f.size() > 64 * 1024)
        return refuse(QStringLiteral("too large for a public key"));
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &parse);
    // Text that does not parse gives a null document, which is no object either, so one test
    // covers both cases.
    if (!doc.isObject())
        return refuse(QStringLiteral("not a public key (a JSON object with \"algorithm\", \"key_id\", \"public_key\")"));
    QString why;
    std::optional<PublicKey> k = fromJson(doc.object(), &why);
    return k ? k : refuse(why);
}

bool PublicKey::save(const QString& path, QString* error) const
{
    if (const QString problem = fileTargetProblem(path, FileTarget::Replaced); !problem.isEmpty()) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, problem);
        return false;
    }
    QJsonObject json = toJson();
    // Written for people to read; fromJson does not look at it.
    json.insert(QStringLiteral("fingerprint"), fingerprint());
    // QSaveFile replaces the target only on commit, so a failed write leaves an earlier file as it
    // was.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(QJsonDocument(json).toJson(QJsonDocument::Indented)) < 0 || !f.commit()) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, f.errorString());
        return false;
    }
    return true;
}

SigningKey::~SigningKey()
{
    // data() detaches a shared buffer and would wipe only the copy, so m_secret must stay the sole
    // holder of its bytes.
    if (!m_secret.isEmpty())
        sodium_memzero(m_secret.data(), size_t(m_secret.size()));
}

SigningKey::SigningKey(SigningKey&& other) noexcept : m_secret(std::move(other.m_secret)), m_public(std::move(other.m_public))
{
    other.m_secret.clear();
}

SecretStoreOptions SigningKey::userKeyOptions()
{
    SecretStoreOptions o;
    o.keyName = QStringLiteral("result-signing-key");
    o.keyFileName = QStringLiteral("signing.key");
    o.refuseOpenKeyFile = true;
    return o;
}

std::optional<SigningKey> SigningKey::ofUser(const SecretStoreOptions& options, bool create, QString* error)
{
    SecretStoreOptions o = options;
    // create overrules whatever the caller's options say about a missing key.
    o.createWhenMissing = create;
    SecretStore store(o);
    if (!store.ensureKey()) {
        if (error) {
            QStringList why;
            if (!store.keyFileProblem().isEmpty())
                why << store.keyFileProblem();
            else if (!create)
                why << QStringLiteral("no signing key yet");
            else
                why << QStringLiteral("no key file could be made at %1 (the secret service: %2)")
                           .arg(store.keyFilePath(), store.keychainProblem().isEmpty() ? QStringLiteral("not used")
                                                                                      : store.keychainProblem());
            *error = why.isEmpty() ? QStringLiteral("no signing key could be kept") : why.join(QStringLiteral("; "));
        }
        return std::nullopt;
    }
    // The store keeps the seed, not the pair; the same seed gives the same pair on each call.
    return fromSeed(store.key());
}

std::optional<SigningKey> SigningKey::fromSeed(const QByteArray& seed)
{
    if (!sodiumReady() || seed.size() != crypto_sign_SEEDBYTES)
        return std::nullopt;
    SigningKey k;
    k.m_secret = QByteArray(crypto_sign_SECRETKEYBYTES, Qt::Uninitialized);
    QByteArray pk(crypto_sign_PUBLICKEYBYTES, Qt::Uninitialized);
    if (crypto_sign_seed_keypair(reinterpret_cast<unsigned char*>(pk.data()), reinterpret_cast<unsigned char*>(k.m_secret.data()),
                                 bytes(seed))
        != 0)
        return std::nullopt;
    k.m_public.key = pk;
    return k;
}

QByteArray SigningKey::sign(const QByteArray& message) const
{
    QByteArray signature(crypto_sign_BYTES, Qt::Uninitialized);
    // The length pointer may be null because a detached signature has a fixed size. A moved-from
    // key has an empty m_secret, so it must not be signed with.
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr, bytes(message), quint64(message.size()),
                         bytes(m_secret));
    return signature;
}

bool signatureHolds(const QByteArray& message, const QByteArray& signature, const PublicKey& key)
{
    // The size tests come first because the verify call takes no lengths for the signature and the
    // key; a wrong size counts as a signature that does not hold.
    return sodiumReady() && signature.size() == crypto_sign_BYTES && key.key.size() == crypto_sign_PUBLICKEYBYTES
        && crypto_sign_verify_detached(bytes(signature), bytes(message), quint64(message.size()), bytes(key.key)) == 0;
}

} // namespace bms

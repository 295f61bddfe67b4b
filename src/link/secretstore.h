// Protection of the stored access password: libsodium secretbox with a per-user key. The key
// lives in the operating system's secret store (through QtKeychain); when no secret service
// answers within the deadline, it lives in a key file readable only by the user.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace bms {

struct SecretStoreOptions {
    QString service = QStringLiteral("BmsDesk");
    QString keyName = QStringLiteral("settings-password-key");
    // Folder of the fallback key file; empty = the user's config folder + "/bmsdesk".
    QString keyFileDir;
    QString keyFileName = QStringLiteral("settings.key");
    bool useKeychain = true;
    // A key file that others may read (group or world bits) is refused and left as it is, not
    // put right: whoever could read it may hold the key (the signing key of results).
    bool refuseOpenKeyFile = false;
    // false: ensureKey finds the key only, never makes one.
    bool createWhenMissing = true;
    int keychainTimeoutMs = 5000;   // every keychain call gives up after this
};

class SecretStore {
public:
    enum class KeySource { None, Keychain, KeyFile };

    explicit SecretStore(SecretStoreOptions options = {});
    ~SecretStore();
    SecretStore(const SecretStore&) = delete;
    SecretStore& operator=(const SecretStore&) = delete;

    // Finds the per-user key or creates one. protect/unprotect call it when needed; the
    // application calls it once at start-up so that no keychain wait happens later.
    bool ensureKey();
    KeySource keySource() const { return m_source; }
    QString keyFilePath() const;
    // Why the keychain was not used (empty when it was).
    QString keychainProblem() const { return m_keychainProblem; }
    // Why the key file was refused (empty when it was not).
    QString keyFileProblem() const { return m_keyFileProblem; }
    // The secret service did not answer in time: another store need not ask it again.
    bool keychainGaveUp() const { return m_keychainDead; }
    // The key itself, for a key that seeds another (the signing key of results); empty without one.
    const QByteArray& key() const { return m_key; }

    // The protected form: prefix + base64url(nonce | ciphertext); contains no comma.
    // Empty when no key could be had.
    QString protect(const QString& plain);
    // The password, or nothing when the text is not a readable protected form.
    std::optional<QString> unprotect(const QString& stored);

    static bool isProtected(const QString& field);
    static QString prefix() { return QStringLiteral("sbx1:"); }

private:
    enum class KeychainRead { Found, NotFound, Unavailable };
    KeychainRead readKeychain();
    bool writeKeychain();
    bool loadKeyFile();
    bool createKeyFile();
    bool setKey(const QByteArray& key);
    QList<QByteArray> otherKeys();
    std::optional<QString> openWith(const QByteArray& box, const QByteArray& key) const;

    SecretStoreOptions m_options;
    QByteArray m_key;
    KeySource m_source = KeySource::None;
    bool m_keychainDead = false;   // a call timed out, or no key could be had: ask it no more
    QString m_keychainProblem;
    QString m_keyFileProblem;
};

} // namespace bms

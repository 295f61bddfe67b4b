/*
 * Seals short texts with a symmetric key and opens them again, and finds, creates and stores that
 * key. protect() and unprotect() first go through ensureKey(), which tries the keychain, then the
 * key file, and only then makes a new key. The loaders share m_key as their output, so a
 * successful load replaces the key held before. m_source records where the key came from and ends
 * the search for later calls, while m_keychainDead stops further waits on the secret service.
 * unprotect() also tries the key of the source not in use.
 */
#include "secretstore.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>
#include <qt6keychain/keychain.h>
#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bms {

namespace {

constexpr auto kBase64Options = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
constexpr qsizetype kKeySize = crypto_secretbox_KEYBYTES;

bool sodiumReady()
{
    // sodium_init() returns 0 the first time, 1 when already initialised and -1 on failure, so
    // both non-negative results count as ready. The static runs it once and keeps the answer.
    static const bool ok = sodium_init() >= 0;
    return ok;
}

// Runs a keychain job and waits for it at most `timeoutMs`. Returns false on timeout; the job
// then finishes (and deletes itself) whenever the secret service gets round to it.
template <typename OnFinished>
bool runBounded(QKeychain::Job* job, int timeoutMs, OnFinished onFinished)
{
    job->setAutoDelete(true);
    // With the fallback off, QtKeychain reports an error instead of storing the key as plain text
    // when no secret service is there.
    job->setInsecureFallback(false);
    QEventLoop loop;
    bool finished = false;
    // The loop is the context object of the connection. After a timeout it is destroyed on return,
    // which drops the connection, so a job that finishes late cannot run this lambda on locals
    // that are gone.
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job* j) {
        finished = true;
        onFinished(j);
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    job->start();
    // A quit() before exec() has no effect, so a job already finished inside start() must not
    // enter the loop. User input is held back meanwhile, so that no click or key press starts
    // another action during the wait.
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return finished;
}

QByteArray readAll(int fd)
{
    QByteArray data;
    char buf[256];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        data.append(buf, n);
        // A key is far shorter than this, so reading stops once the limit is passed and setKey()
        // then rejects the length. With 256-byte reads at most 1280 bytes are collected. A read
        // error ends the loop too, and the caller judges what was read by its length.
        if (data.size() > 1024)
            break;
    }
    return data;
}

bool writeAll(int fd, const QByteArray& data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        // write() may take only part of the data, so the loop goes on from done. A result of 0
        // counts as failure, since repeating it could go on forever.
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

SecretStore::SecretStore(SecretStoreOptions options) : m_options(std::move(options))
{
    if (m_options.keyFileDir.isEmpty())
        m_options.keyFileDir =
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
            + QStringLiteral("/bmsdesk");
}

SecretStore::~SecretStore()
{
    if (!m_key.isEmpty())
        sodium_memzero(m_key.data(), size_t(m_key.size()));
}

QString SecretStore::keyFilePath() const
{
    return QDir(m_options.keyFileDir).filePath(m_options.keyFileName);
}

bool SecretStore::setKey(const QByteArray& key)
{
    // Because other lengths are refused here, m_key is either empty or exactly kKeySize bytes,
    // which the libsodium calls rely on as they get only a pointer. A refused key leaves the
    // former one in place.
    if (key.size() != kKeySize)
        return false;
    m_key = key;
    return true;
}

bool SecretStore::ensureKey()
{
    // Only success is remembered this way. After a failure each call searches again, though
    // without the keychain once m_keychainDead is set.
    if (m_source != KeySource::None)
        return true;
    if (!sodiumReady())
        return false;

    KeychainRead read = KeychainRead::Unavailable;
    if (m_options.useKeychain)
        read = readKeychain();
    else
        m_keychainProblem = QStringLiteral("keychain not used");
    if (read == KeychainRead::Found) {
        m_source = KeySource::Keychain;
        return true;
    }
    // A key file left by a run without a secret service keeps its passwords readable.
    if (loadKeyFile()) {
        m_source = KeySource::KeyFile;
        return true;
    }
    // a refused key file is the user's to put right; a new key would replace it unseen
    if (!m_keyFileProblem.isEmpty() || !m_options.createWhenMissing) {
        m_keychainDead = m_keychainDead || !m_keyFileProblem.isEmpty();
        return false;
    }
    QByteArray fresh(kKeySize, Qt::Uninitialized);
    crypto_secretbox_keygen(reinterpret_cast<unsigned char*>(fresh.data()));
    setKey(fresh);
    sodium_memzero(fresh.data(), size_t(fresh.size()));
    // The keychain is written only when it answered that it has no key. After Unavailable it may
    // still hold one, and writing would replace it. If the write fails, the same fresh key goes to
    // the key file.
    if (read == KeychainRead::NotFound && writeKeychain()) {
        m_source = KeySource::Keychain;
        return true;
    }
    if (createKeyFile()) {
        m_source = KeySource::KeyFile;
        return true;
    }
    // A key that could be stored nowhere is dropped, as nothing sealed with it could be opened in
    // a later run.
    sodium_memzero(m_key.data(), size_t(m_key.size()));
    m_key.clear();
    // Later calls (each save of the settings) must not wait on the secret service again.
    m_keychainDead = true;
    return false;
}

SecretStore::KeychainRead SecretStore::readKeychain()
{
    if (m_keychainDead)
        return KeychainRead::Unavailable;
    auto* job = new QKeychain::ReadPasswordJob(m_options.service);
    job->setKey(m_options.keyName);
    // This value stays when the job times out, because the callback has then not run.
    KeychainRead result = KeychainRead::Unavailable;
    const bool finished = runBounded(job, m_options.keychainTimeoutMs, [&](QKeychain::Job* j) {
        if (j->error() == QKeychain::NoError) {
            const QByteArray data =
                QByteArray::fromBase64(static_cast<QKeychain::ReadPasswordJob*>(j)->binaryData());
            // An entry that does not decode to kKeySize bytes counts as not found, so ensureKey()
            // may write a new key over it.
            result = setKey(data) ? KeychainRead::Found : KeychainRead::NotFound;
        } else if (j->error() == QKeychain::EntryNotFound) {
            result = KeychainRead::NotFound;
        } else {
            m_keychainProblem = j->errorString();
        }
    });
    if (!finished) {
        m_keychainDead = true;
        m_keychainProblem = QStringLiteral("the secret service did not answer in time");
    }
    return result;
}

bool SecretStore::writeKeychain()
{
    if (m_keychainDead)
        return false;
    auto* job = new QKeychain::WritePasswordJob(m_options.service);
    job->setKey(m_options.keyName);
    // The key is stored as base64 text, which readKeychain() decodes again; both sides must change
    // together.
    job->setBinaryData(m_key.toBase64());
    bool ok = false;
    const bool finished = runBounded(job, m_options.keychainTimeoutMs, [&](QKeychain::Job* j) {
        ok = j->error() == QKeychain::NoError;
        if (!ok)
            m_keychainProblem = j->errorString();
    });
    if (!finished) {
        m_keychainDead = true;
        m_keychainProblem = QStringLiteral("the secret service did not answer in time");
    }
    return finished && ok;
}

// Opens the file first and checks it through the descriptor, so that the checks concern the very
// file that is read, even if the path is given to another one meanwhile. On success m_key holds
// the file's key; on failure it is unchanged. Problems are recorded only under refuseOpenKeyFile,
// and a missing file is never one.
bool SecretStore::loadKeyFile()
{
    const QByteArray path = QFile::encodeName(keyFilePath());
    // O_NONBLOCK: a pipe in the key's place would hold the open until a writer came; it is
    // then refused below as no regular file
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno != ENOENT && m_options.refuseOpenKeyFile)
            m_keyFileProblem = QStringLiteral("%1: %2; refused").arg(QDir::toNativeSeparators(keyFilePath()),
                                                                     QString::fromLocal8Bit(::strerror(errno)));
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid();
    if (!ok && m_options.refuseOpenKeyFile)
        m_keyFileProblem = QStringLiteral("%1: not a regular file of this user's; refused").arg(QDir::toNativeSeparators(keyFilePath()));
    // 077 covers the group and other bits: mode 0640 leaves 040 and is refused, or set to 0600
    // when refuseOpenKeyFile is off, while 0600 leaves 0 and passes.
    if (ok && (st.st_mode & 077) && m_options.refuseOpenKeyFile) {
        m_keyFileProblem = QStringLiteral("%1: readable by others (mode %2); refused: a key others can read is no one's "
                                          "own (chmod 600 it, or remove it for a new key)")
                               .arg(QDir::toNativeSeparators(keyFilePath()))
                               .arg(st.st_mode & 0777, 4, 8, QLatin1Char('0'));
        ok = false;
    } else if (ok && (st.st_mode & 077)) {
        ::fchmod(fd, 0600);
    }
    QByteArray data = ok ? readAll(fd) : QByteArray();
    ::close(fd);
    // Tells a file refused before reading from one that was read but has the wrong length; only
    // the latter gets the message with the byte count, so the earlier reason is not overwritten.
    const bool read = ok;
    ok = ok && setKey(data);
    if (read && !ok && m_options.refuseOpenKeyFile)
        m_keyFileProblem = QStringLiteral("%1: not a key (%2 bytes); refused").arg(QDir::toNativeSeparators(keyFilePath())).arg(data.size());
    if (!data.isEmpty())
        sodium_memzero(data.data(), size_t(data.size()));
    return ok;
}

// Writes m_key to a temporary file and then gives it the final name, so that the final name never
// shows a half-written key. It can also return true with a different m_key, when another run's key
// file was there first and was taken over.
bool SecretStore::createKeyFile()
{
    if (!QDir().mkpath(m_options.keyFileDir))
        return false;
    ::chmod(QFile::encodeName(m_options.keyFileDir).constData(), 0700);
    const QString finalPath = keyFilePath();
    // a pipe, a device or a folder in the key's place is left as it is
    if (struct stat st {}; ::lstat(QFile::encodeName(finalPath).constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        const QString why = QStringLiteral("%1: not a regular file (a device, pipe or socket)").arg(QDir::toNativeSeparators(finalPath));
        m_keychainProblem = m_keychainProblem.isEmpty() ? why : m_keychainProblem + QStringLiteral("; ") + why;
        return false;
    }
    // a name of this process's own: runs that start together each write their own
    const QByteArray tmp = QFile::encodeName(finalPath + QStringLiteral(".%1.tmp").arg(::getpid()));
    // A leftover of an earlier process with the same id is removed first, since O_EXCL would make
    // the open fail on it.
    const QByteArray target = QFile::encodeName(finalPath);
    ::unlink(tmp.constData());
    const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // The data is flushed to disk before the file gets its final name, so that a crash does not
    // leave that name on an empty or partial key.
    const bool written = writeAll(fd, m_key) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written) {
        ::unlink(tmp.constData());
        return false;
    }
    // The key goes in only where there is none: a run that made one first keeps it, and this
    // run takes that one, so that no two runs hold different keys of the same file.
    if (::link(tmp.constData(), target.constData()) == 0) {
        ::unlink(tmp.constData());
        return true;
    }
    // errno is read at once, because the calls that follow may change it.
    const bool there = errno == EEXIST;
    const bool taken = there && loadKeyFile();
    // Under refuseOpenKeyFile an existing file is never replaced, whatever it holds. The rename
    // below is then reached only when link() failed for another reason, such as a file system
    // without hard links.
    if (taken || !m_keyFileProblem.isEmpty() || (there && m_options.refuseOpenKeyFile)) {
        ::unlink(tmp.constData());
        return taken;
    }
    // a file there that is no key of this user's is replaced, as before
    if (::rename(tmp.constData(), target.constData()) != 0) {
        ::unlink(tmp.constData());
        return false;
    }
    return true;
}

QString SecretStore::protect(const QString& plain)
{
    if (!ensureKey())
        return {};
    const QByteArray message = plain.toUtf8();
    // The box is nonce, then authentication tag, then ciphertext. A 5-byte text gives 24 + 16 + 5
    // = 45 bytes, which is 60 base64 characters, or 65 with the prefix. An empty text still gives
    // a non-empty result, so an empty return means that there was no key.
    QByteArray box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + message.size(),
                   Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(box.data());
    // Each call draws a new nonce, as one must not be used twice with the same key. Sealing the
    // same text again therefore gives a different result.
    randombytes_buf(out, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(out + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(message.constData()),
                          quint64(message.size()), out,
                          reinterpret_cast<const unsigned char*>(m_key.constData()));
    return prefix() + QString::fromLatin1(box.toBase64(kBase64Options));
}

QList<QByteArray> SecretStore::otherKeys()
{
    // The key of the other source, when it has one: a password sealed while the secret service
    // answered stays readable in a run with the key file only, and the other way round.
    QList<QByteArray> keys;
    // loadKeyFile() and readKeychain() deliver into m_key, so the current key is saved and put
    // back after each. Otherwise protect() would go on sealing with a key that m_source does not
    // name.
    const QByteArray current = m_key;
    if (m_source != KeySource::KeyFile && loadKeyFile() && m_key != current)
        keys << m_key;
    m_key = current;
    if (m_source != KeySource::Keychain && m_options.useKeychain && readKeychain() == KeychainRead::Found
        && m_key != current)
        keys << m_key;
    m_key = current;
    return keys;
}

std::optional<QString> SecretStore::openWith(const QByteArray& box, const QByteArray& key) const
{
    const qsizetype overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    // The length check keeps the subtraction below from going negative. A box of exactly 40 bytes
    // is valid and opens to an empty text.
    if (box.size() < overhead || key.size() != kKeySize)
        return std::nullopt;
    QByteArray message(box.size() - overhead, Qt::Uninitialized);
    const auto* in = reinterpret_cast<const unsigned char*>(box.constData());
    // The tag is verified before anything is decrypted, so a wrong key or an altered box gives
    // nullopt and not garbled text.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(message.data()),
                                   in + crypto_secretbox_NONCEBYTES,
                                   quint64(box.size() - crypto_secretbox_NONCEBYTES), in,
                                   reinterpret_cast<const unsigned char*>(key.constData()))
        != 0)
        return std::nullopt;
    return QString::fromUtf8(message);
}

std::optional<QString> SecretStore::unprotect(const QString& stored)
{
    if (!isProtected(stored))
        return std::nullopt;
    // Without the abort option Qt skips invalid characters and decodes the rest; with it, damaged
    // text is rejected here.
    const auto decoded = QByteArray::fromBase64Encoding(
        stored.mid(prefix().size()).toLatin1(),
        kBase64Options | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const QByteArray& box = decoded.decoded;
    // Text too short to be a box is turned away before ensureKey(), which could wait on the
    // keychain or create a key.
    if (box.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return std::nullopt;
    if (ensureKey())
        if (auto plain = openWith(box, m_key))
            return plain;
    // Every key the user has before giving up.
    QList<QByteArray> keys = otherKeys();
    std::optional<QString> plain;
    // The loop goes on after a hit so that the remaining keys are wiped as well.
    for (QByteArray& key : keys) {
        if (!plain)
            plain = openWith(box, key);
        sodium_memzero(key.data(), size_t(key.size()));
    }
    return plain;
}

bool SecretStore::isProtected(const QString& field)
{
    // Looks at the prefix only; a field that passes may still fail to decode or open in
    // unprotect().
    return field.startsWith(prefix());
}

} // namespace bms

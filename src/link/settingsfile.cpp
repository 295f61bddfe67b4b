/*
 * Converts between the one-line connection file and ConnectionSettings, and keeps the password
 * protected on disk. Loading reads the text, splits it by position and then has the SecretStore
 * open the password field; saving protects the password first, formats the line and replaces the
 * file as a whole. Parser and formatter share one field order, so a change to one needs the same
 * change in the other.
 */
#include "settingsfile.h"

#include "codec.h"
#include "filetarget.h"
#include "secretstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>
#include <cmath>
#include <limits>

namespace bms {

namespace {

constexpr qint64 kMaxFileBytes = 64 * 1024;   // the file is one short line

// Cuts toward zero, so "2.9" gives 2, and holds values beyond the int range at its ends.
int truncatedIndex(const QString& field)
{
    const double v = std::trunc(textToNumber(field));
    // The negated test also catches NaN, which fails any ordered comparison; casting NaN to int is
    // undefined.
    if (!(v >= double(std::numeric_limits<int>::min())))
        return std::numeric_limits<int>::min();
    if (v > double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return int(v);
}

} // namespace

QString settingsFilePath(const QString& dir)
{
    return QDir(dir).filePath(QStringLiteral("bms_user.txt"));
}

ConnectionSettings parseSettingsText(const QString& text)
{
    // The padding guarantees that f[0] to f[7] exist: "a,b" gives host "a", port "b" and "0" for
    // the rest.
    QString padded = text;
    for (int i = 0; i < 13; ++i)
        padded += QStringLiteral(",0");
    padded += u',';
    const QStringList f = padded.split(u',');
    ConnectionSettings s;
    s.host = f[0];
    s.port = f[1];
    s.password = f[2];
    s.deviceNumber = f[3];
    s.language = f[4] == QLatin1String("0") ? UiLanguage::English : UiLanguage::Chinese;
    s.serialPortIndex = truncatedIndex(f[5]);
    s.networkModeIndex = truncatedIndex(f[6]);
    s.serialTransport = f[7] == QLatin1String("0");
    return s;
}

QString formatSettingsText(const ConnectionSettings& s, const QString& passwordField)
{
    const QChar c = u',';
    return s.host + c + s.port + c + passwordField + c + s.deviceNumber + c
           + (s.language == UiLanguage::Chinese ? u'1' : u'0') + c
           + QString::number(s.serialPortIndex) + c + QString::number(s.networkModeIndex) + c
           + (s.serialTransport ? u'0' : u'1') + c;
}

LoadedSettings loadSettings(const QString& path, SecretStore& store)
{
    QString text;
    QFile file(path);
    // a pipe or a device where the file should be is not opened: the open would block
    // (SystemSettings::load says so)
    if (QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly))
        text = QString::fromUtf8(file.read(kMaxFileBytes));
    LoadedSettings loaded;
    loaded.settings = parseSettingsText(text);
    QString& password = loaded.settings.password;
    if (SecretStore::isProtected(password)) {
        const auto plain = store.unprotect(password);
        loaded.passwordUnreadable = !plain.has_value();
        password = plain.value_or(QString());
    } else {
        loaded.passwordWasClear = !password.isEmpty();
    }
    return loaded;
}

bool saveSettings(const QString& path, const ConnectionSettings& settings, SecretStore& store)
{
    if (!fileTargetProblem(path, FileTarget::Replaced).isEmpty())   // never replace a pipe or a device
        return false;
    const QString protectedPassword = store.protect(settings.password);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(formatSettingsText(settings, protectedPassword).toUtf8());
    // The result of write() needs no test: QSaveFile remembers a write error, and commit() then
    // fails and leaves the old file in place.
    return file.commit();
}

} // namespace bms

/*
 * Loads and saves the ini file of system settings and picks the folder it lives in. load() starts
 * from the member defaults, lays the file's values over them and checks those with a limited range
 * or form; what it reports goes into the returned object, so the caller gets usable settings in
 * any case. Plain text settings pass through one key table that load() and save() share, while the
 * other types are handled key by key in both.
 */
#include "systemsettings.h"

#include "cantransport.h"
#include "filetarget.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace bms {

namespace {
// Ties an ini key to the member it fills. With the pointer to member, one table row is enough for
// a text setting to be both loaded and saved.
struct Key {
    const char* name;
    QString SystemSettings::*text;
};
constexpr Key kTextKeys[] = {
    {"connection/defaultHost", &SystemSettings::defaultHost},
    {"connection/defaultPassword", &SystemSettings::defaultPassword},
    {"support/web", &SystemSettings::supportWeb},
    {"support/maker", &SystemSettings::makerName},
    {"support/phone", &SystemSettings::phone},
    {"support/email", &SystemSettings::email},
    {"safety/confirmationCode", &SystemSettings::confirmationCode},
    {"factory/modeWord1", &SystemSettings::factoryModeWord1},
    {"factory/modeWord2", &SystemSettings::factoryModeWord2},
    {"factory/coordinateCode1", &SystemSettings::coordinateCode1},
    {"factory/coordinateCode2", &SystemSettings::coordinateCode2},
    {"wifi/name", &SystemSettings::wifiName},
    {"wifi/server", &SystemSettings::wifiServer},
    {"factory/emsModeWord1", &SystemSettings::emsFactoryWord1},
    {"factory/emsModeWord2", &SystemSettings::emsFactoryWord2},
    {"can/plugin", &SystemSettings::canPlugin},
    {"can/interface", &SystemSettings::canInterface},
    {"history/server", &SystemSettings::historyServer},
    {"history/serverPassword", &SystemSettings::historyServerPassword},
};
// The keys from here on are not plain text and stand outside the table: a new one needs its own
// line in load() and in save().
constexpr const char* kFactoryCodes = "factory/accessCodes";
constexpr const char* kReconnect = "connection/reconnect";
constexpr const char* kCanSelected = "can/selected";
constexpr const char* kCanBitrate = "can/bitrate";
constexpr const char* kHistoryRetention = "history/retentionDays";
} // namespace

SystemSettings SystemSettings::load(const QString& dir)
{
    SystemSettings s;
    const QString path = QDir(dir).filePath(fileName());
    const auto problem = [&s](const QString& text) {
        qWarning("bmsdesk: %s", qPrintable(text));
        s.problems << text;
    };
    // The connection file and the factory-mode marker are read later, by the main window, which
    // passes over one that is no regular file; it is said here, once.
    for (const QString& name : {QStringLiteral("bms_user.txt"), QStringLiteral("FactoryMode.txt")}) {
        const QString other = QDir(dir).filePath(name);
        if (const QFileInfo info(other); info.exists() && !info.isFile()) {
            const QString text = QStringLiteral("%1 cannot be read (%2); it is not used")
                                     .arg(QDir::toNativeSeparators(other), fileSourceProblem(other));
            problem(text);
            s.refusedFiles << QDir::toNativeSeparators(other);
        }
    }
    // On a first run the defaults are written out and returned; what is returned does not depend
    // on whether the write worked.
    if (!QFileInfo::exists(path)) {
        s.save(dir);
        return s;
    }
    // QSettings reads an unreadable file as an empty one: say so rather than go on with defaults.
    // A pipe or a device is not opened at all (the open would block).
    if (const QFileInfo info(path); !info.isFile()) {
        const QString text = QStringLiteral("%1 cannot be read (%2); using the default settings")
                                 .arg(QDir::toNativeSeparators(path), info.isDir() ? QStringLiteral("it is a folder") : fileSourceProblem(path));
        problem(text);
        s.refusedFiles << QDir::toNativeSeparators(path);
        return s;
    }
    // The probe exists just to get the error text. It is closed at the end of this if, before
    // QSettings opens the file itself.
    if (QFile probe(path); !probe.open(QIODevice::ReadOnly)) {
        problem(QStringLiteral("%1 cannot be read (%2); using the default settings").arg(QDir::toNativeSeparators(path), probe.errorString()));
        return s;
    }
    QSettings ini(path, QSettings::IniFormat);
    // The member's present value is the fallback, so a missing key keeps the default, while a key
    // that is there with an empty value does replace it.
    for (const Key& k : kTextKeys)
        s.*k.text = ini.value(QLatin1String(k.name), s.*k.text).toString();
    // A stored list replaces the default codes as a whole; the two are not merged.
    if (ini.contains(QLatin1String(kFactoryCodes)))
        s.factoryAccessCodes = ini.value(QLatin1String(kFactoryCodes)).toStringList();
    s.reconnect = ini.value(QLatin1String(kReconnect), false).toBool();
    s.canTransport = ini.value(QLatin1String(kCanSelected), false).toBool();
    // A bitrate outside kCanBitrates, or text that is no number, leaves the default standing
    // without an entry in problems.
    const int bitrate = ini.value(QLatin1String(kCanBitrate), s.canBitrate).toInt();
    if (std::find(std::begin(kCanBitrates), std::end(kCanBitrates), bitrate) != std::end(kCanBitrates))
        s.canBitrate = bitrate;
    bool daysOk = false;
    // A missing key yields the default and passes the check. "abc", "0" and "-5" are reported: the
    // retention decides which history events are deleted, so it must be at least one day.
    const int days = ini.value(QLatin1String(kHistoryRetention), s.historyRetentionDays).toInt(&daysOk);
    if (!daysOk || days < 1)
        problem(QStringLiteral("%1: history/retentionDays \"%2\" is not a number of days; using %3")
                    .arg(QDir::toNativeSeparators(path), ini.value(QLatin1String(kHistoryRetention)).toString())
                    .arg(s.historyRetentionDays));
    else
        s.historyRetentionDays = days;
    // An empty or non-numeric code would let an empty box pass the confirmation guards.
    if (!isConfirmationCode(s.confirmationCode)) {
        // A fresh object supplies the default, because the one in s has already been overwritten
        // from the file.
        const SystemSettings defaults;
        problem(QStringLiteral("%1: safety/confirmationCode \"%2\" is not a string of digits; using the default %3")
                    .arg(QDir::toNativeSeparators(path), s.confirmationCode, defaults.confirmationCode));
        s.confirmationCode = defaults.confirmationCode;
    }
    return s;
}

QString SystemSettings::folder(const QString& override, const QString& programDir, const QString& userConfigDir)
{
    if (!override.isEmpty())
        return override;
    const QDir program(programDir);
    // Existence alone decides, even for a folder or a pipe of that name; load() is what reports
    // those.
    if (QFileInfo::exists(program.filePath(QStringLiteral("bms_user.txt")))
        || QFileInfo::exists(program.filePath(QStringLiteral("FactoryMode.txt"))))
        return programDir;
    return userConfigDir;
}

bool SystemSettings::isConfirmationCode(const QString& code)
{
    // Without this test an empty code would pass, since the loop below would find nothing to
    // object to.
    if (code.isEmpty())
        return false;
    // The range is compared directly because QChar::isDigit() would also accept the decimal digits
    // of other scripts.
    for (const QChar c : code)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

bool SystemSettings::save(const QString& dir) const
{
    // QSettings reads the file before it writes it: never a pipe, a device or a folder (the read
    // of a pipe waits for a writer), and the save would put a file in its place
    const QString path = QDir(dir).filePath(fileName());
    if (const QFileInfo info(path); info.exists() && !info.isFile())
        return false;
    // Keys in an existing file that are not set below survive the save, as QSettings merges its
    // changes into the file.
    QSettings ini(path, QSettings::IniFormat);
    for (const Key& k : kTextKeys)
        ini.setValue(QLatin1String(k.name), this->*k.text);
    ini.setValue(QLatin1String(kFactoryCodes), factoryAccessCodes);
    ini.setValue(QLatin1String(kReconnect), reconnect);
    ini.setValue(QLatin1String(kCanSelected), canTransport);
    ini.setValue(QLatin1String(kCanBitrate), canBitrate);
    ini.setValue(QLatin1String(kHistoryRetention), historyRetentionDays);
    // setValue() changes only the copy in memory. The explicit sync() writes now, so that the
    // status read next covers the write as well.
    ini.sync();
    return ini.status() == QSettings::NoError;
}

} // namespace bms

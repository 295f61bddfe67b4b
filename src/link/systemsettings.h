// Settings of the system that are not the user's connection: the default server host, support
// contacts, the confirmation code and the factory access codes. They live in bmsdesk.ini in the
// settings folder, which is created with the defaults below when missing.
#pragma once

#include <QString>
#include <QStringList>

namespace bms {

struct SystemSettings {
    QString defaultHost = QStringLiteral("relay.bmsdesk.local");
    QString defaultPassword = QStringLiteral("870913");   // the installations' factory password
    QString supportWeb = QStringLiteral("www.bmsdesk.local");
    QString makerName = QStringLiteral("BmsDesk Engineering");
    QString phone = QStringLiteral("+00 000 0000 0000");
    QString email = QStringLiteral("support@bmsdesk.local");
    QString confirmationCode = QStringLiteral("123");     // typed before clearing counters etc.
    QStringList factoryAccessCodes = {QStringLiteral("2020")};
    // The BMS's factory-mode command (two data words) and the initial coordinate code of the
    // factory calibration window; they must match the BMS.
    QString factoryModeWord1 = QStringLiteral("46414354");
    QString factoryModeWord2 = QStringLiteral("4F525931");
    QString coordinateCode1 = QStringLiteral("17");
    QString coordinateCode2 = QStringLiteral("42");
    // The initial texts of the WiFi module's network name and server address boxes (its password
    // box starts empty: a password is not kept in the clear).
    QString wifiName = QStringLiteral("bmsdesk-site");
    QString wifiServer = QStringLiteral("relay.bmsdesk.local");
    // A lost network link is retried with backoff ("Reconnect when lost").
    bool reconnect = false;
    // The direct CAN adapter of the connection group ("CAN adapter" chosen, its plugin, interface
    // and bitrate). The user's connection file keeps only its own two transports.
    bool canTransport = false;
    QString canPlugin = QStringLiteral("socketcan");
    QString canInterface = QStringLiteral("can0");
    int canBitrate = 500000;
    // Events of the installation history older than this are deleted when the tool starts.
    int historyRetentionDays = 365;
    // The service team's history server (postgresql://USER@HOST:PORT/DATABASE[?libpq options]);
    // empty: none. Its password as the secret store protects it (one written in the clear is
    // protected where it stands when the tool reads it).
    QString historyServer;
    QString historyServerPassword;
    // The EMS's own factory-mode command (two data words, distinct from the BMS's).
    QString emsFactoryWord1 = QStringLiteral("454D5346");
    QString emsFactoryWord2 = QStringLiteral("4D4F4445");

    // What load() found wrong with the file (each also printed on stderr): a file that cannot be
    // read (the defaults are used), a value it replaced by its default.
    QStringList problems;
    // Of those, the paths of the settings files of the folder that are there but are no regular
    // file (a pipe, a device, a folder): none of them is opened, since opening a pipe blocks. A
    // run that ends by itself ends with 2 on them; the windows raise the error notice.
    QStringList refusedFiles;

    // Reads DIR/bmsdesk.ini; writes it with the defaults first when it does not exist.
    // Missing keys keep their defaults.
    static SystemSettings load(const QString& dir);
    // The settings folder: `override` when given; the program's folder when bms_user.txt or
    // FactoryMode.txt is already there (a portable copy); otherwise `userConfigDir` (an installed
    // program's folder is not writable).
    static QString folder(const QString& override, const QString& programDir, const QString& userConfigDir);
    bool save(const QString& dir) const;
    static QString fileName() { return QStringLiteral("bmsdesk.ini"); }
    // A confirmation code is one or more decimal digits; load() replaces any other by the default.
    static bool isConfirmationCode(const QString& code);
};

} // namespace bms

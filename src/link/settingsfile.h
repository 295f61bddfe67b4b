// The connection settings file bms_user.txt: one line, eight fields each followed by ",":
// host, port, password (protected), device number, language ("1" Chinese, "0" English),
// serial-port item index, network-mode item index, transport ("0" serial, "1" network).
#pragma once

#include "gatewaysession.h"
#include "uilanguage.h"

#include <QString>

namespace bms {

class SecretStore;

struct ConnectionSettings {
    QString host;
    QString port;
    QString password;          // in clear while in memory
    QString deviceNumber;
    UiLanguage language = UiLanguage::English;
    int serialPortIndex = 0;
    int networkModeIndex = 0;
    bool serialTransport = true;
    friend bool operator==(const ConnectionSettings&, const ConnectionSettings&) = default;
};

// The network mode by its item index in field 7 (and in the main window's box): 0 relay,
// 1 direct; an index with no item is no mode.
inline constexpr int networkModeIndex(NetworkMode mode) { return mode == NetworkMode::Direct ? 1 : mode == NetworkMode::Relay ? 0 : -1; }
inline constexpr NetworkMode networkModeOfIndex(int index)
{
    return index == 0 ? NetworkMode::Relay : index == 1 ? NetworkMode::Direct : NetworkMode::Unset;
}

struct LoadedSettings {
    ConnectionSettings settings;
    bool passwordWasClear = false;     // an earlier version's clear-text field 3
    bool passwordUnreadable = false;   // protected, but the key does not open it: box left empty
};

QString settingsFilePath(const QString& dir);   // dir + "/bms_user.txt"

// The text form. parseSettingsText leaves field 3 as stored; formatSettingsText writes
// `passwordField` as field 3.
ConnectionSettings parseSettingsText(const QString& text);
QString formatSettingsText(const ConnectionSettings& settings, const QString& passwordField);

// A missing or unreadable file reads as empty text (host empty, every other field "0").
LoadedSettings loadSettings(const QString& path, SecretStore& store);
// Writes a temporary file and renames it over the old one. The password is stored protected;
// when no key can be had field 3 is left empty. Returns false when nothing was written.
bool saveSettings(const QString& path, const ConnectionSettings& settings, SecretStore& store);

} // namespace bms

#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing BmsDesk need; does
# nothing when they are all there. Uses sudo when not run as root.
set -euo pipefail

PACKAGES="build-essential cmake ninja-build pkg-config qt6-base-dev libqt6opengl6-dev
qt6-serialport-dev qt6-serialbus-dev qt6-charts-dev qt6-tools-dev qt6-l10n-tools qtkeychain-qt6-dev libsecret-1-0
libsodium-dev dbus gnome-keyring xvfb xauth fonts-noto-cjk fonts-dejavu-core poppler-utils
dpkg-dev file appstream help2man qt6-svg-dev desktop-file-utils lintian libqt6sql6-sqlite
can-utils python3-can postgresql libqt6sql6-psql python3-jsonschema"

missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "Installing:$missing"
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 update -qq
# shellcheck disable=SC2086
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
  --no-install-recommends $missing

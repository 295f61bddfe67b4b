#!/usr/bin/env bash
# Checks the Debian package in BUILD_DIR (default build/): unpacks it into a temporary root and
# runs both programs from there, and validates its desktop entry, metainfo and man pages.
set -euo pipefail
build="${1:-build}"
deb=$(ls -t "$build"/bmsdesk_*_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || { echo "check-package: no package in $build (cmake --build $build --target package)"; exit 1; }
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
fail() { echo "check-package: $*"; exit 1; }

version=$(dpkg-deb -f "$deb" Version)
out=$("$root/usr/bin/bmsdesk" --version) || fail "bmsdesk --version failed"
[ "$out" = "bmsdesk $version" ] || fail "bmsdesk --version says '$out', the package is $version"
"$root/usr/bin/bmsdesk-sim" --help | grep -q -- "--can" || fail "bmsdesk-sim --help failed"
dpkg-deb -f "$deb" Depends | grep -q "libqt6core6" || fail "no computed library dependencies"

for f in usr/share/applications/local.bmsdesk.BmsDesk.desktop usr/share/metainfo/local.bmsdesk.BmsDesk.metainfo.xml \
         usr/share/icons/hicolor/scalable/apps/bmsdesk.svg usr/share/icons/hicolor/48x48/apps/bmsdesk.png \
         usr/share/icons/hicolor/256x256/apps/bmsdesk.png usr/share/man/man1/bmsdesk.1 usr/share/man/man1/bmsdesk-sim.1; do
  [ -s "$root/$f" ] || fail "missing $f"
done
grep -q "simulated installation" "$root/usr/share/man/man1/bmsdesk.1" || fail "the man page does not describe the options"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$root/usr/share/applications/local.bmsdesk.BmsDesk.desktop"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net --explain "$root/usr/share/metainfo/local.bmsdesk.BmsDesk.metainfo.xml" >/dev/null \
    || fail "appstreamcli does not accept the metainfo"
fi
echo "check-package: $(basename "$deb") unpacks, runs and validates"

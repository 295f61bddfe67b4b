#!/usr/bin/env bash
# Checks the Debian package in BUILD_DIR (default build/): lintian accepts it (any error fails,
# warnings are listed), it unpacks into a temporary root and both programs run from there, and
# its desktop entry, metainfo, man pages, changelog and copyright file are in order.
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
         usr/share/icons/hicolor/256x256/apps/bmsdesk.png usr/share/man/man1/bmsdesk.1.gz usr/share/man/man1/bmsdesk-sim.1.gz \
         usr/share/doc/bmsdesk/copyright usr/share/doc/bmsdesk/changelog.gz; do
  [ -s "$root/$f" ] || fail "missing $f"
done
man1="$root/usr/share/man/man1"
zgrep -q "simulated installation" "$man1/bmsdesk.1.gz" || fail "the man page does not describe the options"
for section in "bmsdesk FILES" "bmsdesk EXAMPLES" "bmsdesk SEE ALSO" "bmsdesk-sim EXAMPLES" "bmsdesk-sim SEE ALSO"; do
  page=${section%% *}
  zgrep -q "^\.SH \"\?${section#* }\"\?\$" "$man1/$page.1.gz" || fail "$page(1) has no ${section#* } section"
done
for text in bms_user.txt bmsdesk.ini settings.key; do
  zgrep -q "$text" "$man1/bmsdesk.1.gz" || fail "bmsdesk(1) does not name $text"
done
gzip -dc "$root/usr/share/doc/bmsdesk/changelog.gz" >"$root/changelog"
logged=$(dpkg-parsechangelog -l "$root/changelog" -S Version)
[ "$logged" = "$version" ] || fail "the changelog's last entry is $logged, the package is $version"

# lintian: the tags it gives go to the output; any error fails.
if ! command -v lintian >/dev/null; then
  fail "lintian is not installed (tools/install-deps.sh)"
fi
status=0
report=$(lintian "$deb" 2>&1) || status=$?
tags=$(grep -E '^[EW]: ' <<<"$report" || true)
[ -z "$tags" ] || printf '%s\n' "$tags"
if grep -q '^E: ' <<<"$tags"; then
  fail "lintian finds errors in $(basename "$deb")"
fi
[ "$status" -eq 0 ] || fail "lintian failed ($status): $report"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$root/usr/share/applications/local.bmsdesk.BmsDesk.desktop"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net --explain "$root/usr/share/metainfo/local.bmsdesk.BmsDesk.metainfo.xml" >/dev/null \
    || fail "appstreamcli does not accept the metainfo"
fi
echo "check-package: $(basename "$deb") passes lintian, unpacks, runs and validates"

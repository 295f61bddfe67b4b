#!/bin/sh
# Runs a test inside a private D-Bus session with an unlocked gnome-keyring secret service.
# The private HOME of the test may not exist yet in a fresh build tree.
mkdir -p "$HOME/.cache" "${XDG_DATA_HOME:-$HOME/.local/share}" || exit 1
exec dbus-run-session -- sh -c '
  printf "bmsdesk-test" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || exit 1
  BMSDESK_EXPECT_KEYRING=1 exec "$@"' sh "$@"

#!/usr/bin/env bash
# Builds bmsdesk when needed and starts it against the simulated installation on 127.0.0.1.
# Extra arguments go to bmsdesk (e.g. ./demo.sh --open console --language zh).
# The windows need a desktop session; without one the demo runs on a virtual X display
# (xvfb-run), where only --screenshot and --report show what it did.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh
if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build build -j"$(nproc)" --target bmsdesk

run=(build/bin/bmsdesk --demo "$@")
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  if command -v xvfb-run >/dev/null; then
    echo "demo.sh: there is no display (DISPLAY and WAYLAND_DISPLAY are not set), so the demo runs on a"
    echo "  virtual X display (xvfb-run) and no window appears; stop it with Ctrl+C. To see it, run"
    echo "  ./demo.sh in a desktop session (or over ssh -X). Without one, let it write what it shows:"
    echo "  ./demo.sh --open bms --screenshot demo.png   or   ./demo.sh --open bms --report demo.html"
    exec xvfb-run -a "${run[@]}"
  fi
  echo "demo.sh: there is no display (DISPLAY and WAYLAND_DISPLAY are not set). The demo's windows need a"
  echo "  desktop session: run ./demo.sh from a terminal on the desktop, or over ssh -X."
  exit 1
fi
exec "${run[@]}"

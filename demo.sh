#!/usr/bin/env bash
# Builds bmsdesk when needed and starts it against the simulated installation on 127.0.0.1.
# Extra arguments go to bmsdesk (e.g. ./demo.sh --open console --language zh).
# Packages: run ./test.sh once first on a fresh machine (it installs what the build needs).
set -euo pipefail
cd "$(dirname "$0")"
if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build build -j"$(nproc)" --target bmsdesk
exec build/bin/bmsdesk --demo "$@"

#!/usr/bin/env bash
# Builds bmsdesk when needed and starts it against the simulated installation on 127.0.0.1.
# Extra arguments go to bmsdesk (e.g. ./demo.sh --open console --language zh).
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh
if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build build -j"$(nproc)" --target bmsdesk
exec build/bin/bmsdesk --demo "$@"

#!/usr/bin/env bash
# Installs what the build needs (Debian 12), configures, builds into build/, runs every test and
# builds and checks the Debian package.
#   ./test.sh --sanitize   the same suite in a separate AddressSanitizer + UndefinedBehaviorSanitizer
#                          tree (build-asan/); any report fails the test that caused it.
# Further arguments go to ctest (e.g. -R tst_link).
set -euo pipefail
cd "$(dirname "$0")"

tools/install-deps.sh

dir=build
extra=()
if [ "${1:-}" = "--sanitize" ]; then
  shift
  dir=build-asan
  extra=(-DBMSDESK_SANITIZE=ON)
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
  export LSAN_OPTIONS="suppressions=$PWD/tools/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
fi

cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${extra[@]}"
cmake --build "$dir" -j"$(nproc)"
(cd "$dir" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)" "$@")
# The Debian package: built, unpacked into a temporary root, run from there.
if [ "$dir" = build ]; then
  cmake --build "$dir" --target package >/dev/null
  tools/check-package.sh "$dir"
fi

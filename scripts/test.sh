#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
#   scripts/test.sh             the normal build, in build/ (or $TARVEL_BUILD_DIR)
#   scripts/test.sh --sanitize  a Debug build under AddressSanitizer and UndefinedBehaviorSanitizer,
#                               in build-sanitize/ (or $TARVEL_SANITIZE_BUILD_DIR); any report fails
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
if [ "${1:-}" = "--sanitize" ]; then
  build="${TARVEL_SANITIZE_BUILD_DIR:-$here/build-sanitize}"
  TARVEL_BUILD_DIR="$build" bash "$here/scripts/build.sh" -DCMAKE_BUILD_TYPE=Debug -DTARVEL_SANITIZE=ON
  export ASAN_OPTIONS="detect_leaks=1:${ASAN_OPTIONS:-}"
  export UBSAN_OPTIONS="print_stacktrace=1:${UBSAN_OPTIONS:-}"
else
  build="${TARVEL_BUILD_DIR:-$here/build}"
  bash "$here/scripts/build.sh"
fi
cd "$build"
ctest --output-on-failure -j "${TARVEL_JOBS:-$(nproc)}" --timeout 600

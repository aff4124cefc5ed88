#!/usr/bin/env bash
# Configures and builds into build/ (or $TARVEL_BUILD_DIR); $TARVEL_JOBS caps the parallel jobs.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${TARVEL_BUILD_DIR:-$here/build}"
bash "$here/scripts/deps.sh"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
ninja -C "$build" ${TARVEL_JOBS:+-j "$TARVEL_JOBS"}

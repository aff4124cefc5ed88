#!/usr/bin/env bash
# Installs what is missing, builds, and runs the app against the embedded dev back end.
# Any flags are passed on to `tarvel` (see `tarvel --help`).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${TARVEL_BUILD_DIR:-$here/build}"
bash "$here/scripts/build.sh"
exec "$build/tarvel" "$@"

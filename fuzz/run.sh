#!/usr/bin/env bash
# Builds every fuzz target (fuzz/fuzz_NAME.cpp) with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer and runs each for SECONDS (default 60) from seeds made by fuzz_seeds.
# Exits non-zero when any target finds a crash, a hang or a leak; the input that did it is kept
# under build-fuzz/artifacts/NAME/.
set -euo pipefail

seconds="${1:-60}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TARVEL_FUZZ_BUILD:-$root/build-fuzz}"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja \
  -DTARVEL_FUZZ=ON -DTARVEL_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

names=()
for source in "$root"/fuzz/fuzz_*.cpp; do
  name="$(basename "$source" .cpp)"
  names+=("${name#fuzz_}")
done
ninja -C "$build" fuzz_seeds "${names[@]/#/fuzz_}"

rm -rf "$build/seeds"
"$build/fuzz/fuzz_seeds" "$build/seeds"

status=0
for name in "${names[@]}"; do
  corpus="$build/corpus/$name"
  artifacts="$build/artifacts/$name"
  mkdir -p "$corpus" "$artifacts" "$build/seeds/$name"
  options=(-max_total_time="$seconds" -timeout=10 -print_final_stats=1 -artifact_prefix="$artifacts/")
  [[ -f "$root/fuzz/$name.dict" ]] && options+=(-dict="$root/fuzz/$name.dict")
  echo "== fuzz_$name for ${seconds}s"
  if ! "$build/fuzz/fuzz_$name" "${options[@]}" "$corpus" "$build/seeds/$name"; then
    echo "== fuzz_$name found a fault; inputs in $artifacts" >&2
    status=1
  fi
done
exit "$status"

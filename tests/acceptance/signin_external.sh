#!/usr/bin/env bash
# The app signs in against tarvel-devserver running as its own process.
set -euo pipefail
bin="$1"
work="$(mktemp -d)"
# Ends those of the given children that still run. A child that ended was reaped by the shell,
# and its id soon goes to another process (ids come round within seconds on a busy machine): a
# kill by that id would end a stranger, such as a test running alongside.
end_running() {
  local running=" $(jobs -pr | tr '\n' ' ') "
  for pid in "$@"; do
    if [[ -n "$pid" && "$running" == *" $pid "* ]]; then kill "$pid" 2>/dev/null || true; fi
  done
}
server=""
trap 'end_running "$server"; rm -rf "$work"' EXIT
"$bin/tarvel-devserver" --port 0 --auto-approve 3 >"$work/server.out" 2>&1 &
server=$!
url=""
for _ in $(seq 1 100); do
  url="$(grep -o 'http://127\.0\.0\.1:[0-9]*' "$work/server.out" | head -n 1 || true)"
  [ -n "$url" ] && break
  sleep 0.1
done
[ -n "$url" ] || { echo "dev back end did not start"; cat "$work/server.out"; exit 1; }
"$bin/tarvel" --headless --backend-host "$url" --clock sim --run-for 40 --data-dir "$work/data" --log "$work/log1.txt" 2>/dev/null
grep -q "\[Tarvel Login\] Enter XRPlayground — device approved" "$work/log1.txt"
printf 'wait-scene XRPlayground 10\nquit\n' | "$bin/tarvel" --headless --backend-host "$url" --clock sim --data-dir "$work/data" --script - --log "$work/log2.txt" 2>/dev/null
grep -q "\[Tarvel Login\] Already signed in as " "$work/log2.txt"
echo "external back end: signed in, then entered the lobby at once"

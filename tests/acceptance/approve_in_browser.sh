#!/usr/bin/env bash
# A person approves the headset's code on the dev back end's approval page (in headless
# Chromium) while the headset run waits in the reception; the run then reaches the lobby.
set -euo pipefail
bin="$1"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
server=""
app=""
# Ends those of the given children that still run. A child that ended was reaped by the shell,
# and its id soon goes to another process (ids come round within seconds on a busy machine): a
# kill by that id would end a stranger, such as a test running alongside.
end_running() {
  local running=" $(jobs -pr | tr '\n' ' ') "
  for pid in "$@"; do
    if [[ -n "$pid" && "$running" == *" $pid "* ]]; then kill "$pid" 2>/dev/null || true; fi
  done
}
trap 'end_running "$app" "$server"; wait 2>/dev/null || true; rm -rf "$work"' EXIT
"$bin/tarvel-devserver" --port 0 --auto-approve 0 >"$work/server.out" 2>&1 &
server=$!
url=""
for _ in $(seq 1 100); do
  url="$(grep -o 'http://127\.0\.0\.1:[0-9]*' "$work/server.out" | head -n 1 || true)"
  [ -n "$url" ] && break
  sleep 0.1
done
[ -n "$url" ] || { echo "dev back end did not start"; cat "$work/server.out"; exit 1; }

printf 'wait-scene XRPlayground 120\nquit\n' >"$work/script.txt"
"$bin/tarvel" --headless --backend-host "$url" --data-dir "$work/data" --script "$work/script.txt" \
  --log "$work/log.txt" >/dev/null 2>&1 &
app=$!
code=""
for _ in $(seq 1 600); do
  code="$(sed -n 's/.*\[Tarvel Login\] YOUR CODE \([A-Z0-9]*\) .*/\1/p' "$work/log.txt" 2>/dev/null | head -n 1 || true)"
  [ -n "$code" ] && break
  kill -0 "$app" 2>/dev/null || { echo "the headset run ended early"; tail -n 20 "$work/log.txt"; exit 1; }
  sleep 0.1
done
[ -n "$code" ] || { echo "no code on the board"; tail -n 20 "$work/log.txt"; exit 1; }
echo "the board shows $code"

python3 "$here/approve_page.py" "$url/xr/device" "$code"
status=0
wait "$app" || status=$?
app=""
[ "$status" -eq 0 ] || { echo "the headset run did not reach the lobby (exit $status)"; tail -n 20 "$work/log.txt"; exit 1; }
grep -q "\[Tarvel Login\] Enter XRPlayground — device approved" "$work/log.txt"
grep -q "user code $code approved" "$work/server.out"
echo "approved in the browser; the headset entered XRPlayground"

# Helpers of the acceptance tests: a dev back end of its own, files to wait for, dump readers.
# Sourced with `bin` (the build folder) set; every process started here is ended by its id.
set -euo pipefail
work="$(mktemp -d)"
pids=()
# Ends those of the given children that still run. A child that ended was reaped by the shell,
# and its id soon goes to another process (ids come round within seconds on a busy machine): a
# kill by that id would end a stranger, such as a test running alongside.
end_running() {
  local running=" $(jobs -pr | tr '\n' ' ') "
  for pid in "$@"; do
    if [[ -n "$pid" && "$running" == *" $pid "* ]]; then kill "$pid" 2>/dev/null || true; fi
  done
}
cleanup() {
  end_running "${pids[@]}"
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  for f in "$work"/*.log "$work"/server.out; do
    [ -f "$f" ] && { echo "--- $f"; tail -n 40 "$f"; }
  done
  exit 1
}

# Starts tarvel-devserver with a journal; sets `url`.
start_devserver() {
  "$bin/tarvel-devserver" --port 0 --auto-approve 2 --journal "$work/journal.txt" >"$work/server.out" 2>&1 &
  pids+=($!)
  url=""
  for _ in $(seq 1 100); do
    url="$(grep -o 'http://127\.0\.0\.1:[0-9]*' "$work/server.out" | head -n 1 || true)"
    [ -n "$url" ] && break
    sleep 0.1
  done
  [ -n "$url" ] || fail "dev back end did not start"
}

wait_for_file() {  # FILE SECONDS
  for _ in $(seq 1 $(( $2 * 10 ))); do
    [ -s "$1" ] && return 0
    sleep 0.1
  done
  fail "no $1 after $2 s"
}

# Evaluates a Python expression over the dump `d` (JSON) and prints it.
dump_get() {  # FILE EXPRESSION
  python3 -c "import json,sys; d=json.load(open(sys.argv[1])); print($2)" "$1"
}

# Fails unless the Python condition over the dump `d` holds.
dump_check() {  # FILE CONDITION WHAT
  python3 -c "import json,sys; d=json.load(open(sys.argv[1])); sys.exit(0 if ($2) else 1)" "$1" || {
    echo "dump $1:"; python3 -c "import json,sys; d=json.load(open(sys.argv[1])); print(json.dumps({k: d[k] for k in ('scene','network','bridge','players')}, indent=1))" "$1"
    fail "$3"
  }
}

free_udp_port() {
  python3 -c "import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(('127.0.0.1', 0)); print(s.getsockname()[1])"
}

# A second of a 300 Hz tone that swells three times: speech enough for the voice meter.
make_speech() {  # FILE
  python3 - "$1" <<'PY'
import math, struct, sys, wave
w = wave.open(sys.argv[1], "wb")
w.setnchannels(1); w.setsampwidth(2); w.setframerate(16000)
w.writeframes(b"".join(struct.pack("<h", int(9000 * math.sin(2 * math.pi * 300 * i / 16000) * (0.6 + 0.4 * math.sin(2 * math.pi * 3 * i / 16000)))) for i in range(16000)))
w.close()
PY
}

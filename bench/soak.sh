#!/usr/bin/env bash
# The soak: 8 tarvel processes in one framework session for SECONDS of wall time (default 600)
# with 10 % loss and 100 ms ± 20 ms latency on every UDP link. Each process keeps moving its
# networked head; then the faults stop, every process takes a last pose, and each process's dump
# must show all 8 players with the names, colours and last poses their owners gave them. Prints
# each process's resident memory after joining and at the end of the faulted time.
#   bench/soak.sh [SECONDS] [BUILD_DIR]
set -euo pipefail
seconds="${1:-600}"
here="$(cd "$(dirname "$0")/.." && pwd)"
bin="${2:-$here/build}"
count=8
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
  [ -n "${SOAK_KEEP:-}" ] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT
files() { find "$work" -maxdepth 1 -name "$1" | wc -l; }
rss() { awk '/VmRSS/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }

"$bin/tarvel-devserver" --port 0 >"$work/server.out" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do
  url="$(grep -o 'http://127\.0\.0\.1:[0-9]*' "$work/server.out" | head -n 1 || true)"
  [ -n "${url:-}" ] && break
  sleep 0.1
done

# Scripts: join, move the head twice a second while the faults last, then a last pose and dumps.
python3 - "$work" "$count" "$seconds" <<'PY'
import sys, math
work, count, seconds = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
for k in range(1, count + 1):
    lines = ["wait-scene XRPlayground 30", "wait-log toast: Microphone Permissions Granted 30",
             "net local Soak%d %.2f %.2f %.2f" % (k, (k * 37 % 100) / 100, (k * 59 % 100) / 100, (k * 83 % 100) / 100)]
    if k == 1:
        lines += ["net create Soak", "wait-log toast: <b>Status:</b> Connected 30", "dump %s/code.json" % work]
    else:
        lines += ["wait 3", "net join-code @CODE@", "wait-log toast: <b>Status:</b> Connected 60"]
    lines += ["wait-log toast: <b>Soak%d</b> joined 120" % (count if k != count else count - 1), "wait 2",
              "dump %s/start-%d.json" % (work, k)]
    steps = int(seconds * 2)
    for i in range(steps):
        t = i / 2.0
        lines.append("head %.3f 1.6 %.3f" % (k + math.sin(t + k), math.cos(t * 0.7 + k)))
        lines.append("wait 0.5")
    lines += ["dump %s/end-faulted-%d.json" % (work, k), "net faults off",
              "head %d 1.7 %d" % (k, -k), "wait 15", "dump %s/final-%d.json" % (work, k), "wait 20", "quit"]
    open("%s/soak-%d.txt" % (work, k), "w").write("\n".join(lines) + "\n")
PY

start() {  # K
  "$bin/tarvel" --headless --backend-host "$url" --first-scene XRPlayground --data-dir "$work/p$1" --log "$work/p$1.log" \
    --net-faults "loss=0.1,latency=100,jitter=20,seed=$1" --script "$work/soak-$1.txt" --run-for $((${seconds%.*} + 300)) \
    2>/dev/null &
  pids+=($!)
  eval "pid_$1=$!"
}
start 1
for _ in $(seq 1 300); do [ -s "$work/code.json" ] && break; sleep 0.1; done
code="$(python3 -c "import json; print(json.load(open('$work/code.json'))['network']['room_code'])")"
for k in $(seq 2 $count); do
  sed -i "s/@CODE@/$code/" "$work/soak-$k.txt"
  start "$k"
done
for _ in $(seq 1 1200); do
  [ "$(files 'start-*.json')" -eq "$count" ] && break
  sleep 0.1
done
[ "$(files 'start-*.json')" -eq "$count" ] || { echo "not every process joined"; tail -n 20 "$work"/p*.log; exit 1; }
declare -A rss_start
for k in $(seq 1 $count); do eval "rss_start[$k]=\$(rss \$pid_$k)"; done
echo "soak: $count processes in session $code, faults on for ${seconds} s"
for _ in $(seq 1 $(( (${seconds%.*} + 60) * 10 ))); do
  [ "$(files 'end-faulted-*.json')" -eq "$count" ] && break
  sleep 0.1
done
declare -A rss_end
for k in $(seq 1 $count); do eval "rss_end[$k]=\$(rss \$pid_$k)"; done
status=0
for k in $(seq 1 $count); do
  eval "pid=\$pid_$k"
  wait "$pid" || { echo "process $k ended with an error"; status=1; }
done

python3 - "$work" "$count" <<'PY' || status=1
import json, sys
work, count = sys.argv[1], int(sys.argv[2])
dumps = [json.load(open("%s/final-%d.json" % (work, k))) for k in range(1, count + 1)]
# What each owner shows of itself is the truth the others must show.
truth = {}
for d in dumps:
    me = [p for p in d["players"] if p["local"]][0]
    truth[me["name"]] = (me["color"], me["head"])
bad = 0
for k, d in enumerate(dumps, 1):
    seen = {p["name"]: (p["color"], p["head"]) for p in d["players"]}
    if sorted(seen) != sorted(truth):
        print("process %d sees %s" % (k, sorted(seen))); bad += 1; continue
    for name, (color, head) in truth.items():
        c, h = seen[name]
        if c != color or max(abs(a - b) for a, b in zip(h, head)) > 1e-4:
            print("process %d sees %s at %s %s, its owner at %s %s" % (k, name, h, c, head, color)); bad += 1
print("converged: %d of %d processes show all %d players with their names, colours and last poses" % (count - min(bad, count), count, count))
sys.exit(1 if bad else 0)
PY
printf "%-8s %14s %14s\n" process "RSS start kB" "RSS end kB"
for k in $(seq 1 $count); do printf "%-8s %14s %14s\n" "$k" "${rss_start[$k]}" "${rss_end[$k]}"; done
grep -h "Error\|error:" "$work"/p*.log | grep -v "^I " | head -n 5 || true
exit $status

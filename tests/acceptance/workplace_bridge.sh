#!/usr/bin/env bash
# A workplace through the session bridge between two tarvel processes: one hosts (the web API
# mints the code, the session service makes the multiplayer session, the relay code is
# published), the other joins with the code the first shows; both meet, and the dev back end's
# journal holds their requests in the order the HOST and JOIN roads make them.
bin="$1"
source "$(dirname "$0")/common.sh"
start_devserver

# Both sign in first by device code (the simulated clock runs the intro and the polls quickly).
for who in a b; do
  "$bin/tarvel" --headless --backend-host "$url" --clock sim --run-for 40 --data-dir "$work/$who" --log "$work/$who-signin.log" 2>/dev/null
  grep -q "Enter XRPlayground" "$work/$who-signin.log" || fail "$who did not sign in"
done
: >"$work/journal.txt"

cat >"$work/a.txt" <<S
wait-scene XRPlayground 20
wait 1
bridge host
wait-log [Tarvel Session] Hosting workplace 60
dump $work/a1.json
wait-log toast: <b>Dev Learner</b> joined 60
wait 2
dump $work/a2.json
wait-log toast: <b>Dev Learner</b> left 60
wait 1
dump $work/a3.json
quit
S
"$bin/tarvel" --headless --backend-host "$url" --data-dir "$work/a" --log "$work/a.log" --script "$work/a.txt" --run-for 110 2>/dev/null &
a=$!
pids+=($a)
wait_for_file "$work/a1.json" 60
code="$(dump_get "$work/a1.json" "d['bridge']['code']")"
grep -q "\[Tarvel Session\] Hosting workplace $code. Share this code." "$work/a.log" || fail "the host's bridge status"
dump_check "$work/a1.json" "d['bridge']['held'] and d['bridge']['host']" "the host holds no workplace"

cat >"$work/b.txt" <<S
wait-scene XRPlayground 20
wait 1
bridge join $code
wait-log [Tarvel Session] Joined workplace 60
wait-log toast: <b>Dev Learner</b> joined 30
wait 2
dump $work/b1.json
wait 6
bridge leave
wait-log Disconnected from Game. 20
quit
S
"$bin/tarvel" --headless --backend-host "$url" --data-dir "$work/b" --log "$work/b.log" --script "$work/b.txt" --run-for 80 2>/dev/null ||
  fail "the joiner's script failed"
wait "$a" || fail "the host's script failed"

grep -q "\[Tarvel Session\] Joined workplace $code. Presence connected." "$work/b.log" || fail "the joiner's bridge status"
dump_check "$work/b1.json" "d['bridge']['code'] == '$code' and d['bridge']['held'] and not d['bridge']['host']" "the joiner holds no workplace"
other='[p for p in d["players"] if not p["local"]]'
for f in a2 b1; do
  dump_check "$work/$f.json" "len(d['players']) == 2 and $other[0]['name'] == 'Dev Learner'" "$f: the other learner is not there"
  # The workplace road leaves the framework's own connected flag alone.
  dump_check "$work/$f.json" "d['network']['state'] == 4 and not d['network']['connected']" "$f: connection state"
done
dump_check "$work/a3.json" "len(d['players']) == 1" "the host still shows the joiner"

python3 - "$work/journal.txt" <<'PY' || fail "journal order"
import re, sys
lines = [l.strip() for l in open(sys.argv[1])]
def after(pattern, start):
    for i in range(start, len(lines)):
        if re.fullmatch(pattern, lines[i]):
            return i + 1
    sys.exit("missing after line %d: %s\n%s" % (start, pattern, "\n".join(lines)))
at = 0
# HOST: the API session, the multiplayer session, the published relay code, the host's own join.
for p in [r"POST /xr/api/v1/xr/sessions", r"POST /mp/v1/sessions", r"POST /xr/api/v1/xr/sessions/[^/]+/netcode",
          r"POST /xr/api/v1/xr/sessions/join",
          # JOIN: the API join, the multiplayer join by the published code, the refreshing API join.
          r"POST /xr/api/v1/xr/sessions/join", r"POST /mp/v1/sessions/join-by-code", r"POST /xr/api/v1/xr/sessions/join",
          # LEAVE: the joiner leaves the multiplayer session.
          r"POST /mp/v1/sessions/[^/]+/leave"]:
    at = after(p, at)
PY
echo "workplace through the session bridge across processes: hosted, joined with the shown code, met, left"

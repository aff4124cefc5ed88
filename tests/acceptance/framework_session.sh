#!/usr/bin/env bash
# Two tarvel processes meet in a framework session through the dev back end's session service and
# relay: one creates, the other joins by code; names, colours, toasts and voice cross between them,
# and the leave of one reaches the other.
bin="$1"
source "$(dirname "$0")/common.sh"
start_devserver
make_speech "$work/speech.wav"

cat >"$work/a.txt" <<'S'
wait-scene XRPlayground 20
wait-log toast: Microphone Permissions Granted 20
net local Ann 1 0 0
net create Room1
wait-log toast: <b>Status:</b> Connected 20
wait-log toast: Joined Voice Chat 20
dump @WORK@/a1.json
wait-log toast: <b>Bob</b> joined 60
wait 4
dump @WORK@/a2.json
wait-log toast: <b>Bob</b> left 60
wait 1
dump @WORK@/a3.json
quit
S
sed -i "s|@WORK@|$work|g" "$work/a.txt"
"$bin/tarvel" --headless --backend-host "$url" --first-scene XRPlayground --data-dir "$work/a" --log "$work/a.log" \
  --script "$work/a.txt" --run-for 110 --mic "$work/speech.wav" 2>/dev/null &
a=$!
pids+=($a)
wait_for_file "$work/a1.json" 40
code="$(dump_get "$work/a1.json" "d['network']['room_code']")"
[ ${#code} -eq 6 ] || fail "no room code in the creator's dump"

cat >"$work/b.txt" <<S
wait-scene XRPlayground 20
wait-log toast: Microphone Permissions Granted 20
net local Bob 0 0 1
net join-code $code
wait-log toast: <b>Ann</b> joined 30
wait-log toast: Joined Voice Chat 20
wait 4
dump $work/b1.json
wait 1
dump $work/b2.json
wait 1
dump $work/b3.json
wait 4
quit
S
"$bin/tarvel" --headless --backend-host "$url" --first-scene XRPlayground --data-dir "$work/b" --log "$work/b.log" \
  --script "$work/b.txt" --run-for 80 2>/dev/null || fail "the joiner's script failed"
wait "$a" || fail "the creator's script failed"

other='[p for p in d["players"] if not p["local"]]'
for f in a2 b1; do
  dump_check "$work/$f.json" "len(d['players']) == 2 and d['network']['room_code'] == '$code'" "$f: not two players in room $code"
done
dump_check "$work/a2.json" "$other[0]['name'] == 'Bob' and $other[0]['color'] == [0.0, 0.0, 1.0, 1.0]" "the creator sees the joiner's name or colour wrong"
dump_check "$work/b1.json" "$other[0]['name'] == 'Ann' and $other[0]['color'] == [1.0, 0.0, 0.0, 1.0]" "the joiner sees the creator's name or colour wrong"
# The creator speaks through --mic; the joiner hears it on the creator's player, not the other way.
# The level swells and falls with the speech: one of three dumps a second apart meets it loud.
python3 -c "import json,sys; sys.exit(0 if max([p['voice_amplitude'] for f in sys.argv[1:] for p in json.load(open(f))['players'] if not p['local']] or [0]) > 0.05 else 1)" \
  "$work/b1.json" "$work/b2.json" "$work/b3.json" || fail "the joiner does not hear the creator"
dump_check "$work/a2.json" "$other[0]['voice_amplitude'] < 0.02" "the creator hears a silent joiner"
for log in a b; do
  grep -q "toast: <b>Status:</b> Connected" "$work/$log.log" || fail "$log: no Connected toast"
done
grep -q "toast: <b>Bob</b> joined" "$work/a.log" || fail "no join toast on the creator"
grep -q "toast: <b>Ann</b> joined" "$work/b.log" || fail "no join toast on the joiner"
grep -q "toast: <b>Bob</b> left" "$work/a.log" || fail "no leave toast"
dump_check "$work/a3.json" "len(d['players']) == 1 and d['players'][0]['local']" "the creator still shows the joiner"
grep -q "POST /mp/v1/sessions/join-by-code" "$work/journal.txt" || fail "the join did not go through the session service"
echo "framework session across processes: met, heard, left"

#!/usr/bin/env bash
# Media-room voice and the headset cast between two tarvel processes: a cast opens by itself in
# the lobby (its own media room, poses every 0.4 s, the headset picture on the monitor page);
# hosting and joining a workplace moves both voices into the workplace's media room, where each
# hears the other's microphone file in its mix while the framework voice chat is off; CAST stops
# and restarts the cast; leaving disconnects the voice.
bin="$1"
source "$(dirname "$0")/common.sh"
start_devserver

tone() {  # FILE HZ: two seconds of a steady tone
  python3 - "$1" "$2" <<'PY'
import math, struct, sys, wave
w = wave.open(sys.argv[1], "wb"); hz = float(sys.argv[2])
w.setnchannels(1); w.setsampwidth(2); w.setframerate(48000)
w.writeframes(b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * hz * i / 48000))) for i in range(96000)))
w.close()
PY
}
tone "$work/a.wav" 440
tone "$work/b.wav" 1200

for who in a b; do
  "$bin/tarvel" --headless --backend-host "$url" --clock sim --run-for 40 --data-dir "$work/$who" --log "$work/$who-signin.log" 2>/dev/null
  grep -q "Enter XRPlayground" "$work/$who-signin.log" || fail "$who did not sign in"
done

cat >"$work/a.txt" <<S
wait-scene XRPlayground 20
wait-log [Tarvel Cast] Headset video live · monitor 30
wait 3
dump $work/a0.json
click CAST_BUTTON
wait-log [Tarvel Cast] Cast ended — tap Cast to start again 20
wait 1
dump $work/a-stopped.json
click CAST_BUTTON
wait-log [Tarvel Cast] Casting live · open 20
wait 1
bridge host
wait-log [Tarvel Session] Hosting workplace 60
dump $work/a1.json
wait-log toast: <b>Dev Learner</b> joined 60
wait 6
dump $work/a2.json
wait-log toast: <b>Dev Learner</b> left 60
wait 1
bridge leave
wait-log [Tarvel LiveKit] Voice disconnected 20
wait 1
dump $work/a3.json
quit
S
"$bin/tarvel" --headless --backend-host "$url" --data-dir "$work/a" --log "$work/a.log" --script "$work/a.txt" \
  --run-for 150 --mic "$work/a.wav" --audio-out "$work/a-out.wav" 2>/dev/null &
a=$!
pids+=($a)
wait_for_file "$work/a1.json" 100
code="$(dump_get "$work/a1.json" "d['bridge']['code']")"

cat >"$work/b.txt" <<S
wait-scene XRPlayground 20
wait 1
bridge join $code
wait-log [Tarvel Session] Joined workplace 60
wait-log [Tarvel LiveKit] Voice live in tq-$code 30
wait 6
dump $work/b1.json
bridge leave
wait-log [Tarvel LiveKit] Voice disconnected 20
dump $work/b2.json
quit
S
"$bin/tarvel" --headless --backend-host "$url" --data-dir "$work/b" --log "$work/b.log" --script "$work/b.txt" \
  --run-for 100 --mic "$work/b.wav" --audio-out "$work/b-out.wav" 2>/dev/null || fail "the joiner's script failed"
wait "$a" || fail "the host's script failed"
echo "ok"

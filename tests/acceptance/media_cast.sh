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
tone "$work/a.wav" 1700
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
wait 8
click TQ_LobbyOverlay/Panel/PageModes/CastBtn
wait-log [Tarvel Cast] Cast ended — tap Cast to start again 20
wait 1
dump $work/a-stopped.json
click TQ_LobbyOverlay/Panel/PageModes/CastBtn
wait-log [Tarvel Cast] Casting live · open 20
wait 1
bridge host
wait-log [Tarvel Session] Hosting workplace 60
wait-log [Tarvel LiveKit] Voice live in tq- 30
dump $work/a1.json
wait-log toast: <b>Dev Learner</b> joined 60
wait 6
dump $work/a2.json
wait-log toast: <b>Dev Learner</b> left 60
wait 1
bridge leave
wait-log [Tarvel LiveKit] Voice disconnected 20
wait 2
dump $work/a3.json
quit
S
"$bin/tarvel" --headless --backend-host "$url" --data-dir "$work/a" --log "$work/a.log" --script "$work/a.txt" \
  --run-for 150 --mic "$work/a.wav" --audio-out "$work/a-out.wav" 2>/dev/null &
a=$!
pids+=($a)
# While the lobby cast runs: its poses keep arriving and the monitor page shows its picture.
wait_for_file "$work/a0.json" 60
cast="$(dump_get "$work/a0.json" "d['media']['cast']['id']")"
dump_check "$work/a0.json" "d['media']['cast']['casting'] and d['media']['voice']['video'] and d['media']['voice']['room'] == 'cast-$cast'" \
  "the lobby cast did not publish its video into its own room"
dump_check "$work/a0.json" "d['media']['voice']['mic'] and d['media']['voiceChatEnabled'] is False" "the cast room's voice"
state() { curl -sf "$url/qep/tarvel/cast/state?cast=$cast"; }
first="$(state)"
sleep 4
later="$(state)"
python3 - "$first" "$later" <<'PY' || fail "the cast's poses or video flag"
import json, sys
first, s = json.loads(sys.argv[1]), json.loads(sys.argv[2])
assert first["status"] == "live" and s["status"] == "live", (first, s)
grown = s["poses"] - first["poses"]
# One pose each 0.4 s after the previous one has finished: about ten in four seconds.
assert 5 <= grown <= 11, grown
assert s["video_enabled"] and s["stills"] > 0 and s["pose"]["phase"] == "workplace", s
assert s["pose"]["extra"]["mode"] == "dynamic" and s["pose"]["extra"]["template"] == "", s
PY
curl -sf "$url/qep/tarvel/cast?cast=$cast" | grep -q "Headset cast" || fail "the monitor page"
curl -sf -o "$work/still.jpg" "$url/qep/tarvel/cast/still.jpg?cast=$cast" || fail "the monitor's headset picture"
python3 - "$work/still.jpg" <<'PY' || fail "the headset picture is not a 960 x 540 JPEG"
import struct, sys
b = open(sys.argv[1], "rb").read()
assert b[:2] == b"\xff\xd8", "not a JPEG"
i = 2
while i < len(b):
    marker, size = b[i + 1], struct.unpack(">H", b[i + 2:i + 4])[0]
    if marker in (0xC0, 0xC2):
        h, w = struct.unpack(">HH", b[i + 5:i + 9])
        assert (w, h) == (960, 540), (w, h)
        sys.exit(0)
    i += 2 + size
sys.exit("no frame header")
PY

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

# CAST stopped the cast (the voice stays in its room) and started it again.
dump_check "$work/a-stopped.json" "not d['media']['cast']['casting'] and not d['media']['cast']['camera'] and d['media']['voice']['connected']" \
  "CAST did not stop the cast"
grep -q "\[Tarvel Cast\] Cast ended — tap Cast to start again · $url/qep/tarvel/cast" "$work/a.log" || fail "the stop's status"
python3 - "$work/journal.txt" "$cast" <<'PY' || fail "the cast's end call"
import sys
lines = [l.strip() for l in open(sys.argv[1])]
assert "POST /xr/api/casts/%s/end" % sys.argv[2] in lines
assert "POST /xr/api/casts/%s/video" % sys.argv[2] in lines
PY
# In the workplace both voices share its room, each hearing the other, the framework chat off.
dump_check "$work/a1.json" "d['media']['voice']['room'] == 'tq-$code' and d['media']['voice']['mic']" "the host's voice did not move to the workplace room"
dump_check "$work/a2.json" "sum(d['media']['voice']['heard'].values()) > 100 and d['media']['voiceChatEnabled'] is False" \
  "the host hears nothing of the joiner"
dump_check "$work/b1.json" "d['media']['voice']['room'] == 'tq-$code' and sum(d['media']['voice']['heard'].values()) > 100" \
  "the joiner hears nothing of the host"
dump_check "$work/b1.json" "d['media']['voiceChatEnabled'] is False and d['media']['cast']['casting']" "the joiner's chat or cast"
# Leaving disconnects the voice, stops the cast and gives the framework chat back.
for f in a3 b2; do
  dump_check "$work/$f.json" "not d['media']['voice']['connected'] and not d['media']['cast']['casting'] and d['media']['voiceChatEnabled']" \
    "$f: leaving left the voice or the cast on"
done
# Each mix holds the other's tone: at its loudest far above what the mix has at that pitch most
# of the time (the lobby's own sounds).
python3 - "$work/a-out.wav" 1200 "$work/b-out.wav" 1700 <<'PY' || fail "the mixes"
import math, statistics, struct, sys, wave
def power(samples, rate, hz):
    k = 2 * math.cos(2 * math.pi * hz / rate); s1 = s2 = 0.0
    for x in samples:
        s1, s2 = x + k * s1 - s2, s1
    return s1 * s1 + s2 * s2 - k * s1 * s2
args = sys.argv[1:]
for path, heard in zip(args[0::2], args[1::2]):
    w = wave.open(path)
    rate, channels = w.getframerate(), w.getnchannels()
    raw = w.readframes(w.getnframes())
    data = struct.unpack("<%dh" % (len(raw) // 2), raw)[::channels]
    step = rate // 2
    levels = [power(data[i:i + step], rate, float(heard)) for i in range(0, len(data) - step, step)]
    assert max(levels) > 30 * max(statistics.median(levels), 1.0), (path, max(levels), statistics.median(levels))
PY
echo "media-room voice and cast: the lobby cast reached the monitor with poses and pictures, CAST stopped and restarted it, both workplace voices heard each other, leaving disconnected them"

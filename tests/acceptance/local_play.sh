#!/usr/bin/env bash
# Local-network play between two tarvel processes: one hosts on a UDP port (listening on
# 127.0.0.1 only), the other joins its address; both see each other, and the host sees the
# joiner leave.
bin="$1"
source "$(dirname "$0")/common.sh"
start_devserver
port="$(free_udp_port)"

cat >"$work/a.txt" <<S
wait-scene XRPlayground 20
wait-log toast: Microphone Permissions Granted 20
net local Ann 1 0 0
net host-local 127.0.0.1:$port
wait-log toast: <b>Status:</b> Connected 20
dump $work/a1.json
wait-log toast: <b>Bob</b> joined 60
wait 2
dump $work/a2.json
wait-log toast: <b>Bob</b> left 60
wait 1
dump $work/a3.json
quit
S
"$bin/tarvel" --headless --backend-host "$url" --first-scene XRPlayground --data-dir "$work/a" --log "$work/a.log" \
  --script "$work/a.txt" --run-for 100 2>/dev/null &
a=$!
pids+=($a)
wait_for_file "$work/a1.json" 40
dump_check "$work/a1.json" "d['network']['room_name'] == 'Local Room' and d['network']['host_port'] == $port" "the host does not host on $port"

cat >"$work/b.txt" <<S
wait-scene XRPlayground 20
wait-log toast: Microphone Permissions Granted 20
net local Bob 0 0 1
net join-local 127.0.0.1:$port
wait-log toast: <b>Ann</b> joined 30
wait 2
dump $work/b1.json
wait 6
net leave-local
wait-log toast: <b>Status:</b> Disconnected 10
quit
S
"$bin/tarvel" --headless --backend-host "$url" --first-scene XRPlayground --data-dir "$work/b" --log "$work/b.log" \
  --script "$work/b.txt" --run-for 60 2>/dev/null || fail "the joiner's script failed"
wait "$a" || fail "the host's script failed"

other='[p for p in d["players"] if not p["local"]]'
for f in a2 b1; do
  dump_check "$work/$f.json" "len(d['players']) == 2 and d['network']['room_name'] == 'Local Room'" "$f: not two players in the local room"
done
dump_check "$work/a2.json" "$other[0]['name'] == 'Bob' and $other[0]['color'] == [0.0, 0.0, 1.0, 1.0]" "the host sees the joiner's name or colour wrong"
dump_check "$work/b1.json" "$other[0]['name'] == 'Ann' and $other[0]['color'] == [1.0, 0.0, 0.0, 1.0]" "the joiner sees the host's name or colour wrong"
dump_check "$work/a2.json" "[p['client'] for p in d['players'] if p['local']] == [0]" "the host is not client 0"
dump_check "$work/b1.json" "d['network']['room_code'] == '127.0.0.1'" "the joiner's room code is not the host's address"
grep -q "toast: <b>Bob</b> left" "$work/a.log" || fail "no leave toast on the host"
dump_check "$work/a3.json" "len(d['players']) == 1" "the host still shows the joiner"
if grep -q "POST /mp/v1/sessions" "$work/journal.txt"; then fail "local play went through the session service"; fi
echo "local play across processes: hosted, joined, left"

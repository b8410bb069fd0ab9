#!/usr/bin/env bash
# demo.sh -- Varnhold with four simulated Tio devices and two clients, without hardware, inside a
# private network namespace; it ends by itself and stops everything it started.
# Usage: scripts/demo.sh [BUILD_DIR]   (make demo runs it with the build directory)
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

# Nothing of the demo may reach the real network, so without a namespace there is no demo.
if [ "${VARNHOLD_IN_NETNS:-}" != 1 ]; then
  if ! unshare -rn true 2>/dev/null; then
    echo "demo: no private network namespace can be made here (unshare -rn), so the demo does not run" >&2
    exit 1
  fi
  exec scripts/in-netns.sh "$0" "$@"
fi

for program in varnhold tio-sim varnhold-client; do
  if [ ! -x "$build/$program" ]; then
    echo "demo: $build/$program is missing; run make first" >&2
    exit 1
  fi
done

# The namespace is new, so no other program holds this port.
port=4014
devices=(127.0.0.2 127.0.0.3 127.0.0.4 127.0.0.5)
work=$(mktemp -d)
pids=()

stop() {
  local pid=$1
  kill -TERM "$pid" 2>/dev/null || return 0
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || { wait "$pid" 2>/dev/null; return 0; }
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
}

cleanup() {
  for pid in "${pids[@]}"; do stop "$pid"; done
  rm -rf "$work"
}
trap cleanup EXIT

# Waits up to $2 seconds for a line matching the pattern $3 in the file $1, after its first $4 lines.
wait_for() {
  local file=$1 seconds=$2 pattern=$3 skip=${4:-0}
  for _ in $(seq $((seconds * 10))); do
    tail -n +"$((skip + 1))" "$file" 2>/dev/null | grep -qE -- "$pattern" && return 0
    sleep 0.1
  done
  echo "demo: gave up after ${seconds}s waiting for /$pattern/ in $(basename "$file")" >&2
  return 1
}

section() { printf '\n=== %s\n' "$*"; }
indent() { sed 's/^/    /'; }
client() { timeout 10 "$build/varnhold-client" --port "$port" "$@"; }

section "tio-sim plays four real Tio boxes on ${devices[*]} (control port 49280, discovery port 54330)"
# Its standard input stays open through a fifo, so that the demo can work a box's panel later.
mkfifo "$work/sim.in"
exec 3<>"$work/sim.in"
"$build/tio-sim" --devices 4 --master on <"$work/sim.in" >"$work/sim.log" 2>&1 &
pids+=($!)
wait_for "$work/sim.log" 5 '^tio-sim ready' || exit 1
indent <"$work/sim.log"

section "Varnhold starts on port $port with the four devices as slots 1-4 (channel 1 stored at 40 dB)"
mkdir -p "$work/config/ORVANE"
{
  echo "[General]"
  echo "PORT=$port"
  for slot in 0 1 2 3; do echo "TIO_IP_$slot=${devices[$slot]}"; done
  echo "Start_Zero=0"
  echo "Werte%201=23"
} >"$work/config/ORVANE/KESSLOW.conf"
mkdir -m 700 "$work/runtime"
XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen \
  "$build/varnhold" >"$work/varnhold.log" 2>&1 &
varnhold=$!
pids=("$varnhold" "${pids[@]}")
for slot in 1 2 3 4; do wait_for "$work/varnhold.log" 15 "^Tio-Id: $slot " || exit 1; done
echo "Each slot's device was queried and is ready; the program's log says:"
grep -E '^(Starting TIO|Tio-Id)' "$work/varnhold.log" | indent
echo "Then each device received its sixteen stored channels: gain, high-pass off, 48 V."
for device in "${devices[@]}"; do
  wait_for "$work/sim.log" 5 "^$device < set IO:Current/InCh/48VOn 15 0 0" || exit 1
  echo "$device: $(grep -c "^$device < set " "$work/sim.log") set lines" | indent
done
echo "Input 1 of 127.0.0.2 (channel 1, stored at 40 dB):"
grep -E '^127\.0\.0\.2 < set IO:Current/InCh/[A-Za-z0-9]+ 0 0 ' "$work/sim.log" | indent

section "A first client watches every message from the server (varnhold-client watch)"
"$build/varnhold-client" --port "$port" watch >"$work/watch.log" 2>&1 &
watch=$!
pids=("$watch" "${pids[@]}")
wait_for "$work/watch.log" 5 '^slot 4 state' || exit 1
indent <"$work/watch.log"

section "A second client sets gains and phantom power on channels of slots 1, 2 and 4"
received_before=$(wc -l <"$work/sim.log")
watched_before=$(wc -l <"$work/watch.log")
echo "\$ varnhold-client --port $port set-gain 5 23 set-gain 20 33 phantom 5 on phantom 64 on get-gains 4 6"
client set-gain 5 23 set-gain 20 33 phantom 5 on phantom 64 on get-gains 4 6 | indent

section "What the devices received (tio-sim's \"set\" lines)"
wait_for "$work/sim.log" 5 '127\.0\.0\.5 < set IO:Current/InCh/48VOn 15 0 1' "$received_before" || exit 1
tail -n +"$((received_before + 1))" "$work/sim.log" | grep ' < set ' | indent

section "What the watching client saw"
wait_for "$work/watch.log" 5 '^phantom channel 64 on' "$watched_before" || exit 1
tail -n +"$((watched_before + 1))" "$work/watch.log" | indent

section "Someone turns gains up and 48 V on at box 127.0.0.2's own panel (input 3, 13 dB; input 4, 20 dB)"
received_before=$(grep -c '^127\.0\.0\.2 < ' "$work/sim.log")
watched_before=$(wc -l <"$work/watch.log")
logged_before=$(wc -l <"$work/varnhold.log")
for line in "IO:Current/InCh/HAGain 2 0 13" "IO:Current/InCh/HAGain 3 0 20" "IO:Current/InCh/48VOn 3 0 1"; do
  echo "tio-sim console: notify 127.0.0.2 $line" | indent
  echo "notify 127.0.0.2 $line" >&3
done
wait_for "$work/watch.log" 5 '^phantom channel 4 on' "$watched_before" || exit 1
echo "The box told Varnhold:"
grep -E '^127\.0\.0\.2 > NOTIFY' "$work/sim.log" | tail -n 3 | indent
echo "The watching client saw (13 dB cannot travel as a gain byte and shows as 12 dB):"
tail -n +"$((watched_before + 1))" "$work/watch.log" | indent
echo "Varnhold's log:"
tail -n +"$((logged_before + 1))" "$work/varnhold.log" | indent
echo "Lines the box received from Varnhold since: $(($(grep -c '^127\.0\.0\.2 < ' "$work/sim.log") - received_before)) (nothing goes back)"

section "The second client restarts slot 2; its device is queried again and the slot turns ready"
watched_before=$(wc -l <"$work/watch.log")
echo "\$ varnhold-client --port $port restart 2"
client restart 2
wait_for "$work/watch.log" 10 '^slot 2 state 3' "$watched_before" || exit 1
tail -n +"$((watched_before + 1))" "$work/watch.log" | indent

section "Varnhold is stopped with SIGTERM: clients are told, devices disconnected"
stop "$varnhold"
wait_for "$work/watch.log" 5 '^server closing' || exit 1
echo "The watching client's last lines:"
tail -n 2 "$work/watch.log" | indent
wait_for "$work/sim.log" 5 '127\.0\.0\.5 link closed' || exit 1
echo "tio-sim's last lines:"
grep -E 'link closed$' "$work/sim.log" | tail -n 4 | indent

section "The program's whole log"
indent <"$work/varnhold.log"
echo
echo "Demo done."

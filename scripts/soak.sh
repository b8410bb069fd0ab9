#!/usr/bin/env bash
# soak.sh -- a long show against Varnhold, inside a private network namespace: four simulated
# devices, clients that come and go (some reset in the middle of a message), gain, phantom, R-Safe
# and relay traffic, gain dumps, and devices that drop and are restarted, for SOAK_SECONDS
# (default 600). It samples the program's memory, descriptors and threads and ends with one line:
# whether those came back to their start, whether the gain table, the devices' last lines and the
# settings file hold the last values set, and the exit status after SIGTERM. Exit 0 when all hold
# (its files are then removed; otherwise they are kept for a look). Not part of `make test`.
#
#   scripts/soak.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
if [ "${VARNHOLD_NO_NETNS:-}" = 1 ]; then
  echo "soak: no private network namespace can be made here; not run" >&2
  exit 1
fi
if [ "${VARNHOLD_IN_NETNS:-}" != 1 ]; then
  "$here/setup.sh" python3
  exec "$here/in-netns.sh" "$0" "$build"
fi

work=$(mktemp -d /tmp/varnhold-soak.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

wait_for() {  # FILE SECONDS PATTERN
  local deadline=$((SECONDS + $2))
  until grep -qE "$3" "$1" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || { echo "soak: no '$3' in $1" >&2; return 1; }
    sleep 0.2
  done
}

mkfifo "$work/sim-in"
"$build/tio-sim" --devices 4 <"$work/sim-in" >"$work/sim.log" 2>&1 &
pids+=($!)
exec 3>"$work/sim-in"  # keeps the simulator's input open between the driver's commands
wait_for "$work/sim.log" 10 "tio-sim ready"

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p "$work/config/ORVANE" "$work/runtime"
chmod 700 "$work/runtime"
{
  echo "[General]"
  echo "PORT=$port"
  for slot in 0 1 2 3; do echo "TIO_IP_$slot=127.0.0.$((slot + 2))"; done
} >"$work/config/ORVANE/KESSLOW.conf"
XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" XDG_RUNTIME_DIR="$work/runtime" \
  QT_QPA_PLATFORM=offscreen "$build/varnhold" >"$work/varnhold.out" 2>&1 &
varnhold=$!
pids+=("$varnhold")
wait_for "$work/varnhold.out" 15 "^Current network port: $port\$"

echo "soak: ${SOAK_SECONDS:-600} s against Varnhold (pid $varnhold); files in $work" >&2
driver_status=0
python3 "$here/soak_driver.py" --port "$port" --pid "$varnhold" --seconds "${SOAK_SECONDS:-600}" \
  --sim-trace "$work/sim.log" --sim-control "$work/sim-in" \
  --settings "$work/config/ORVANE/KESSLOW.conf" --samples "$work/samples.csv" \
  --verdict "$work/verdict.txt" || driver_status=$?

kill -TERM "$varnhold"
exit_status=0
wait "$varnhold" || exit_status=$?
echo "soak: $(cat "$work/verdict.txt" 2>/dev/null || echo 'the driver gave no verdict'); exit status after SIGTERM: $exit_status"
if [ "$driver_status" = 0 ] && [ "$exit_status" = 0 ]; then
  rm -rf "$work"
  exit 0
fi
echo "soak: the logs, samples and the simulator's trace are in $work" >&2
exit 1

#!/usr/bin/env bash
# Runs a command inside a private network namespace whose only link is loopback, with a default
# route onto it, so that broadcasts and multicast stay on this machine. Simulated devices use
# 127.0.0.2 to 127.0.0.5. When no namespace can be made, the command runs as it is and
# VARNHOLD_NO_NETNS=1 tells the tests that scan or simulate devices to skip themselves.
set -uo pipefail
if [ "${VARNHOLD_IN_NETNS:-}" = 1 ]; then exec "$@"; fi
if unshare -rn true 2>/dev/null; then
  exec unshare -rn env VARNHOLD_IN_NETNS=1 bash -c \
    'ip link set lo up && ip route add default dev lo && exec "$@"' bash "$@"
fi
echo "in-netns: no private network namespace can be made here; device tests will be skipped" >&2
exec env VARNHOLD_NO_NETNS=1 "$@"

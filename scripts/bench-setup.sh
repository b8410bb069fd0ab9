#!/usr/bin/env bash
# Installs what `make bench` compares against (mosquitto, redis-server) when they are missing.
# Their packaged services are not used: the bench starts its own copies.
set -euo pipefail
exec "$(dirname "$0")/setup.sh" mosquitto redis-server

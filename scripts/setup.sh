#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running need, when they are missing,
# and any further packages named on the command line (the bench and fuzz scripts name theirs);
# then the browser tests' node packages (tests/web/browser) when they are missing or out of date.
#
#   scripts/setup.sh [package...]
set -euo pipefail
# nftables cuts simulated devices off in tests; dpkg-dev and file build the Debian package;
# desktop-file-utils and groff-base check its files; chromium runs the web console's page tests.
packages=(cmake ninja-build g++ qt6-base-dev qt6-httpserver-dev qt6-websockets-dev libgl-dev libgtest-dev libgmock-dev
          fonts-dejavu-core iproute2 util-linux nftables dpkg-dev file desktop-file-utils groff-base chromium "$@")
# A node from elsewhere (with its own npm) is kept; Debian's npm would conflict with it.
command -v npm >/dev/null || packages+=(nodejs npm)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}" >/dev/null
fi

browser_tests="$(dirname "$0")/../tests/web/browser"
if [ ! -f "$browser_tests/node_modules/.package-lock.json" ] \
   || [ "$browser_tests/package-lock.json" -nt "$browser_tests/node_modules/.package-lock.json" ]; then
  echo "Installing the browser tests' node packages"
  (cd "$browser_tests" && npm ci --no-audit --no-fund --loglevel=error)
fi

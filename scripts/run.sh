#!/usr/bin/env bash
# Builds NuvClient and runs it against a throw-away install folder (offscreen without a display).
# The folder's path is printed; look there for NUVClientSetup.ini and log/.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --parallel "$(nproc)" --target NuvClient NuvUpdate

home=${NUV_HOME:-$(mktemp -d /tmp/nuvclient-home.XXXXXX)}
# The install folder holds the programs the client starts: the updater, the TUN device tool and
# OpenVPN under the name the client runs it by.
install -m 0755 build/src/NuvUpdate build/src/devcon build/src/devcon64 "$home/"
if command -v openvpn >/dev/null && [ ! -e "$home/nuv_openvpn" ]; then
  ln -s "$(command -v openvpn)" "$home/nuv_openvpn"
fi
echo "Install folder: $home"
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: NuvClient runs offscreen (message boxes go to standard error). Ctrl+C ends it."
fi
NUV_HOME="$home" exec build/src/NuvClient "$@"

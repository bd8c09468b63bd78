#!/usr/bin/env bash
# Builds NuvClient and shows it doing its job in the demo world (demo/run_demo.py): it logs in
# by itself, brings an OpenVPN tunnel up, switches its public address twice, and the echo
# service on the world's "Internet" sees each address. It ends by itself (or on Ctrl+C) and
# leaves nothing running. Network namespaces need root: it uses sudo where it is not root.
#
#   scripts/run.sh                      the demo, fixed-IP account
#   scripts/run.sh --account dynamic    the demo, dynamic-IP account
#   scripts/run.sh --xvfb               the demo on its own Xvfb even where a display answers
#   scripts/run.sh --install-folder DIR [ARG...]
#                                       NuvClient against a real deployment: DIR holds its own
#                                       deploy.ini (and the package's files); ARG... go to
#                                       NuvClient. NUV_HOME=DIR with a deploy.ini there does
#                                       the same.
set -euo pipefail
cd "$(dirname "$0")/.."

home=${NUV_HOME:-}
if [ "${1:-}" = "--install-folder" ]; then
  home=${2:?--install-folder DIR}
  shift 2
fi

scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --parallel "$(nproc)" --target NuvClient NuvUpdate devcon devcon64 \
  nuvclient-tunneld

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

if [ -z "$home" ]; then
  exec "${sudo_cmd[@]}" env DISPLAY="${DISPLAY:-}" XAUTHORITY="${XAUTHORITY:-$HOME/.Xauthority}" \
    python3 demo/run_demo.py --build build "$@"
fi

# A real deployment: the install folder's own deploy.ini names the service.
if [ ! -f "$home/deploy.ini" ]; then
  echo "No deploy.ini in $home: a real deployment's install folder carries one." >&2
  exit 2
fi
install -m 0755 build/src/NuvClient build/src/NuvUpdate build/src/devcon build/src/devcon64 "$home/"
if command -v openvpn >/dev/null && [ ! -e "$home/nuv_openvpn" ]; then
  cp "$(command -v openvpn)" "$home/nuv_openvpn"
fi
echo "Install folder: $home"
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: NuvClient runs offscreen (message boxes go to standard error). Ctrl+C ends it."
fi
NUV_HOME="$home" exec "$home/NuvClient" "$@"

#!/usr/bin/env bash
# Installs, from Debian's archive, what building, running and testing NuvClient needs, or
# only the packages named on the command line (demo/world.sh names what the world needs).
# Idempotent: packages already present are left alone and apt is not touched at all then.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config  # toolchain
  qt6-base-dev qt6-qpa-plugins                  # Qt 6 Core, Gui, Widgets, Network, Test, DBus
  libcurl4-openssl-dev                          # HTTP and HTTPS
  libsecret-1-dev                               # the saved password in the desktop's keyring
  dbus-daemon dbus-bin                          # a private session bus in the vault tests
  gnome-keyring libsecret-tools                 # a real keyring on it, read back with secret-tool
  python3-dbus                                  # a Secret Service that never answers, in the vault tests
  libssl-dev openssl                            # OpenSSL 3 (RC2 in the legacy provider)
  libgtest-dev libgmock-dev libbenchmark-dev    # tests and benchmarks
  python3                                       # stand-ins of the service in tests, icons
  xvfb xauth fonts-nanum                        # windows and Korean glyphs without a desktop
  openvpn iproute2                              # real OpenVPN server and client in the end-to-end tests
  libx11-dev libxcb1-dev libxtst-dev            # the hot key's X11 key grab; XTest presses it in tests
  nftables                                      # the demo world's source NAT; the tunnel service's leak guard
  xdotool x11-apps x11-utils                    # the demo presses the hot key and saves a screenshot
  devscripts lintian desktop-file-utils         # the package's checks: hardening-check, lintian, desktop entry
  libcap2-bin                                   # setcap and getcap for the OpenVPN copy's capability
  strace                                        # the fault tests kill NuvUpdate before a chosen system call
  trayer                                        # a tray host under Xvfb for the world tests' tray menu
  dbus-daemon python3-dbusmock                  # a private system bus with a mock logind for the sleep tests,
                                                # and the desktop's notifications and shortcuts portal
  tcpdump curl                                  # the world leak test: capture on the PC's link, curl beside the tunnel
  python3-gi                                    # the event loop of resolved's stand-in in the tunnel service's DNS tests
)
if [ $# -gt 0 ]; then packages=("$@"); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"

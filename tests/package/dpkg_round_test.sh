#!/bin/sh
# The package as dpkg installs, removes and purges it, with its real maintainer scripts, in a
# throwaway copy of this machine: /etc, /usr and /var are overlays and /run a fresh folder inside
# a private mount namespace, so nothing reaches the machine itself. systemd does not run there,
# as in a chroot: the socket is enabled but not started. Leftovers of releases with capability
# copies are planted first. Needs root; skips (77) otherwise.
# Usage: dpkg_round_test.sh <the .deb>
set -eu
deb=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
if [ "$(id -u)" -ne 0 ] || ! command -v unshare >/dev/null || ! command -v setcap >/dev/null; then
    echo "SKIP: the dpkg round needs root, unshare and setcap"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

NUV_PACKAGE_CHECKS="$(cd "$(dirname "$0")" && pwd)/checks.sh" exec unshare --mount --propagation private sh -eu -s "$deb" "$work" <<'INSIDE'
deb=$1
work=$2
for layer in etc usr var; do
    mkdir -p "$work/$layer-upper" "$work/$layer-work"
    mount -t overlay overlay \
        -o "lowerdir=/$layer,upperdir=$work/$layer-upper,workdir=$work/$layer-work" "/$layer"
done
mkdir -p "$work/run"
mount --bind "$work/run" /run
. "$NUV_PACKAGE_CHECKS"

dpkg_quiet() {  # dpkg's own output only when it fails
    if ! dpkg --force-depends "$@" >"$work/dpkg.log" 2>&1; then
        cat "$work/dpkg.log" >&2
        return 1
    fi
}
wants=/etc/systemd/system/sockets.target.wants/nuvclient-tunneld.socket
mask=/etc/systemd/system/nuvclient-tunneld.socket
sed -i '/^nuvclient:/d' /etc/group /etc/gshadow

# What a release with capability copies leaves when its removal failed half-way.
mkdir -p /usr/lib/nuvclient /run/pptp
cp /usr/bin/true /usr/lib/nuvclient/nuv_openvpn
setcap cap_net_admin+ep /usr/lib/nuvclient/nuv_openvpn
chgrp dip /run/pptp
chmod 1770 /run/pptp

check "dpkg installs the package" dpkg_quiet -i "$deb"
check "the group nuvclient is there" sh -c 'getent group nuvclient >/dev/null'
check "the socket is enabled" [ "$(readlink "$wants")" = /lib/systemd/system/nuvclient-tunneld.socket ]
check "the old OpenVPN copy is gone" [ ! -e /usr/lib/nuvclient/nuv_openvpn ]
check "the old pptp folder is gone" [ ! -e /run/pptp ]
same "the service's settings are root's alone" "600 root root" "$(stat -c '%a %U %G' /etc/nuvclient/deploy.ini)"
installed=$(dpkg -L nuvclient)
check "no installed file carries a capability" \
    sh -c '! printf "%s\n" "$1" | xargs -d "\n" getcap 2>/dev/null | grep -q .' sh "$installed"
check "no installed file is setuid or setgid" \
    sh -c '! printf "%s\n" "$1" | xargs -d "\n" stat -c %A | grep -q "[sS]"' sh "$installed"
check "dpkg installs it again over itself" dpkg_quiet -i "$deb"
check "with one group" [ "$(grep -c '^nuvclient:' /etc/group)" -eq 1 ]

check "dpkg removes the package" dpkg_quiet -r nuvclient
check "the programs are gone" [ ! -e /usr/lib/nuvclient ]
check "the removed socket stays masked" [ "$(readlink "$mask")" = /dev/null ]
check "the conffiles stay until the purge" [ -f /etc/nuvclient/deploy.ini ]

check "dpkg purges the package" dpkg_quiet -P nuvclient
check "the service's folder is gone" [ ! -e /etc/nuvclient ]
check "the programs' folder is gone" [ ! -e /etc/xdg/nuvclient ]
check "no enablement is left" [ ! -L "$wants" ]
check "no mask is left" [ ! -L "$mask" ]
check "systemd's helper forgets the socket" \
    [ -z "$(find /var/lib/systemd/deb-systemd-helper-enabled /var/lib/systemd/deb-systemd-helper-masked \
        -name 'nuvclient-tunneld*' 2>/dev/null)" ]
check "the group stays" sh -c 'getent group nuvclient >/dev/null'

report dpkg-round
INSIDE

#!/bin/sh
# The package's maintainer scripts against the real openvpn, inside private mount and network
# namespaces: /usr/lib and /usr/sbin are overlays and /run a fresh folder, whose changes vanish
# with the test, and the tunnel device it makes lives in the test's own network namespace. pptp
# is a stand-in (any program: what counts is the copy's owner, mode and capability). Needs root;
# skips (77) otherwise.
# Usage: maintainer_scripts_test.sh <folder of postinst, prerm, postrm>
set -eu
scripts=$1
if [ "$(id -u)" -ne 0 ] || ! command -v unshare >/dev/null || ! command -v setpriv >/dev/null; then
    echo "SKIP: the maintainer scripts' test needs root, unshare and setpriv"
    exit 77
fi
if [ ! -x /usr/sbin/openvpn ] || ! command -v getcap >/dev/null; then
    echo "SKIP: needs openvpn and getcap (libcap2-bin)"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/upper" "$work/overlay-work" "$work/sbin-upper" "$work/sbin-work" "$work/dev" \
    "$work/run"

NUV_PACKAGE_CHECKS="$(cd "$(dirname "$0")" && pwd)/checks.sh" exec unshare --mount --net --propagation private sh -eu -s "$scripts" "$work" <<'INSIDE'
scripts=$1
work=$2
mount -t overlay overlay -o "lowerdir=/usr/lib,upperdir=$work/upper,workdir=$work/overlay-work" /usr/lib
mount -t overlay overlay -o "lowerdir=/usr/sbin,upperdir=$work/sbin-upper,workdir=$work/sbin-work" /usr/sbin
mount --bind "$work/run" /run
mkdir -p /usr/lib/tmpfiles.d
cp "$scripts/../tmpfiles/nuvclient.conf" /usr/lib/tmpfiles.d/nuvclient.conf
cp /usr/bin/true /usr/sbin/pptp
# Debian's tunnel device is open to everyone (mode 0666); some machines restrict it.
mount -t tmpfs tmpfs "$work/dev"
mknod -m 0666 "$work/dev/tun" c 10 200
mount --bind "$work/dev/tun" /dev/net/tun
mkdir -p /usr/lib/nuvclient
copy=/usr/lib/nuvclient/nuv_openvpn
dip=$(getent group dip | cut -d: -f3)

. "$NUV_PACKAGE_CHECKS"

sh "$scripts/postinst" configure
check "copy made" cmp -s /usr/sbin/openvpn "$copy"
pptp_copy=/usr/lib/nuvclient/nuv_pptp
check "pptp copy made" cmp -s /usr/sbin/pptp "$pptp_copy"
check "pptp copy for root and dip only" [ "$(stat -c '%a %U %G' "$pptp_copy")" = "750 root dip" ]
check "pptp copy carries CAP_NET_RAW only" sh -c "getcap '$pptp_copy' | grep -q 'cap_net_raw=ep$'"
check "pptp's socket folder is dip's, sticky" [ "$(stat -c '%a %U %G' /run/pptp)" = "1770 root dip" ]
check "only root and dip" [ "$(stat -c '%a %U %G' "$copy")" = "750 root dip" ]
check "carries CAP_NET_ADMIN" sh -c "getcap '$copy' | grep -q 'cap_net_admin=ep'"
check "no temporary copy left" [ ! -e "$copy.new" ]
# What the client needs from it: a member of dip, without root, opens a tunnel device.
check "a dip member opens a tunnel device" \
    sh -c "setpriv --reuid=65534 --regid=65534 --groups=$dip -- '$copy' --mktun --dev nuvpkg0 \
           --dev-type tun >'$work/mktun.log' 2>&1 && ip link show nuvpkg0 >/dev/null"
# Each user's install folder reaches the copy through a symbolic link.
ln -s "$copy" "$work/nuv_openvpn"
check "and so through a link to it" \
    sh -c "setpriv --reuid=65534 --regid=65534 --groups=$dip -- '$work/nuv_openvpn' --mktun \
           --dev nuvpkg2 --dev-type tun >/dev/null 2>&1 && ip link show nuvpkg2 >/dev/null"
cp /usr/sbin/openvpn "$work/plain-openvpn"
chmod 0755 "$work/plain-openvpn"
check "the same program without the capability cannot" \
    sh -c "! setpriv --reuid=65534 --regid=65534 --groups=$dip -- '$work/plain-openvpn' --mktun \
           --dev nuvpkg1 --dev-type tun >/dev/null 2>&1"

# openvpn changed: the trigger makes the copy again.
printf 'stale\n' > "$copy"
sh "$scripts/postinst" triggered /usr/sbin/openvpn
check "trigger renews the copy" cmp -s /usr/sbin/openvpn "$copy"
check "renewed copy carries CAP_NET_ADMIN" sh -c "getcap '$copy' | grep -q 'cap_net_admin=ep'"
cp /usr/bin/false /usr/sbin/pptp
sh "$scripts/postinst" triggered /usr/sbin/pptp
check "trigger renews the pptp copy" cmp -s /usr/sbin/pptp "$pptp_copy"
# pptp-linux removed: its copy goes, OpenVPN's stays.
rm /usr/sbin/pptp
sh "$scripts/postinst" triggered /usr/sbin/pptp 2>/dev/null
check "no pptp, no copy" [ ! -e "$pptp_copy" ]
check "and the OpenVPN copy stays" [ -e "$copy" ]
cp /usr/bin/true /usr/sbin/pptp
sh "$scripts/postinst" triggered /usr/sbin/pptp

sh "$scripts/prerm" upgrade 1.0.0.10-1
check "an upgrade keeps the copies" test -e "$copy" -a -e "$pptp_copy"
sh "$scripts/prerm" remove
check "removal takes the copies away" test ! -e "$copy" -a ! -e "$pptp_copy"
: > "$copy"
: > "$pptp_copy"
sh "$scripts/postrm" remove
check "postrm leaves no copy and no folder" [ ! -e /usr/lib/nuvclient ]
for script in postinst prerm postrm; do
    check "$script refuses an unknown action" sh -c "! sh '$scripts/$script' bogus 2>/dev/null"
done

report
INSIDE

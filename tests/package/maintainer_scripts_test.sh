#!/bin/sh
# The package's maintainer scripts, run as dpkg runs them, inside a private mount namespace:
# /etc, /usr/lib and /usr/bin are overlays and /run a fresh folder, whose changes vanish with
# the test. The group is made for real (systemd-sysusers or addgroup in the overlay /etc); the
# systemd helpers, systemctl, dpkg-maintscript-helper and setcap are stand-ins that record how
# they were called, and chmod, chgrp, chown and install record and then run. Needs root; skips
# (77) otherwise.
# Usage: maintainer_scripts_test.sh <folder of preinst, postinst, prerm, postrm>
set -eu
scripts=$(cd "$1" && pwd)
if [ "$(id -u)" -ne 0 ] || ! command -v unshare >/dev/null; then
    echo "SKIP: the maintainer scripts' test needs root and unshare"
    exit 77
fi
for tool in systemd-sysusers addgroup getcap setcap; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: needs $tool"
        exit 77
    fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for layer in etc lib bin; do mkdir -p "$work/$layer-upper" "$work/$layer-work"; done
mkdir -p "$work/run" "$work/stand-ins"

NUV_PACKAGE_CHECKS="$(cd "$(dirname "$0")" && pwd)/checks.sh" exec unshare --mount --propagation private sh -eu -s "$scripts" "$work" <<'INSIDE'
scripts=$1
work=$2
for layer in etc:/etc lib:/usr/lib bin:/usr/bin; do
    name=${layer%%:*}
    target=${layer#*:}
    mount -t overlay overlay \
        -o "lowerdir=$target,upperdir=$work/$name-upper,workdir=$work/$name-work" "$target"
done
mount --bind "$work/run" /run
mkdir -p /usr/lib/sysusers.d
cp "$scripts/../sysusers/nuvclient.conf" /usr/lib/sysusers.d/nuvclient.conf
# A machine that never had the group.
sed -i '/^nuvclient:/d' /etc/group /etc/gshadow

. "$NUV_PACKAGE_CHECKS"

# ---- stand-ins: each call is a line "name arguments" in calls.log
stand_ins="$work/stand-ins"
calls="$work/calls.log"
stand_in() {  # name, record | pass
    if [ "$2" = pass ]; then
        then_run='PATH=${PATH#*:} exec "${0##*/}" "$@"'
    else
        then_run='exit 0'
    fi
    printf '#!/bin/sh\necho "${0##*/} $*" >> "%s"\n%s\n' "$calls" "$then_run" > "$stand_ins/$1"
    chmod 0755 "$stand_ins/$1"
}
for tool in deb-systemd-helper deb-systemd-invoke systemctl dpkg-maintscript-helper setcap; do
    stand_in "$tool" record
done
for tool in systemd-sysusers addgroup chmod chgrp chown install; do stand_in "$tool" pass; done

maintainer() {  # script, arguments: as dpkg runs it, with the stand-ins first
    script=$1
    shift
    : > "$calls"
    env PATH="$stand_ins:$PATH" DPKG_MAINTSCRIPT_PACKAGE=nuvclient DPKG_MAINTSCRIPT_NAME="$script" \
        sh "$scripts/$script" "$@"
}
called() { grep -qxF "$1" "$calls"; }
not_called() { ! grep -q "^$1" "$calls"; }
group_lines() { grep -c '^nuvclient:' /etc/group || true; }

# ---- first install where systemd does not run (a chroot, a container)
maintainer postinst configure
check "the group is made by sysusers" called "systemd-sysusers nuvclient.conf"
gid=$(getent group nuvclient | cut -d: -f3)
check "nuvclient is a system group" [ "${gid:-1000}" -lt 1000 ]
check "the socket is unmasked and enabled" sh -c 'grep -qxF "deb-systemd-helper unmask nuvclient-tunneld.socket" "$1" &&
    grep -qxF "deb-systemd-helper enable nuvclient-tunneld.socket" "$1"' sh "$calls"
check "without systemd nothing is started" not_called deb-systemd-invoke
check "without systemd no systemctl" not_called systemctl

# ---- the same where systemd runs, and again: one group, the socket started each time
mkdir -p /run/systemd/system
maintainer postinst configure
check "a running systemd reloads its units" called "systemctl --system daemon-reload"
check "and starts the socket" called "deb-systemd-invoke start nuvclient-tunneld.socket"
check "systemctl does nothing else" sh -c '! grep "^systemctl" "$1" | grep -v daemon-reload' sh "$calls"
maintainer postinst configure
check "a second configure succeeds with one group" [ "$(group_lines)" -eq 1 ]
check "and keeps its number" [ "$(getent group nuvclient | cut -d: -f3)" = "$gid" ]

# ---- without systemd-sysusers: addgroup, once
sed -i '/^nuvclient:/d' /etc/group /etc/gshadow
rm /usr/bin/systemd-sysusers "$stand_ins/systemd-sysusers"
maintainer postinst configure
check "addgroup makes a system group" called "addgroup --system --quiet nuvclient"
check "nuvclient exists" sh -c "getent group nuvclient >/dev/null"
maintainer postinst configure
check "an existing group is not made again" not_called addgroup
check "one group" [ "$(group_lines)" -eq 1 ]

# ---- an upgrade from a release with capability copies: its rights go
mkdir -p /usr/lib/nuvclient /etc/nuvclient
for copy in nuv_openvpn nuv_pptp nuv_pptp.new; do
    cp /usr/bin/true "/usr/lib/nuvclient/$copy"
    setcap cap_net_admin+ep "/usr/lib/nuvclient/$copy"
done
mkdir -m 1770 /run/pptp && chgrp dip /run/pptp
printf 'L2tpPreSharedKey=secret\n' > /etc/nuvclient/deploy.ini
printf 'key\n' > /etc/nuvclient/cl1.key
chmod 0644 /etc/nuvclient/deploy.ini /etc/nuvclient/cl1.key
printf 'the administrator\n' > "$work/elsewhere"
chmod 0644 "$work/elsewhere"
ln -s "$work/elsewhere" /etc/nuvclient/client.ovpn
maintainer postinst configure 1.0.0.9-1
for copy in nuv_openvpn nuv_pptp nuv_pptp.new; do
    check "old copy $copy removed" [ ! -e "/usr/lib/nuvclient/$copy" ]
done
check "the old socket folder of dip removed" [ ! -e /run/pptp ]
check "the service's deploy.ini closed to others" [ "$(stat -c %a /etc/nuvclient/deploy.ini)" = 600 ]
check "OpenVPN's key closed to others" [ "$(stat -c %a /etc/nuvclient/cl1.key)" = 600 ]
check "a file a link names is left alone" [ "$(stat -c %a "$work/elsewhere")" = 644 ]
check "the upgrade restarts the socket" called "deb-systemd-invoke restart nuvclient-tunneld.socket"
check "the old pppd files go as conffiles" \
    called "dpkg-maintscript-helper rm_conffile /etc/ppp/peers/nuvclient 1.0.0.9-2~ -- configure 1.0.0.9-1"
check "and the route hook" \
    called "dpkg-maintscript-helper rm_conffile /etc/ppp/ip-pre-up.d/nuvclient 1.0.0.9-2~ -- configure 1.0.0.9-1"
chmod 0644 /etc/nuvclient/deploy.ini
maintainer postinst configure 1.0.0.9-2
check "a later upgrade leaves the administrator's modes" [ "$(stat -c %a /etc/nuvclient/deploy.ini)" = 644 ]
chmod 0600 /etc/nuvclient/deploy.ini
mkdir -m 0755 /run/pptp
maintainer postinst configure 1.0.0.9-1
check "a /run/pptp that pptp made itself stays" [ -d /run/pptp ]
rmdir /run/pptp
maintainer preinst upgrade 1.0.0.9-1
check "preinst removes the old conffiles" sh -c 'grep -c "^dpkg-maintscript-helper rm_conffile /etc/ppp/" "$1" | grep -qx 2' sh "$calls"

# ---- what postinst made: no right beyond root's
for upper in "$work/etc-upper" "$work/lib-upper" "$work/run"; do
    check "no setuid or setgid file under ${upper##*/}" [ -z "$(find "$upper" -perm /6000)" ]
    check "nothing group- or other-writable under ${upper##*/}" \
        [ -z "$(find "$upper" ! -type l -perm /022 ! -path "$work/run/systemd*")" ]
    check "no file capability under ${upper##*/}" [ -z "$(getcap -r "$upper" 2>/dev/null)" ]
done
check "postinst never set a capability" sh -c '! grep -q "^setcap" "$1"' sh "$calls"

# ---- removal and purge
maintainer prerm upgrade 1.0.0.9-3
check "an upgrade leaves the service running" not_called deb-systemd-invoke
maintainer prerm remove
check "removal stops the service and its socket" \
    called "deb-systemd-invoke stop nuvclient-tunneld.service nuvclient-tunneld.socket"
rm -rf /run/systemd
maintainer prerm remove
check "without systemd nothing is stopped" not_called deb-systemd-invoke
cp /usr/bin/true /usr/lib/nuvclient/nuv_openvpn
maintainer postrm remove
check "a removed package's socket is masked" called "deb-systemd-helper mask nuvclient-tunneld.socket"
check "a left copy goes with the package" [ ! -e /usr/lib/nuvclient ]
maintainer postrm purge
check "a purge forgets the socket's state" called "deb-systemd-helper purge nuvclient-tunneld.socket"
check "and its mask" called "deb-systemd-helper unmask nuvclient-tunneld.socket"
check "the group stays" sh -c "getent group nuvclient >/dev/null"

# ---- every script: unknown actions refused, no right handed out
for script in postinst prerm postrm; do
    check "$script refuses an unknown action" sh -c '! sh "$1" bogus 2>/dev/null' sh "$scripts/$script"
done
for script in preinst postinst prerm postrm; do
    check "$script sets no capability, setuid bit or group dip" \
        sh -c '! grep -nE "setcap|[ug]\+s|chmod [0-7]*[2-7][0-7]{3}|chgrp dip|-g dip|:dip" "$1"' sh "$scripts/$script"
done

report
INSIDE

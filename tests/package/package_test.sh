#!/bin/sh
# Builds the Debian package from an optimised build and checks what a subscriber gets: the file
# list with owners and modes, the control fields, the maintainer scripts, the launcher's paths,
# the desktop entry, the hardening of every program, that no file hands out a right, the tunnel
# service's units as systemd reads them, lintian's verdict, and dpkg's install, removal and purge.
# Usage: package_test.sh <optimised build folder>
set -eu
build=$(cd "$1" && pwd)
out="$build/packages"
rm -rf "$out"
mkdir -p "$out"
if ! (cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1); then
    cat "$out/cpack.log" >&2
    exit 1
fi
deb=$(ls "$out"/nuvclient_*.deb)
. "$(dirname "$0")/checks.sh"
field() { dpkg-deb -f "$deb" "$1"; }

# ---- control fields
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
same "Package" nuvclient "$(field Package)"
same "Version" "$version-2" "$(field Version)"
same "Architecture" "$(dpkg --print-architecture)" "$(field Architecture)"
same "Section" net "$(field Section)"
same "Priority" optional "$(field Priority)"
check "Maintainer" [ -n "$(field Maintainer)" ]
check "Description has a summary and a body" [ "$(field Description | wc -l)" -ge 2 ]
depends=$(field Depends)
# The libraries come from dpkg-shlibdeps, the rest are the programs the client and the service run.
depends_names() { printf "%s" "$depends" | tr "," "\n" | sed "s/^ *//; s/ *(.*//"; }
for package in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libcurl4 \
    libssl3 libx11-6 libsecret-1-0 openvpn xdg-utils ca-certificates "fonts-nanum | fonts-noto-cjk"; do
    check "Depends names $package" sh -c 'printf "%s\n" "$1" | grep -qxF "$2"' sh "$(depends_names)" "$package"
done
check "Depends names no capability tools" sh -c '! printf "%s\n" "$1" | grep -qx libcap2-bin' sh "$(depends_names)"
check "Depends names no development package" sh -c '! printf "%s" "$1" | grep -q -- "-dev\b"' sh "$depends"
same "Recommends" "ppp, pptp-linux, xl2tpd, charon-systemd" "$(field Recommends)"
same "Suggests" "gnome-keyring" "$(field Suggests)"

# ---- files: every one with its owner and mode
expected=$(cat <<'LIST'
-rw------- root/root ./etc/nuvclient/deploy.ini
-rw-r--r-- root/root ./etc/xdg/nuvclient/deploy.ini
-rwxr-xr-x root/root ./usr/bin/nuvclient
-rwxr-xr-x root/root ./usr/lib/nuvclient/NuvClient
-rwxr-xr-x root/root ./usr/lib/nuvclient/NuvUpdate
-rwxr-xr-x root/root ./usr/lib/nuvclient/devcon
-rwxr-xr-x root/root ./usr/lib/nuvclient/devcon64
-rwxr-xr-x root/root ./usr/lib/nuvclient/nuvclient-tunneld
-rw-r--r-- root/root ./usr/lib/systemd/system/nuvclient-tunneld.service
-rw-r--r-- root/root ./usr/lib/systemd/system/nuvclient-tunneld.socket
-rw-r--r-- root/root ./usr/lib/sysusers.d/nuvclient.conf
-rw-r--r-- root/root ./usr/share/applications/nuvclient.desktop
-rw-r--r-- root/root ./usr/share/doc/nuvclient/changelog.Debian.gz
-rw-r--r-- root/root ./usr/share/doc/nuvclient/copyright
-rw-r--r-- root/root ./usr/share/icons/hicolor/128x128/apps/nuvclient.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/16x16/apps/nuvclient.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/24x24/apps/nuvclient.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/256x256/apps/nuvclient.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/32x32/apps/nuvclient.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/48x48/apps/nuvclient.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/64x64/apps/nuvclient.png
-rw-r--r-- root/root ./usr/share/lintian/overrides/nuvclient
-rw-r--r-- root/root ./usr/share/man/man1/nuvclient.1.gz
LIST
)
actual=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $1, $2, $6}' | LC_ALL=C sort -k3)
same "file list" "$expected" "$actual"
check "folders belong to root" sh -c '! dpkg-deb -c "$1" | awk "\$1 ~ /^d/" | grep -v " root/root "' sh "$deb"

# ---- control archive
control="$out/control"
dpkg-deb -e "$deb" "$control"
same "conffiles" "/etc/nuvclient/deploy.ini
/etc/xdg/nuvclient/deploy.ini" "$(cat "$control/conffiles")"
check "no triggers" [ ! -e "$control/triggers" ]
for script in preinst postinst prerm postrm; do
    same "$script mode" 755 "$(stat -c %a "$control/$script")"
    check "$script parses" sh -n "$control/$script"
    check "$script stops on errors" grep -qx "set -e" "$control/$script"
done

# ---- contents
root="$out/root"
dpkg-deb -x "$deb" "$root"
check "launcher fills from the package's folder" grep -q "^packaged='/usr/lib/nuvclient' " "$root/usr/bin/nuvclient"
check "launcher links the programs' deployment folder" \
    grep -q "^deployment='/etc/xdg/nuvclient' " "$root/usr/bin/nuvclient"
check "launcher knows the service's folder" \
    grep -q "^service_config='/etc/nuvclient' " "$root/usr/bin/nuvclient"
check "launcher parses" sh -n "$root/usr/bin/nuvclient"
check "desktop entry is valid" desktop-file-validate "$root/usr/share/applications/nuvclient.desktop"
check "desktop entry starts the launcher" grep -qx "Exec=nuvclient" "$root/usr/share/applications/nuvclient.desktop"
for gz in "$root/usr/share/man/man1/nuvclient.1.gz" "$root/usr/share/doc/nuvclient/changelog.Debian.gz"; do
    check "${gz##*/} is gzip" gzip -t "$gz"
done
for program in NuvClient NuvUpdate devcon devcon64 nuvclient-tunneld; do
    binary="$root/usr/lib/nuvclient/$program"
    # Debian 12's start files carry no CET marks, so no program of it passes the control-flow
    # check; -fcf-protection still compiles the guards in.
    check "$program is hardened" hardening-check --quiet --nocfprotection "$binary"
    check "$program is stripped" sh -c '! readelf -S "$1" | grep -q "\.debug_info"' sh "$binary"
    # The updater checks a program's release note against the name it would replace.
    check "$program names itself in its release note" sh -c 'objcopy -O binary \
        --only-section=.note.nuv.release "$1" /dev/stdout | tail -c 64 | tr "\0" "\n" |
        head -n 1 | grep -qxF "$2"' sh "$binary" "$program"
    # Only test builds may take the publisher's key from elsewhere than /etc/nuvclient.
    check "$program has no test hook" sh -c '! grep -qa NUV_TEST_TRUST_FOLDER "$1"' sh "$binary"
done

# ---- rights: the package hands out none; the tunnel service alone holds them, through systemd
# The mode of every entry but the links, as "-rwxr-xr-x".
modes=$(dpkg-deb -c "$deb" | awk '$1 !~ /^l/ {print $1}')
check "no setuid or setgid bit in the listing" sh -c '! printf "%s\n" "$1" | grep -q "[sS]"' sh "$modes"
check "nothing group- or other-writable in the listing" \
    sh -c '! printf "%s\n" "$1" | grep -qE "^.{5}w|^.{8}w"' sh "$modes"
check "no setuid or setgid file extracted" [ -z "$(find "$root" -perm /6000)" ]
check "nothing group- or other-writable extracted" [ -z "$(find "$root" ! -type l -perm /022)" ]
if command -v getcap >/dev/null; then
    # Extended attributes survive the extraction only for root; as another user this row is
    # weaker, and the listing's rows above still hold.
    check "no file capability" [ -z "$(getcap -r "$root" 2>&1)" ]
else
    echo "getcap is not installed: the capability row is left out" >&2
fi
for script in preinst postinst prerm postrm; do
    check "$script sets no capability" sh -c '! grep -q setcap "$1"' sh "$control/$script"
done
for secret in etc/nuvclient/deploy.ini etc/nuvclient/cl1.key; do
    if [ -e "$root/$secret" ]; then
        same "$secret is root's alone" "600 root" "$(stat -c '%a %U' "$root/$secret")"
    fi
done
check "the programs' deploy.ini has no secret key" \
    sh -c '! grep -qiE "^;?(L2tpPreSharedKey|OpenVpnPort|SiteAddresses)" "$1"' sh "$root/etc/xdg/nuvclient/deploy.ini"
check "the service's deploy.ini has no key of the programs" \
    sh -c '! grep -qiE "^;?(WebHost|ReportHost|ReportPort|SessionPort|CaFile|KeyPhrase|PublisherKey)=" "$1"' \
    sh "$root/etc/nuvclient/deploy.ini"
same "the service runs from the package's folder" /usr/lib/nuvclient/nuvclient-tunneld \
    "$(sed -n 's/^ExecStart=//p' "$root/usr/lib/systemd/system/nuvclient-tunneld.service")"

# ---- systemd reads the installed units: the package's root with the system's own units beside
# them, so their dependencies resolve and ExecStart names the packaged program
if command -v systemd-analyze >/dev/null && [ -d /usr/lib/systemd/system ]; then
    units="$root/usr/lib/systemd/system"
    cp -an /usr/lib/systemd/system/. "$units/"
    verify=$(systemd-analyze verify --man=no --root="$root" nuvclient-tunneld.socket \
        nuvclient-tunneld.service 2>&1) && verified=yes || verified=no
    check "systemd-analyze verify accepts the units" [ "$verified" = yes ]
    same "and has no remark on them" "" "$verify"
    exposure=$(systemd-analyze security --offline=true --no-pager --root="$root" \
        nuvclient-tunneld.service 2>&1 | sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
    echo "exposure of the installed nuvclient-tunneld.service: ${exposure:-unknown}"
    check "the installed service's exposure is 4.9 at the most" \
        awk -v e="${exposure:-99}" 'BEGIN { exit !(e <= 4.9) }'
else
    echo "systemd-analyze is not installed: the units' rows are left out" >&2
fi

# ---- lintian: errors and warnings fail; what remains is explained in docs/decisions.md
if command -v lintian >/dev/null; then
    lintian --fail-on error,warning --suppress-tags-from-file "$(dirname "$0")/lintian-accepted" \
        "$deb" >"$out/lintian.log" 2>&1 || true
    check "lintian has no error or warning" sh -c '! grep -E "^[EW]: " "$1"' sh "$out/lintian.log"
    grep -E "^[EWI]: " "$out/lintian.log" >&2 || true
else
    echo "lintian is not installed: its check is left out" >&2
fi

# ---- dpkg's own round with the real maintainer scripts, in a throwaway copy of the machine
round_or_skip() {  # a skip (77, not root) is reported by the round itself
    status=0
    sh "$(dirname "$0")/dpkg_round_test.sh" "$1" || status=$?
    [ "$status" -eq 0 ] || [ "$status" -eq 77 ]
}
check "dpkg installs, removes and purges the package" round_or_skip "$deb"

echo "$deb"
report package

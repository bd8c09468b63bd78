#!/bin/sh
# Builds the Debian package from an optimised build and checks what a subscriber gets: the file
# list with owners and modes, the control fields, the maintainer scripts, the launcher's paths,
# the desktop entry, the hardening of every program, and lintian's verdict.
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
same "Version" "$version-1" "$(field Version)"
same "Architecture" "$(dpkg --print-architecture)" "$(field Architecture)"
same "Section" net "$(field Section)"
same "Priority" optional "$(field Priority)"
check "Maintainer" [ -n "$(field Maintainer)" ]
check "Description has a summary and a body" [ "$(field Description | wc -l)" -ge 2 ]
depends=$(field Depends)
# The libraries come from dpkg-shlibdeps, the rest are the programs the client and postinst run.
for package in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libcurl4 \
    libssl3 libx11-6 openvpn libcap2-bin xdg-utils ca-certificates "fonts-nanum | fonts-noto-cjk"; do
    check "Depends names $package" sh -c 'printf "%s" "$1" | tr "," "\n" | sed "s/^ *//; s/ *(.*//" |
        grep -qxF "$2"' sh "$depends" "$package"
done
check "Depends names no development package" sh -c '! printf "%s" "$1" | grep -q -- "-dev\b"' sh "$depends"
same "Recommends" "ppp, pptp-linux, xl2tpd, strongswan" "$(field Recommends)"

# ---- files: every one with its owner and mode
expected=$(cat <<'LIST'
-rw-r--r-- root/root ./etc/nuvclient/deploy.ini
-rwxr-xr-x root/root ./etc/ppp/ip-pre-up.d/nuvclient
-rw-r--r-- root/root ./etc/ppp/peers/nuvclient
-rwxr-xr-x root/root ./usr/bin/nuvclient
-rwxr-xr-x root/root ./usr/lib/nuvclient/NuvClient
-rwxr-xr-x root/root ./usr/lib/nuvclient/NuvUpdate
-rwxr-xr-x root/root ./usr/lib/nuvclient/devcon
-rwxr-xr-x root/root ./usr/lib/nuvclient/devcon64
-rw-r--r-- root/root ./usr/lib/tmpfiles.d/nuvclient.conf
-rw-r--r-- root/root ./usr/share/applications/nuvclient.desktop
-rw-r--r-- root/root ./usr/share/doc/nuvclient/README.strongswan.md
-rw-r--r-- root/root ./usr/share/doc/nuvclient/changelog.Debian.gz
-rw-r--r-- root/root ./usr/share/doc/nuvclient/copyright
-rw-r--r-- root/root ./usr/share/icons/hicolor/128x128/apps/nuvclient.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/16x16/apps/nuvclient.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/24x24/apps/nuvclient.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/256x256/apps/nuvclient.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/32x32/apps/nuvclient.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/48x48/apps/nuvclient.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/64x64/apps/nuvclient.png
-rw-r--r-- root/root ./usr/share/man/man1/nuvclient.1.gz
-rw-r--r-- root/root ./usr/share/nuvclient/strongswan/ipsec.conf.include
-rw-r--r-- root/root ./usr/share/nuvclient/strongswan/ipsec.secrets.include
LIST
)
actual=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $1, $2, $6}' | LC_ALL=C sort -k3)
same "file list" "$expected" "$actual"
check "folders belong to root" sh -c '! dpkg-deb -c "$1" | awk "\$1 ~ /^d/" | grep -v " root/root "' sh "$deb"

# ---- control archive
control="$out/control"
dpkg-deb -e "$deb" "$control"
same "conffiles" "/etc/nuvclient/deploy.ini
/etc/ppp/peers/nuvclient
/etc/ppp/ip-pre-up.d/nuvclient" "$(cat "$control/conffiles")"
same "triggers on openvpn and pptp" "interest-noawait /usr/sbin/openvpn
interest-noawait /usr/sbin/pptp" "$(cat "$control/triggers")"
for script in postinst prerm postrm; do
    same "$script mode" 755 "$(stat -c %a "$control/$script")"
    check "$script parses" sh -n "$control/$script"
    check "$script stops on errors" grep -qx "set -e" "$control/$script"
done

# ---- contents
root="$out/root"
dpkg-deb -x "$deb" "$root"
check "launcher fills from the package's folder" grep -q "^packaged='/usr/lib/nuvclient' " "$root/usr/bin/nuvclient"
check "launcher links the deployment folder" grep -q "^deployment='/etc/nuvclient' " "$root/usr/bin/nuvclient"
check "launcher parses" sh -n "$root/usr/bin/nuvclient"
check "desktop entry is valid" desktop-file-validate "$root/usr/share/applications/nuvclient.desktop"
check "desktop entry starts the launcher" grep -qx "Exec=nuvclient" "$root/usr/share/applications/nuvclient.desktop"
for gz in "$root/usr/share/man/man1/nuvclient.1.gz" "$root/usr/share/doc/nuvclient/changelog.Debian.gz"; do
    check "${gz##*/} is gzip" gzip -t "$gz"
done
for program in NuvClient NuvUpdate devcon devcon64; do
    binary="$root/usr/lib/nuvclient/$program"
    # Debian 12's start files carry no CET marks, so no program of it passes the control-flow
    # check; -fcf-protection still compiles the guards in.
    check "$program is hardened" hardening-check --quiet --nocfprotection "$binary"
    check "$program is stripped" sh -c '! readelf -S "$1" | grep -q "\.debug_info"' sh "$binary"
done

# ---- lintian: errors and warnings fail; what remains is explained in docs/decisions.md
if command -v lintian >/dev/null; then
    lintian --fail-on error,warning --suppress-tags-from-file "$(dirname "$0")/lintian-accepted" \
        "$deb" >"$out/lintian.log" 2>&1 || true
    check "lintian has no error or warning" sh -c '! grep -E "^[EW]: " "$1"' sh "$out/lintian.log"
    grep -E "^[EWI]: " "$out/lintian.log" >&2 || true
else
    echo "lintian is not installed: its check is left out" >&2
fi

echo "$deb"
report package

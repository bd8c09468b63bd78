#!/bin/sh
# The launcher, made from its template as the install makes it, against a fake package: stand-in
# programs that record how they were started.
# Usage: launcher_test.sh <launcher template>
set -eu
template=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/checks.sh"

packaged="$work/usr/lib/nuvclient"
deployment="$work/etc/xdg/nuvclient"
service_config="$work/etc/nuvclient"
mkdir -p "$packaged" "$deployment" "$service_config"
sed -e "s|@NUV_PROGRAM_DIR@|$packaged|" -e "s|@NUV_DEPLOYMENT_DIR@|$deployment|" \
    -e "s|@NUV_SERVICE_CONFIG_DIR@|$service_config|" "$template" > "$work/nuvclient"
chmod 0755 "$work/nuvclient"

# A packaged program answers with its name, its release, its folder and its arguments.
make_program() {  # name, release
    cat > "$packaged/$1" <<PROGRAM
#!/bin/sh
printf '%s\n' "$1 $2 \${0%/*}" "\$@" > "\${0%/*}/started"
PROGRAM
    chmod 0755 "$packaged/$1"
}
package_release() {  # release: every program anew, one second later, as an upgrade would be
    for program in NuvClient NuvUpdate devcon devcon64; do make_program "$program" "$1"; done
    touch -d "@$(($(date +%s) + ${2:-0}))" "$packaged"/*
}
package_release r1
printf '[Deploy]\nWebHost=admin.example\n' > "$deployment/deploy.ini"
printf 'ca\n' > "$deployment/ca.pem"
# The service's folder: nothing of it reaches the users.
printf '[Deploy]\nL2tpPreSharedKey=secret\n' > "$service_config/deploy.ini"
printf 'client\n' > "$service_config/client.ovpn"

run() {  # HOME, then arguments
    home=$1
    shift
    env -u NUV_HOME -u XDG_DATA_HOME HOME="$home" "$work/nuvclient" "$@"
}
is_own_program() { [ ! -L "$1" ] && [ -x "$1" ]; }
absent() { [ ! -e "$1" ] && [ ! -L "$1" ]; }
release_of() { sed -n '1{s/^[^ ]* \([^ ]*\) .*/\1/;p;}' "$1"; }

# ---- a command before any start: no client can run, and no folder is made
home="$work/home"
mkdir -p "$home"
if run "$home" status --json > "$work/out" 2> "$work/error"; then status=0; else status=$?; fi
same "a command without a client ends with 3" 3 "$status"
same "and says so as JSON" '{"version":1,"error":"no client is running"}' "$(cat "$work/out")"
check "and makes no folder" absent "$home/.local/share/nuvclient"

# ---- first start: the folder is made private and filled, the user's NuvClient runs
run "$home" boot "two words"
folder="$home/.local/share/nuvclient"
check "folder is private" [ "$(stat -c %a "$folder")" = 700 ]
for program in NuvClient NuvUpdate devcon devcon64; do
    check "$program copied" cmp -s "$packaged/$program" "$folder/$program"
    check "$program is a file of the user's" is_own_program "$folder/$program"
done
for name in nuv_openvpn nuv_pptp; do
    check "no $name in the folder" absent "$folder/$name"
done
check "deploy.ini linked from the programs' folder" \
    [ "$(readlink "$folder/deploy.ini")" = "$deployment/deploy.ini" ]
check "ca.pem linked" [ "$(readlink "$folder/ca.pem")" = "$deployment/ca.pem" ]
check "nothing of the service's folder linked" [ -z "$(find "$folder" -lname "$service_config/*")" ]
check "the user's copy ran, arguments kept" \
    [ "$(cat "$folder/started")" = "$(printf '%s\n' "NuvClient r1 $folder" boot "two words")" ]

# ---- the client's own files and a self-update stay while the package is unchanged
printf 'settings\n' > "$folder/NUVClientSetup.ini"
printf 'vault\n' > "$folder/Encrypt.dat"
mkdir -p "$folder/log" && printf 'log\n' > "$folder/log/NuvClient20260101.txt"
printf '#!/bin/sh\nprintf "%%s\\n" "NuvClient self-updated ${0%%/*}" > "${0%%/*}/started"\n' \
    > "$folder/NuvClient"
rm "$folder/devcon"
rm "$folder/ca.pem" && printf 'own\n' > "$folder/ca.pem"
printf 'a new deployment file\n' > "$deployment/extra.pem"
run "$home"
check "self-updated NuvClient kept and run" [ "$(release_of "$folder/started")" = self-updated ]
check "a missing program is filled in" cmp -s "$packaged/devcon" "$folder/devcon"
check "the user's own ca.pem kept" [ "$(cat "$folder/ca.pem")" = own ]
check "a new deployment file is linked" [ -L "$folder/extra.pem" ]

# ---- a command goes to the folder's client as it is, and renews nothing
rm "$folder/devcon"
run "$home" switch --wait 203.0.113.11
check "the folder's NuvClient got the command" \
    [ "$(cat "$folder/started")" = "$(printf '%s\n' "NuvClient self-updated $folder")" ]
check "a command fills nothing in" absent "$folder/devcon"
run "$home"

# ---- a new package replaces the programs and nothing else
package_release r2 5
run "$home"
check "new package's NuvClient runs" [ "$(release_of "$folder/started")" = r2 ]
for program in NuvUpdate devcon devcon64; do
    check "$program renewed" cmp -s "$packaged/$program" "$folder/$program"
done
check "settings kept" [ "$(cat "$folder/NUVClientSetup.ini")" = settings ]
check "vault kept" [ "$(cat "$folder/Encrypt.dat")" = vault ]
check "log kept" [ "$(cat "$folder/log/NuvClient20260101.txt")" = log ]
check "the user's own ca.pem still kept" [ "$(cat "$folder/ca.pem")" = own ]
check "no temporary files left" [ -z "$(find "$folder" -name '*.new.*')" ]

# ---- a folder filled by a release with capability copies: its links into the package's folder
# and into the service's folder go, the user's own files and links elsewhere stay
old="$work/old/.local/share/nuvclient"
mkdir -p "$old"
ln -s "$packaged/nuv_openvpn" "$old/nuv_openvpn"
ln -s "$packaged/nuv_pptp" "$old/nuv_pptp"
ln -s "$service_config/deploy.ini" "$old/deploy.ini"
ln -s "$service_config/cl1.key" "$old/cl1.key"
ln -s /usr/sbin/openvpn "$old/nuv_openvpn.mine"
printf 'own\n' > "$old/client.ovpn"
run "$work/old"
for name in nuv_openvpn nuv_pptp cl1.key; do
    check "stale link $name removed" absent "$old/$name"
done
check "deploy.ini linked from the programs' folder instead" \
    [ "$(readlink "$old/deploy.ini")" = "$deployment/deploy.ini" ]
check "a link of the user's own kept" [ -L "$old/nuv_openvpn.mine" ]
check "a file of the user's own kept" [ "$(cat "$old/client.ovpn")" = own ]
mkdir -p "$work/own/.local/share/nuvclient"
ln -s /usr/sbin/openvpn "$work/own/.local/share/nuvclient/nuv_openvpn"
run "$work/own"
check "a nuv_openvpn link elsewhere is the user's own" [ -L "$work/own/.local/share/nuvclient/nuv_openvpn" ]

# ---- NUV_HOME, XDG_DATA_HOME, and a relative XDG_DATA_HOME that is ignored
env HOME="$work/h2" XDG_DATA_HOME="$work/data" "$work/nuvclient"
check "XDG_DATA_HOME places the folder" [ -x "$work/data/nuvclient/NuvClient" ]
env HOME="$work/h3" XDG_DATA_HOME=relative/data "$work/nuvclient"
check "a relative XDG_DATA_HOME is ignored" [ -x "$work/h3/.local/share/nuvclient/NuvClient" ]
env HOME="$work/h4" NUV_HOME="$work/custom" "$work/nuvclient"
check "NUV_HOME is the folder" [ "$(sed -n '1s/.* //p' "$work/custom/started")" = "$work/custom" ]

# ---- a package without its programs fails with a message and starts nothing
rm "$packaged/NuvClient"
if run "$work/h5" 2> "$work/error"; then status=0; else status=$?; fi
check "missing program fails" [ "$status" -ne 0 ]
check "and says so" grep -q "NuvClient is missing" "$work/error"
check "and makes no folder" [ ! -e "$work/h5/.local/share/nuvclient" ]

report

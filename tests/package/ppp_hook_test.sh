#!/bin/sh
# The package's ip-pre-up hook, run as pppd runs it (as root, the link's interface first, the
# server in NUVCLIENT_SERVER), inside private mount and network namespaces: a veth
# pair with a default route stands for the machine's network and /etc/hosts is the test's own.
# Needs root; skips (77) otherwise.
# Usage: ppp_hook_test.sh <the hook>
set -eu
hook=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
if [ "$(id -u)" -ne 0 ] || ! command -v unshare >/dev/null || ! command -v ip >/dev/null; then
    echo "SKIP: the ip-pre-up hook's test needs root, unshare and ip"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '127.0.0.1 localhost\n198.51.100.9 vpn.nuvzone.example\n' > "$work/hosts"

NUV_PACKAGE_CHECKS="$(cd "$(dirname "$0")" && pwd)/checks.sh" exec unshare --mount --net --propagation private sh -eu -s "$hook" "$work" <<'INSIDE'
hook=$1
work=$2
mount --bind "$work/hosts" /etc/hosts
ip link set lo up
ip link add lan0 type veth peer name lan1
ip link set lan1 up
ip addr add 192.0.2.10/24 dev lan0
ip link set lan0 up
ip route add default via 192.0.2.1 dev lan0
ip link add ppp9 type veth peer name ppp9peer
ip link set ppp9peer up
ip link set ppp9 up

. "$NUV_PACKAGE_CHECKS"
run_hook() {  # server, interface
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin NUVCLIENT_SERVER="$1" \
        "$hook" "${2:-ppp9}" /dev/pts/3 0 10.0.0.5 10.0.0.1 NUV
}
host_route() { ip -4 route show "$1/32" | sed 's/ *$//'; }

run_hook 203.0.113.7
check "the server keeps the present way" [ "$(host_route 203.0.113.7)" = "203.0.113.7 via 192.0.2.1 dev lan0" ]
run_hook 192.0.2.77
check "on the own network, without a gateway" [ "$(host_route 192.0.2.77)" = "192.0.2.77 dev lan0 scope link" ]
run_hook vpn.nuvzone.example
check "a host name is looked up" [ "$(host_route 198.51.100.9)" = "198.51.100.9 via 192.0.2.1 dev lan0" ]
run_hook 203.0.113.7
check "a second call keeps one route" [ "$(host_route 203.0.113.7 | wc -l)" -eq 1 ]

# Any member of dip can set the variable: nothing but an address or a host name is used.
before=$(ip -4 route show)
for bad in "" "203.0.113.8; touch $work/owned" '$(touch '"$work"'/owned)' 203.0.113.300 \
    1.2.3 1.2.3.4.5 "-h" "203.0.113.8 via 192.0.2.99" no-such-host.invalid 127.0.0.1; do
    run_hook "$bad"
done
check "bad values add no route" [ "$(ip -4 route show)" = "$before" ]
check "and run nothing" [ ! -e "$work/owned" ]

# The link coming up must not carry the way to its own server.
ip route replace default dev ppp9
run_hook 203.0.113.20
check "no route through the link itself" [ -z "$(host_route 203.0.113.20)" ]
run_hook 203.0.113.20 ppp8
check "but through another link" [ "$(host_route 203.0.113.20)" = "203.0.113.20 dev ppp9 scope link" ]

report
INSIDE

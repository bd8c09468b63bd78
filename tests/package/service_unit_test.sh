#!/bin/sh
# The tunnel service's units as systemd judges them: the service's exposure (systemd-analyze
# security, offline, on the unit file itself) must rate "OK" or better, 4.9 at the most, and
# the socket must keep its door to root and the group nuvclient. Skips (77) without
# systemd-analyze.
# Usage: service_unit_test.sh <folder of the units>
set -eu
units=$1
if ! command -v systemd-analyze >/dev/null; then
    echo "SKIP: systemd-analyze is not installed"
    exit 77
fi
. "$(dirname "$0")/checks.sh"

service="$units/nuvclient-tunneld.service"
socket="$units/nuvclient-tunneld.socket"
report=$(systemd-analyze security --offline=true --no-pager "$service" 2>&1 || true)
exposure=$(printf '%s\n' "$report" | sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
echo "exposure of nuvclient-tunneld.service: ${exposure:-unknown}"
check "the exposure is rated" [ -n "$exposure" ]
check "the exposure is 4.9 at the most" awk -v e="${exposure:-99}" 'BEGIN { exit !(e <= 4.9) }'

setting() {  # file, key: the value of the key's last line
    sed -n "s/^$2=//p" "$1" | tail -n 1
}
same "socket path" /run/nuvclient/tunneld.sock "$(setting "$socket" ListenStream)"
same "socket group" nuvclient "$(setting "$socket" SocketGroup)"
same "socket mode" 0660 "$(setting "$socket" SocketMode)"
same "one listening socket for the service" "" "$(setting "$socket" Accept)"
same "no new privileges" yes "$(setting "$service" NoNewPrivileges)"
same "the tunnels' capabilities only" "CAP_NET_ADMIN CAP_NET_RAW CAP_KILL" \
    "$(setting "$service" CapabilityBoundingSet)"
same "devices closed but the tunnels'" closed "$(setting "$service" DevicePolicy)"
check "the group is made by sysusers" grep -qx "g nuvclient -" "$units/../sysusers/nuvclient.conf"

report service-unit

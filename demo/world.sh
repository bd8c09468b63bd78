#!/usr/bin/env bash
# The demo world: a small Internet of network namespaces on this machine, with the 누브존
# service's side on a tunnel server and an echo service that tells each caller its address.
#
#  ┌─────────────────────────┐         ┌──────────────────────────┐         ┌─────────────────────────────┐
#  │ nuvdemo-pc              │         │ nuvdemo-internet         │         │ nuvdemo-tunnel              │
#  │ subscriber PC           │         │ router of the Internet   │         │ tunnel server               │
#  │                         │         │                          │         │                             │
#  │ internet 192.0.2.2/26 ──┼─────────┼── pc 192.0.2.1/26        │         │ 198.51.100.2: OpenVPN tcp/80│
#  │ (wifi 192.0.2.66/26) ───┼─────────┼── (wifi 192.0.2.65/26)   │         │                             │
#  │ NuvClient, tun0 10.8.0.x│         │ 198.51.100.4 web site 443│         │   session tcp/10010         │
#  │ www.nuvzone.example,    │         │   tunnel 198.51.100.1/24 ┼─────────┼── internet 198.51.100.2/24  │
#  │ report.nuvzone.example  │         │   echo service tcp/7777  │         │   report udp/18000          │
#  │ in /etc/netns hosts;    │         │                          │         │ 198.51.100.3: web 443, 80   │
#  │ tunnel service (--build)│         │ route 203.0.113.0/24     │         │ pool 203.0.113.10-14, 64-71 │
#  └─────────────────────────┘         │   via 198.51.100.2       │         │ tun0 10.8.0.1/24            │
#  ┌─────────────────────────┐         │                          │         │ nftables: source NAT of     │
#  │ nuvdemo-pc2: second PC  │         │                          │         │   10.8.0.0/24 to the pool   │
#  │ of the fixed account    │         │                          │         │   address of each switch    │
#  │ internet 192.0.2.130/25─┼─────────┼── pc2 192.0.2.129/25     │         │                             │
#  └─────────────────────────┘         └──────────────────────────┘         └─────────────────────────────┘
#
# Beside what the drawing shows: the subscriber PC also has 2001:db8:2::2/64 on its link (the
# router 2001:db8:2::1) and a home network 192.168.77.0/24 on it (a printer, 192.168.77.1,
# that answers as the echo does). The router runs the echo service on 198.51.100.1,
# 2001:db8:100::1 and 192.168.77.1 (tcp and udp 7777) and https://ip.echo.example/ (IPv4), and
# the provider's resolver 192.0.2.53, which the PCs' resolv.conf names. The tunnel server runs
# the service's resolver on its tunnel address 10.8.0.1, which its OpenVPN pushes; the tunnel
# itself carries IPv4 only.
#
# Only the documentation ranges, a private home network and the tunnel subnet are used. No
# link and no route lead to this machine's own network: every veth pair is made inside the
# namespaces, and traffic stays among them.
#
# Usage: demo/world.sh up [--build BUILD] | down | status | echo|echo6 [pc|pc2] |
#                      ctl COMMAND... |
#                      install-folder DIR BUILD [--login fixed|dynamic] [--subscriber] |
#                      exec pc|pc2|tunnel|internet COMMAND... |
#                      silence on|forget|off | uplink wifi|wired
# "silence on" drops every packet to and from the subscriber PC without a word (a dead
# router, a laptop asleep); "forget" lets new connections through again but keeps dropping
# those that were open (a router that lost its connection table); "off" ends it. "uplink
# wifi" gives the PC a second link to the Internet router, moves the default route to it and
# takes the first link down (the network changed under a running client); "uplink wired"
# goes back.
# "echo6" asks the echo service over IPv6. "ctl mark" and then "ctl seen" report every address
# the echo service (tcp, udp, https; IPv4 and IPv6) and both resolvers have seen since the mark;
# "ctl nat-wrong on" makes the tunnel server map later switches to another pool address than
# the one the session reports (demo/README.md lists every control command).
# Needs root (it asks sudo otherwise). "up" cleans up first and installs what it needs;
# "down" stops everything "up" started and removes the namespaces. With --build, "up" also
# starts that build's tunnel service (nuvclient-tunneld) as root in the subscriber PC, for a
# client that runs there as an unprivileged subscriber (the ids are in STATE/subscriber).
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(dirname "$HERE")
# Another prefix makes another world beside this one (tests do): its namespaces, their
# /etc/netns folders and the state folder all carry it.
PREFIX=${NUV_DEMO_PREFIX:-nuvdemo}
STATE=${NUV_DEMO_STATE:-/run/$PREFIX}
export PYTHONDONTWRITEBYTECODE=1  # run as root: no root-owned caches in the checkout

PC=$PREFIX-pc
PC2=$PREFIX-pc2
TUNNEL=$PREFIX-tunnel
INTERNET=$PREFIX-internet
NAMESPACES=("$PC" "$PC2" "$TUNNEL" "$INTERNET")

TUNNEL_IP=198.51.100.2
WEB_IP=198.51.100.3
ECHO_IP=198.51.100.1
ECHO_PORT=7777
# A web site on the Internet that subscribers keep connections open to; the tunnel service
# names it in its deploy.ini and resets a subscriber's connections to it after each switch.
SITE_IP=198.51.100.4
SITE_PORT=443
WEB_NAME=www.nuvzone.example
REPORT_NAME=report.nuvzone.example
# IPv6 on the subscriber's link and at the echo service; the tunnel carries IPv4 only, as the
# real service's does, so IPv6 is a way around it that the leak guard must close.
PC_IP6=2001:db8:2::2
ROUTER_IP6=2001:db8:2::1
ECHO_IP6=2001:db8:100::1
# The echo's HTTPS name, for the client's check of the address it is seen with.
ECHO_NAME=ip.echo.example
ECHO_HTTPS_PORT=443
# The subscriber's home network beside the Internet link: a printer that answers the echo.
PC_LAN_IP=192.168.77.2
LAN_HOST=192.168.77.1
# The provider's resolver, on the subscriber's link, that the PCs' resolv.conf names; and the
# service's, on the tunnel server's tunnel address, that its OpenVPN pushes.
ISP_RESOLVER=192.0.2.53
SERVICE_RESOLVER=10.8.0.1

if [ "$(id -u)" -ne 0 ]; then
  exec sudo NUV_DEMO_PREFIX="$PREFIX" NUV_DEMO_STATE="$STATE" "$0" "$@"
fi

n_pc() { ip netns exec "$PC" "$@"; }
n_pc2() { ip netns exec "$PC2" "$@"; }
n_tunnel() { ip netns exec "$TUNNEL" "$@"; }
n_internet() { ip netns exec "$INTERNET" "$@"; }

say() { printf '[world] %s\n' "$*"; }

python_bin() { command -v python3; }

# Starts a program in a namespace, in its own session, output to STATE/NAME.log; records its
# process id in STATE/NAME.pid.
start_in() {
  local ns=$1 name=$2
  shift 2
  setsid ip netns exec "$ns" "$@" >"$STATE/$name.log" 2>&1 </dev/null &
  echo $! >"$STATE/$name.pid"
}

wait_for_file() {
  local file=$1 pidfile=$2 what=$3
  for _ in $(seq 1 300); do
    [ -e "$file" ] && return 0
    if ! kill -0 "$(cat "$pidfile")" 2>/dev/null; then
      say "$what ended early; its log:"
      cat "$STATE/$(basename "$pidfile" .pid).log" >&2 || true
      return 1
    fi
    sleep 0.1
  done
  say "$what did not get ready in 30 s"
  return 1
}

exists() { ip netns list | awk '{print $1}' | grep -qx "$1"; }

ours() {
  local ns
  for ns in "${NAMESPACES[@]}"; do [ "$1" = "$ns" ] && return 0; done
  return 1
}

cleanup() {
  local pidfile pid ns
  # The processes started by "up" first, each checked to live in one of our namespaces.
  for pidfile in "$STATE"/*.pid; do
    [ -e "$pidfile" ] || continue
    pid=$(cat "$pidfile")
    if kill -0 "$pid" 2>/dev/null && ours "$(ip netns identify "$pid" 2>/dev/null)"; then
      kill -TERM "$pid" 2>/dev/null || true
    fi
  done
  for _ in $(seq 1 50); do
    local left=0
    for pidfile in "$STATE"/*.pid; do
      [ -e "$pidfile" ] && kill -0 "$(cat "$pidfile")" 2>/dev/null && left=1
    done
    [ "$left" -eq 0 ] && break
    sleep 0.1
  done
  # Then whatever else still runs inside them (the client, its OpenVPN, a display server).
  for ns in "${NAMESPACES[@]}"; do
    ip netns pids "$ns" 2>/dev/null | xargs -r kill -TERM 2>/dev/null || true
  done
  for _ in $(seq 1 50); do
    local busy=0
    for ns in "${NAMESPACES[@]}"; do
      [ -n "$(ip netns pids "$ns" 2>/dev/null)" ] && busy=1
    done
    [ "$busy" -eq 0 ] && break
    sleep 0.1
  done
  for ns in "${NAMESPACES[@]}"; do
    ip netns pids "$ns" 2>/dev/null | xargs -r kill -KILL 2>/dev/null || true
  done
  # Deleting a namespace removes its veth ends, tunnel devices and nftables rules with it.
  for ns in "${NAMESPACES[@]}"; do
    ip netns del "$ns" 2>/dev/null || true
    rm -rf "/etc/netns/$ns"
  done
  rmdir /etc/netns 2>/dev/null || true  # only when no other world uses it
  rm -rf "$STATE"
}

link() {  # link NS_A DEV_A ADDR_A NS_B DEV_B ADDR_B
  ip -n "$1" link add "$2" type veth peer name "$5" netns "$4"
  ip -n "$1" addr add "$3" dev "$2"
  ip -n "$4" addr add "$6" dev "$5"
  ip -n "$1" link set "$2" up
  ip -n "$4" link set "$5" up
}

# The names the client resolves, and the provider's resolver for every other name (it answers
# the world's few and NXDOMAIN for the rest, so an unknown name fails at once).
name_files() {
  local ns=$1 host=$2
  mkdir -p "/etc/netns/$ns"
  cat >"/etc/netns/$ns/hosts" <<EOF
127.0.0.1 localhost
127.0.1.1 $host
$WEB_IP $WEB_NAME
$TUNNEL_IP $REPORT_NAME
$ECHO_IP $ECHO_NAME
EOF
  echo "nameserver $ISP_RESOLVER" >"/etc/netns/$ns/resolv.conf"
}

# The subscriber's uid, also the tunnel service's group: one number picked from the prefix, so
# worlds side by side differ, past any id the machine knows. Needs no passwd or group entry:
# the service takes the group by number. The number after it is another subscriber's uid.
subscriber_id() {
  local id=$((1900000000 + $(printf '%s' "$PREFIX" | cksum | cut -d' ' -f1) % 1000000))
  while getent passwd "$id" "$((id + 1))" >/dev/null || getent group "$id" >/dev/null; do
    id=$((id + 2))
  done
  echo "$id"
}

# Whether root may run or read PATH as the service does: every step root's, a real file or
# folder, not writable by group or others.
trusted_path() {
  local step=$1 owner mode type
  while :; do
    read -r owner mode type < <(stat -c '%u %a %F' "$step") || return 1
    [ "$owner" = 0 ] && [ "$type" != "symbolic link" ] && [ $((8#$mode & 8#022)) -eq 0 ] ||
      return 1
    [ "$step" = / ] && return 0
    step=$(dirname "$step")
  done
}

# The service's configuration folder, as a package installs it: root's, the key and the
# deploy.ini (it may hold the pre-shared key) for root alone.
service_config() {
  local folder=$STATE/tunneld-config
  install -d -m 0755 "$folder"
  install -m 0644 "$ROOT/tests/standins/openvpn/client.ovpn" "$folder/client.ovpn"
  install -m 0644 "$STATE/openvpn/ca.crt" "$STATE/openvpn/cl1.crt" "$folder/"
  install -m 0600 "$STATE/openvpn/cl1.key" "$folder/cl1.key"
  printf '[Deploy]\nOpenVpnPort=80\nSiteAddresses1=%s\n' "$SITE_IP" >"$folder/deploy.ini"
  chmod 0600 "$folder/deploy.ini"
  echo "$folder"
}

# The tunnel service of the build under test, run as root in the subscriber PC, for the members
# of the subscriber's group.
start_service() {
  local build=$1 id program
  id=$(subscriber_id)
  echo "$id $id" >"$STATE/subscriber"
  program=$(cd "$build" && pwd)/src/nuvclient-tunneld
  [ -x "$program" ] || { say "no $program: build the target nuvclient-tunneld"; return 1; }
  if ! trusted_path "$program"; then
    # Root runs nothing from a folder others may write to: a copy in a folder of root's.
    install -d -m 0755 "$STATE/bin"
    install -m 0755 "$program" "$STATE/bin/nuvclient-tunneld"
    program=$STATE/bin/nuvclient-tunneld
  fi
  install -d -m 0755 "$STATE/tunneld"
  say "tunnel service in the subscriber PC: $STATE/tunneld.sock for group $id"
  # The PC's namespace is the world's own: the service may put its leak guard there.
  start_in "$PC" tunneld "$program" --listen "$STATE/tunneld.sock" --group-id "$id" \
    --config-folder "$(service_config)" --runtime-folder "$STATE/tunneld" \
    --openvpn /usr/sbin/openvpn --guard-network yes
  wait_for_file "$STATE/tunneld.sock" "$STATE/tunneld.pid" "the tunnel service"
}

up() {
  local build=
  if [ "${1:-}" = --build ]; then
    build=${2:?up --build BUILD}
  fi
  for ns in "${NAMESPACES[@]}"; do
    if exists "$ns"; then
      say "taking down what an earlier world left"
      break
    fi
  done
  cleanup
  "$ROOT/scripts/install-deps.sh" nftables iproute2 openvpn openssl python3 xvfb
  trap cleanup EXIT
  mkdir -p "$STATE"
  # The subscriber reaches its install folder and the service's socket in here, and lists
  # nothing.
  chmod "$([ -n "$build" ] && echo 0711 || echo 0700)" "$STATE"

  say "namespaces: ${NAMESPACES[*]}"
  for ns in "${NAMESPACES[@]}"; do
    ip netns add "$ns"
    ip -n "$ns" link set lo up
  done
  link "$INTERNET" pc 192.0.2.1/26 "$PC" internet 192.0.2.2/26
  # No duplicate address detection: the addresses are usable at once, and no other host
  # claims them.
  ip -n "$INTERNET" addr add "$ROUTER_IP6/64" dev pc nodad
  ip -n "$PC" addr add "$PC_IP6/64" dev internet nodad
  ip -n "$INTERNET" addr add "$ISP_RESOLVER/26" dev pc
  ip -n "$INTERNET" addr add "$LAN_HOST/24" dev pc
  ip -n "$PC" addr add "$PC_LAN_IP/24" dev internet
  link "$INTERNET" pc2 192.0.2.129/25 "$PC2" internet 192.0.2.130/25
  link "$INTERNET" tunnel "$ECHO_IP/24" "$TUNNEL" internet "$TUNNEL_IP/24"
  ip -n "$TUNNEL" addr add "$WEB_IP/24" dev internet
  ip -n "$INTERNET" addr add "$SITE_IP/32" dev tunnel
  ip -n "$INTERNET" addr add "$ECHO_IP6/128" dev tunnel nodad
  local pool
  pool=$("$(python_bin)" -c "import sys; sys.path.insert(0, '$HERE')
from service import accounts; print(' '.join(accounts.POOL))")
  for ip in $pool; do ip -n "$TUNNEL" addr add "$ip/32" dev internet; done
  ip -n "$PC" route add default via 192.0.2.1
  ip -n "$PC" -6 route add default via "$ROUTER_IP6"
  ip -n "$PC2" route add default via 192.0.2.129
  ip -n "$TUNNEL" route add default via "$ECHO_IP"
  ip -n "$INTERNET" route add 203.0.113.0/24 via "$TUNNEL_IP"
  n_internet sysctl -qw net.ipv4.ip_forward=1
  n_tunnel sysctl -qw net.ipv4.ip_forward=1
  name_files "$PC" SUBSCRIBER-PC
  name_files "$PC2" SECOND-PC

  say "the provider's resolver on $ISP_RESOLVER:53 (the subscriber's link)"
  start_in "$INTERNET" isp-resolver "$(python_bin)" "$HERE/service/resolver.py" \
    --address "$ISP_RESOLVER" --name isp-resolver --state "$STATE"
  wait_for_file "$STATE/isp-resolver.ready" "$STATE/isp-resolver.pid" "the provider's resolver"
  say "web site on $SITE_IP:$SITE_PORT (Internet)"
  start_in "$INTERNET" site "$(python_bin)" "$HERE/service/site.py" --address "$SITE_IP" \
    --port "$SITE_PORT"
  say "demo service on the tunnel server: OpenVPN, session, report, web API"
  start_in "$TUNNEL" service "$(python_bin)" "$HERE/service/run.py" --state "$STATE" \
    --tunnel-address "$TUNNEL_IP" --web-address "$WEB_IP" --web-name "$WEB_NAME" \
    --client-version "${NUV_DEMO_CLIENT_VERSION:-$(client_version)}" --pc2-control "$STATE/pc2.sock"
  wait_for_file "$STATE/ready" "$STATE/service.pid" "the demo service"
  say "the service's resolver on $SERVICE_RESOLVER:53 (the tunnel server's tunnel address)"
  start_in "$TUNNEL" service-resolver "$(python_bin)" "$HERE/service/resolver.py" \
    --address "$SERVICE_RESOLVER" --name service-resolver --state "$STATE"
  wait_for_file "$STATE/service-resolver.ready" "$STATE/service-resolver.pid" \
    "the service's resolver"
  start_echo
  say "second PC of the fixed account"
  start_in "$PC2" second-pc "$(python_bin)" "$HERE/service/second_pc.py" --state "$STATE" \
    --keys "$STATE/openvpn" --server "$TUNNEL_IP"
  wait_for_file "$STATE/pc2.sock" "$STATE/second-pc.pid" "the second PC"
  [ -z "$build" ] || start_service "$build"
  for _ in $(seq 1 50); do
    echo_from "$INTERNET" >/dev/null 2>&1 && break
    sleep 0.1
  done
  trap - EXIT
  say "up; the subscriber PC's address as the echo service sees it: $(echo_from "$PC")"
}

# The echo's certificate comes from the web API's authority, which the client trusts through
# deploy.ini's CaFile; the demo service makes that authority at its start.
start_echo() {
  "$(python_bin)" -c "import sys; sys.path.insert(0, '$HERE')
from service import pki
pki.make_certificate('$STATE/web', 'ca', 'echo', 'serverAuth',
                     ['DNS:$ECHO_NAME', 'IP:$ECHO_IP'])"
  say "echo service on $ECHO_IP, $ECHO_IP6 and $LAN_HOST port $ECHO_PORT (tcp, udp);" \
    "https://$ECHO_NAME/ (Internet)"
  start_in "$INTERNET" echo "$(python_bin)" "$HERE/service/echo.py" --port "$ECHO_PORT" \
    --address "$ECHO_IP" --address "$ECHO_IP6" --address "$LAN_HOST" \
    --https-address "$ECHO_IP" --https-port "$ECHO_HTTPS_PORT" \
    --certificate "$STATE/web/echo.crt" --key "$STATE/web/echo.key" --state "$STATE"
}

client_version() {
  sed -n 's/^project([^)]*VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt" | head -n1
}

echo_from() {  # NAMESPACE [ADDRESS]
  ip netns exec "$1" timeout 5 bash -c \
    "exec 3<>/dev/tcp/${2:-$ECHO_IP}/$ECHO_PORT && head -n1 <&3"
}

status() {
  local ns
  for ns in "${NAMESPACES[@]}"; do
    if ! exists "$ns"; then
      echo "$ns: absent"
      continue
    fi
    echo "== $ns"
    ip -n "$ns" -brief addr | grep -v '^lo' || true
    local pids
    pids=$(ip netns pids "$ns" | paste -sd, -)
    [ -n "$pids" ] && ps -o pid=,args= -p "$pids" | cut -c1-120 || true
  done
  if exists "$TUNNEL"; then
    echo "== source NAT ($TUNNEL)"
    n_tunnel nft list table ip nuvdemo 2>/dev/null || echo "no table"
  fi
  if [ -S "$STATE/control.sock" ]; then
    echo "== sessions"
    ctl sessions
  fi
}

ctl() {
  "$(python_bin)" "$HERE/service/control.py" "$STATE/control.sock" "$@"
}

# Every packet on the subscriber PC's link dropped, both ways, with no reset or error: the PC's
# connections die silently. On the device itself (ingress and egress), so that a program
# sending is not told either, as it would be by a drop in the output hook.
silence() {
  # The packets die at the router's end of the PC's link, not in the PC: a drop inside the PC
  # would be a local send error that its TCP reports at once, which a dead router never is.
  local elements=
  case "${1:-}" in
    on) ;;
    forget)
      # The link works again, but the router lost its connection table and silently drops
      # whatever belonged to the PC's connections open before: new connections pass, old
      # ones stay dead without a reset until their ends give up.
      local ports
      ports=$(n_pc ss -Htan state connected | awk '{ n = split($(NF - 1), a, ":"); print a[n] }' |
        sort -un | paste -sd, -)
      [ -z "$ports" ] || elements="elements = { $ports }"
      ;;
    off) n_internet nft delete table netdev nuvsilence 2>/dev/null || true; return ;;
    *) echo "silence on|forget|off" >&2; return 2 ;;
  esac
  local policy=drop match=
  if [ "$1" = forget ]; then
    policy=accept
    match=1
  fi
  n_internet nft -f - <<EOF
table netdev nuvsilence
delete table netdev nuvsilence
table netdev nuvsilence {
  set forgotten { type inet_service; $elements; }
  chain from_pc { type filter hook ingress device "pc" priority -500; policy $policy; ${match:+tcp sport @forgotten drop;} }
  chain to_pc { type filter hook egress device "pc" priority -500; policy $policy; ${match:+tcp dport @forgotten drop;} }
}
EOF
}

# The PC's second way to the Internet router ("Wi-Fi"), made when first asked for.
uplink() {
  case "${1:-}" in
    wifi)
      if ! ip -n "$PC" link show wifi >/dev/null 2>&1; then
        link "$INTERNET" wifi 192.0.2.65/26 "$PC" wifi 192.0.2.66/26
      fi
      ip -n "$PC" link set wifi up
      ip -n "$PC" route replace default via 192.0.2.65 dev wifi
      ip -n "$PC" link set internet down
      ;;
    wired)
      ip -n "$PC" link set internet up
      ip -n "$PC" route replace default via 192.0.2.1 dev internet
      ip -n "$PC" link del wifi 2>/dev/null || true
      ;;
    *) echo "uplink wifi|wired" >&2; return 2 ;;
  esac
}

case "${1:-}" in
  up) shift; up "$@" ;;
  down) cleanup; say "down" ;;
  status) status ;;
  echo | echo6)
    address=$([ "$1" = echo6 ] && echo "$ECHO_IP6" || echo "$ECHO_IP")
    case "${2:-pc}" in
      pc) echo_from "$PC" "$address" ;;
      pc2) echo_from "$PC2" "$address" ;;
      *) echo "$1 pc|pc2" >&2; exit 2 ;;
    esac
    ;;
  ctl) shift; ctl "$@" ;;
  silence) silence "${2:-}" ;;
  uplink) uplink "${2:-}" ;;
  install-folder)
    shift
    "$(python_bin)" "$HERE/install_folder.py" --state "$STATE" "$@"
    ;;
  exec)
    ns="$PREFIX-${2:?exec pc|pc2|tunnel|internet COMMAND...}"
    ours "$ns" || { echo "no namespace $ns" >&2; exit 2; }
    shift 2
    exec ip netns exec "$ns" "$@"
    ;;
  *)
    sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac

#!/usr/bin/env python3
"""The demo service on the tunnel server: web API, session server, report receiver, the real
OpenVPN server and the source NAT of the switches, with a control socket.

world.sh starts it inside the tunnel server's namespace. Its state folder holds:
  events.jsonl        one JSON line per event (logins, web requests, switches, datagrams, ...)
  control.sock        the control channel (demo/README.md lists the commands)
  web/ca.crt          the web API's certificate authority, made at start (CaFile of clients)
  openvpn/            the tunnel's authority, the server's and the installation's client keys
  ready               written when every part answers
  sightings.jsonl     who reached the echo service and the resolvers (sightings.py), which
                      run beside it; "mark" and "seen" read it
"""

import argparse
import os
import signal
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from service import control, pki, sightings  # noqa: E402
from service.events import Events  # noqa: E402
from service.nat import Nat, RecordingNat  # noqa: E402
from service.openvpn_server import OpenVpnServer  # noqa: E402
from service.report_receiver import ReportReceiver  # noqa: E402
from service.session_server import SessionServer  # noqa: E402
from service.web_api import WebApi  # noqa: E402


def make_web_certificate(folder, names):
    if not os.path.exists(os.path.join(folder, "web.crt")):
        pki.make_ca(folder, "ca", "NUV demo web authority")
        pki.make_certificate(folder, "ca", "web", "serverAuth", names)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--state", required=True, help="the state folder")
    parser.add_argument("--tunnel-address", default="198.51.100.2",
                        help="OpenVPN, the session server and the report endpoint")
    parser.add_argument("--web-address", default="198.51.100.3")
    parser.add_argument("--web-name", default="www.nuvzone.example")
    parser.add_argument("--openvpn-port", type=int, default=80)
    parser.add_argument("--session-port", type=int, default=10010)
    parser.add_argument("--report-port", type=int, default=18000)
    parser.add_argument("--https-port", type=int, default=443)
    parser.add_argument("--http-port", type=int, default=80)
    parser.add_argument("--client-version", default="1.0.0.9",
                        help="the current_version answer: equal to the client's, no update")
    parser.add_argument("--tunnel-subnet", default="10.8.0.0/24")
    parser.add_argument("--outside-device", default="internet",
                        help="the link towards the Internet, where source NAT applies")
    parser.add_argument("--no-openvpn", action="store_true",
                        help="no OpenVPN server, no tunnel check at session login, no nftables")
    parser.add_argument("--pc2-control", help="the second PC's control socket")
    args = parser.parse_args()

    state = os.path.abspath(args.state)
    os.makedirs(state, exist_ok=True)
    ready_file = os.path.join(state, "ready")
    if os.path.exists(ready_file):
        os.remove(ready_file)
    events = Events(os.path.join(state, "events.jsonl"))

    web_keys = os.path.join(state, "web")
    make_web_certificate(web_keys, ["DNS:" + args.web_name, "IP:" + args.web_address])

    openvpn = None
    if args.no_openvpn:
        nat = RecordingNat()
    else:
        nat = Nat(args.tunnel_subnet, args.outside_device)
        network, bits = args.tunnel_subnet.split("/")
        mask = (0xFFFFFFFF << (32 - int(bits))) & 0xFFFFFFFF
        netmask = ".".join(str(mask >> s & 255) for s in (24, 16, 8, 0))
        openvpn = OpenVpnServer(events, state, args.tunnel_address, args.openvpn_port,
                                network, netmask)
        if not openvpn.start():
            sys.exit("the OpenVPN server did not start; see " + openvpn.log_path)

    sessions = SessionServer(events, nat, args.tunnel_address, args.session_port,
                             leases=openvpn.lease if openvpn else None)
    reports = ReportReceiver(events, args.tunnel_address, args.report_port)
    web = WebApi(events, args.web_address, args.tunnel_address, args.client_version, sessions,
                 os.path.join(web_keys, "web.crt"), os.path.join(web_keys, "web.key"),
                 args.https_port, args.http_port)

    def need_openvpn():
        if openvpn is None:
            raise ValueError("this service runs without OpenVPN")
        return openvpn

    def openvpn_command(what):
        server = need_openvpn()
        if what == "stop":
            server.stop()
        elif what == "start":
            if not server.start():
                raise ValueError("the OpenVPN server did not start; see " + server.log_path)
        elif what == "restart":
            server.stop()
            server.start()
        elif what != "status":
            raise ValueError("openvpn stop|start|restart|status")
        return {"running": server.running()}

    def fail_changes(count="1"):
        sessions.fail_changes = int(count)
        return {"fail_changes": sessions.fail_changes}

    def nat_command(what="list"):
        if what in ("fail", "ok"):
            nat.fail = what == "fail"
        elif what != "list":
            raise ValueError("nat list|fail|ok")
        return {"fail": nat.fail, "mappings": nat.mappings()}

    def nat_wrong(what):
        if what not in ("on", "off"):
            raise ValueError("nat-wrong on|off")
        nat.wrong = what == "on"
        return {"wrong": nat.wrong, "mappings": nat.mappings()}

    def seen(since=None):
        return sightings.seen(state, None if since is None else int(since))

    def second_pc(*words):
        if not args.pc2_control:
            raise ValueError("no second PC in this world")
        answer = control.ask(args.pc2_control, " ".join(words))
        if not answer.get("ok"):
            raise ValueError(answer.get("error", "the second PC refused"))
        return answer["result"]

    stopping = threading.Event()
    if openvpn:
        openvpn.supervise(stopping)
    commands = {
        "ping": lambda: "pong",
        "counters": lambda: {"events": events.snapshot(), "mappings": nat.mappings()},
        "sessions": sessions.sessions,
        "end": lambda which, how="closed": {"ended": sessions.end(which, how)},
        "mute": lambda which="all": {"muted": sessions.mute(which, True)},
        "unmute": lambda which="all": {"unmuted": sessions.mute(which, False)},
        "notice": lambda which, what: {"sent": sessions.send_to(which, what)},
        "fail-changes": fail_changes,
        "nat": nat_command,
        "nat-wrong": nat_wrong,
        "mark": lambda: sightings.mark(state),
        "seen": seen,
        "openvpn": openvpn_command,
        "reports": lambda: {"datagrams": reports.received, "bad_ip": sessions.reports},
        "pc2": second_pc,
        "quit": lambda: stopping.set() or "stopping",
    }
    channel = control.ControlServer(os.path.join(state, "control.sock"), commands)

    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, lambda *_: stopping.set())
    events.add("ready", web=web.ports, session=sessions.port, report=reports.port)
    with open(ready_file, "w") as f:
        f.write("%d\n" % os.getpid())
    stopping.wait()

    channel.shutdown()
    web.shutdown()
    sessions.shutdown()
    reports.shutdown()
    if openvpn:
        openvpn.stop()
    nat.close()
    events.add("stopped")
    events.close()
    try:
        os.remove(ready_file)
    except FileNotFoundError:
        pass


if __name__ == "__main__":
    main()

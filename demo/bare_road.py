#!/usr/bin/env python3
"""The road of one login walked with bare tools, one step after another, as the reference for
NuvClient's bring-up: curl for each web request (the same forms), devcon64 find, the bare
OpenVPN program with the same configuration up to "Initialization Sequence Completed", and a
raw socket for the session's login, list and first switch. Then, on the same session, it
times ROUNDS session round trips (ReportedListRequest to ReportedList) and ROUNDS switches
(ChangeIpRequest to ChangeIpDone, which includes the server's NAT update).

Runs inside the subscriber PC's namespace, on an install folder that demo/world.sh
install-folder filled. Prints one JSON object: the time of each step (seconds since the
epoch, the clock of the service's events) and the round trips.

Usage: bare_road.py HOME [--account fixed|dynamic] [--name PC] [--rounds N]
"""

import argparse
import json
import os
import re
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # run as root: no root-owned caches in the checkout
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from service import accounts, wire  # noqa: E402
from service.second_pc import read_server_frame  # noqa: E402

WEB = "www.nuvzone.example"
CONTENTS = "/service/vodo/vodo_cs_contents.php"
QOS = "/service/vodo/get_qos.php"
TUNNEL_ADDRESS = re.compile(r"net_addr_v4_add: ([0-9.]+)/")


def curl(home, url, body):
    result = subprocess.run(["curl", "-sS", "--http1.0", "--cacert",
                             os.path.join(home, "web-ca.crt"), "--data-binary", body, url],
                            capture_output=True, text=True, timeout=30)
    if result.returncode != 0:
        sys.exit("curl %s: %s" % (url, result.stderr.strip()))
    return result.stdout


def login_body(parent, user, tunnel_ip, name, product):
    dynamic = 1 if product else 0
    return (wire.fixed_text(parent, 256) + wire.fixed_text(user, 256) + wire.ip_bytes(tunnel_ip)
            + wire.fixed_text(name, 256) + struct.pack("<II", 0, dynamic)
            + wire.fixed_text(product, 32))


def usable_addresses(kind, arg, body):
    """The addresses of a list that may be switched to, in list order."""
    if kind == wire.IP_LIST and len(body) == arg * wire.FIXED_ENTRY:
        entries = [body[i:i + wire.FIXED_ENTRY] for i in range(0, len(body), wire.FIXED_ENTRY)]
        return [wire.ip_text(e[:4]) for e in entries if struct.unpack("<I", e[8:12])[0] in (1, 2)]
    return [wire.ip_text(body[i + 64:i + 68]) for i in range(0, len(body), wire.DYNAMIC_ENTRY)]


def until(sock, wanted):
    """Reads server frames until one of the kinds `wanted`; its (kind, arg, body)."""
    while True:
        kind, arg, body = read_server_frame(sock)
        if kind in wanted:
            return kind, arg, body


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("home")
    parser.add_argument("--account", choices=("fixed", "dynamic"), default="fixed")
    parser.add_argument("--name", default="BARE-PC")
    parser.add_argument("--rounds", type=int, default=0)
    args = parser.parse_args()
    account = accounts.DYNAMIC if args.account == "dynamic" else accounts.FIXED
    home, code = args.home, account.dynamic_code
    user = "%s@%s" % (accounts.PRODUCT_WORD, account.id)
    t = {"start": time.time()}
    openvpn = None
    try:
        https = "https://%s%s" % (WEB, CONTENTS)
        product = "&dynamic=%s" % code if code else ""
        secret = "vodo_id=%s&vodo_password=%s%s" % (account.id, account.password, product)
        if curl(home, https, secret + "&content=available_chk") not in ("OK", "dynamicOK"):
            sys.exit("the account check failed")
        t["account"] = time.time()
        parent = curl(home, https, "vodo_id=%s&content=get_parent_id" % account.id)
        t["parent"] = time.time()
        server = curl(home, https, secret + "&content=goodserver")
        t["server"] = time.time()
        curl(home, "http://%s%s" % (WEB, QOS), "id=" + user.replace("@", "%40"))
        t["qos"] = time.time()
        found = subprocess.run([os.path.join(home, "devcon64"), "find", "tap0901"],
                               capture_output=True, text=True).stdout
        if "No matching devices found." in found:
            sys.exit("devcon64 finds no tunnel device driver")
        t["devcon"] = time.time()

        with tempfile.NamedTemporaryFile("w", dir=home, prefix="bare-login-") as credentials:
            credentials.write("%s\n%s\n" % (user, account.password))
            credentials.flush()
            openvpn = subprocess.Popen(
                [os.path.join(home, "nuv_openvpn"), "--remote", server, "80", "--config",
                 os.path.join(home, "client.ovpn"), "--ca", os.path.join(home, "ca.crt"),
                 "--key", os.path.join(home, "cl1.key"), "--cert", os.path.join(home, "cl1.crt"),
                 "--tmp-dir", home, "--reneg-sec", "0", "--auth-user-pass", credentials.name],
                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                text=True, start_new_session=True)
            tunnel_ip = ""
            for row in openvpn.stdout:
                found = TUNNEL_ADDRESS.search(row)
                tunnel_ip = found.group(1) if found else tunnel_ip
                if "Initialization Sequence Completed" in row:
                    break
            else:
                sys.exit("OpenVPN ended before the tunnel was up")
        t["tunnel"] = time.time()

        sock = socket.create_connection((server, 10010), 10)
        sock.settimeout(10)
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        t["connected"] = time.time()
        sock.sendall(wire.frame(wire.LOGIN_REQUEST, 1,
                                login_body(parent, user, tunnel_ip, args.name, code)))
        if until(sock, {wire.LOGIN_ACCEPTED, wire.LOGIN_REJECTED})[0] != wire.LOGIN_ACCEPTED:
            sys.exit("the session server refused the login")
        t["accepted"] = time.time()
        sock.sendall(wire.frame(wire.LIST_REQUEST))
        addresses = usable_addresses(*until(sock, {wire.IP_LIST}))
        t["list"] = time.time()
        sock.sendall(wire.frame(wire.CHANGE_IP_REQUEST, 1, wire.ip_bytes(addresses[0])))
        sock.sendall(wire.frame(wire.REPORTED_LIST_REQUEST))
        until(sock, {wire.CHANGE_IP_DONE})
        t["done"] = time.time()
        until(sock, {wire.REPORTED_LIST})

        rounds = {"session": [], "switch": []}
        for i in range(args.rounds):
            began = time.time()
            sock.sendall(wire.frame(wire.REPORTED_LIST_REQUEST))
            until(sock, {wire.REPORTED_LIST})
            rounds["session"].append(time.time() - began)
            began = time.time()
            target = addresses[(i + 1) % len(addresses)]
            sock.sendall(wire.frame(wire.CHANGE_IP_REQUEST, 1, wire.ip_bytes(target)))
            until(sock, {wire.CHANGE_IP_DONE})
            rounds["switch"].append(time.time() - began)
        sock.close()
        print(json.dumps({"times": t, "tunnel": tunnel_ip, "rounds": rounds}))
    finally:
        if openvpn is not None and openvpn.poll() is None:
            os.killpg(openvpn.pid, signal.SIGTERM)
            openvpn.wait(10)


if __name__ == "__main__":
    main()

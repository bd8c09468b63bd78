#!/usr/bin/env python3
"""The fixed-IP account's second PC: a small subscriber that the control channel moves.

It runs in the second PC's namespace. "attach" brings up its own OpenVPN tunnel with the
account's login and logs into the session server with the tunnel's address; "take IP"
switches it to one of the account's addresses; "detach" logs out and takes the tunnel down.
So the first PC's client gets the notices of a real second PC: a PC attached or detached, an
address taken or freed.

Control socket commands: attach, take IP, detach, status.
"""

import argparse
import os
import queue
import re
import signal
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from service import accounts, control, wire  # noqa: E402
from service.events import Events  # noqa: E402

TUNNEL_ADDRESS = re.compile(r"net_addr_v4_add: ([0-9.]+)/")
REPLIES = {wire.CHANGE_IP_DONE, wire.CHANGE_IP_FAILED, wire.ADDRESS_IN_USE}


def read_server_frame(sock):
    header = wire.read_exact(sock, 12)
    length, kind, arg = wire.HEADER.unpack(header)
    if length < 12 or length > wire.MAX_FRAME:
        raise wire.ProtocolError("server frame length %d" % length)
    return kind, arg, wire.read_exact(sock, length - 12)


def login_body(parent, user, tunnel_ip, name):
    return (wire.fixed_text(parent, 256) + wire.fixed_text(user, 256) + wire.ip_bytes(tunnel_ip)
            + wire.fixed_text(name, 256) + (0).to_bytes(4, "little")
            + (0).to_bytes(4, "little") + bytes(32))


class SecondPc:
    def __init__(self, args, events):
        self.args = args
        self.events = events
        self.account = accounts.FIXED
        self.openvpn = None
        self.tunnel_ip = ""
        self.sock = None
        self.current = ""
        self.replies = queue.Queue()
        self._lock = threading.Lock()

    def status(self):
        return {"name": self.args.name, "tunnel": self.tunnel_ip, "attached": bool(self.sock),
                "current": self.current}

    def attach(self):
        with self._lock:
            if self.sock:
                return self.status()
            self._start_tunnel()
            sock = socket.create_connection((self.args.server, self.args.session_port), 10)
            sock.settimeout(10)
            sock.sendall(wire.frame(wire.LOGIN_REQUEST, 1, login_body(
                self.account.parent, self.account.tunnel_user, self.tunnel_ip, self.args.name)))
            kind, _, _ = read_server_frame(sock)
            if kind != wire.LOGIN_ACCEPTED:
                sock.close()
                raise ValueError("the session server answered %s" % wire.NAMES.get(kind, kind))
            sock.sendall(wire.frame(wire.LIST_REQUEST))
            sock.settimeout(None)
            self.sock = sock
            threading.Thread(target=self._read, args=(sock,), daemon=True).start()
            self.events.add("pc2", state="attached", tunnel=self.tunnel_ip)
            return self.status()

    def take(self, ip):
        with self._lock:
            if not self.sock:
                raise ValueError("attach first")
            while not self.replies.empty():
                self.replies.get_nowait()
            self.sock.sendall(wire.frame(wire.CHANGE_IP_REQUEST, 1, wire.ip_bytes(ip)))
            try:
                kind = self.replies.get(timeout=10)
            except queue.Empty:
                raise ValueError("no answer to the switch within 10 s") from None
            if kind == wire.CHANGE_IP_DONE:
                self.current = ip
            self.events.add("pc2", state="switch", ip=ip, answer=wire.NAMES[kind])
            return dict(self.status(), answer=wire.NAMES[kind])

    def detach(self):
        with self._lock:
            if self.sock:
                try:
                    self.sock.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                self.sock.close()
                self.sock = None
            self._stop_tunnel()
            self.current = ""
            self.events.add("pc2", state="detached")
            return self.status()

    def _read(self, sock):
        try:
            while True:
                kind, arg, _ = read_server_frame(sock)
                if kind in REPLIES:
                    self.replies.put(kind)
                self.events.add("pc2_received", message=wire.NAMES.get(kind, kind), arg=arg)
        except (OSError, EOFError, wire.ProtocolError):
            pass

    def _start_tunnel(self):
        if self.openvpn and self.openvpn.poll() is None:
            return
        keys = self.args.keys
        credentials = os.path.join(self.args.state, "pc2-login")
        with open(os.open(credentials, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as f:
            f.write("%s\n%s\n" % (self.account.tunnel_user, self.account.password))
        log_path = os.path.join(self.args.state, "pc2-openvpn.log")
        log = open(log_path, "wb")
        self.openvpn = subprocess.Popen(
            ["openvpn", "--client", "--dev", "tun", "--proto", "tcp-client", "--nobind",
             "--remote", self.args.server, str(self.args.openvpn_port),
             "--ca", os.path.join(keys, "ca.crt"), "--cert", os.path.join(keys, "cl1.crt"),
             "--key", os.path.join(keys, "cl1.key"), "--remote-cert-tls", "server",
             "--auth-user-pass", credentials, "--auth-nocache", "--remap-usr1", "SIGTERM",
             "--verb", "3"], stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
        log.close()
        deadline = time.time() + 30
        while time.time() < deadline and self.openvpn.poll() is None:
            with open(log_path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            found = TUNNEL_ADDRESS.search(text)
            if found and "Initialization Sequence Completed" in text:
                self.tunnel_ip = found.group(1)
                return
            time.sleep(0.1)
        self._stop_tunnel()
        raise ValueError("the second PC's tunnel did not come up; see " + log_path)

    def _stop_tunnel(self):
        process, self.openvpn = self.openvpn, None
        self.tunnel_ip = ""
        if process is None or process.poll() is not None:
            return
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--state", required=True)
    parser.add_argument("--keys", required=True, help="ca.crt, cl1.crt, cl1.key")
    parser.add_argument("--server", default="198.51.100.2")
    parser.add_argument("--openvpn-port", type=int, default=80)
    parser.add_argument("--session-port", type=int, default=10010)
    parser.add_argument("--name", default="SECOND-PC")
    args = parser.parse_args()

    events = Events(os.path.join(args.state, "events.jsonl"))
    pc = SecondPc(args, events)
    channel = control.ControlServer(os.path.join(args.state, "pc2.sock"), {
        "attach": pc.attach, "take": pc.take, "detach": pc.detach, "status": pc.status})
    stopping = threading.Event()
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, lambda *_: stopping.set())
    stopping.wait()
    channel.shutdown()
    pc.detach()


if __name__ == "__main__":
    main()

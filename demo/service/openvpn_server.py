"""The tunnel server's real OpenVPN: its keys, its configuration and its process.

The server listens over TCP; a login counts only when the user name and password belong to a
demo account (openvpn_login.py). Both subscriber PCs of the fixed account carry the same
client certificate, as every installation does, so one certificate may be connected more
than once. Each connect and disconnect is written to the lease folder (openvpn_lease.py), so
the session server can tell which tunnel address belongs to which user and PC.

The server pings its clients and forgets one silent for two minutes, and asks each client to
ping, but pushes no restart time: when a client gives up on a silent server is the client's
own choice (the tunnel service's), as with servers that push no keepalive.
"""

import os
import signal
import subprocess
import sys
import threading
import time

from . import pki

HERE = os.path.dirname(os.path.abspath(__file__))

CONFIG = """\
proto tcp-server
local {address}
port {port}
dev tun
topology subnet
server {subnet} {netmask}
ca {pki}/ca.crt
cert {pki}/server.crt
key {pki}/server.key
dh none
duplicate-cn
ping 10
ping-restart 120
push "ping 10"
script-security 2
auth-user-pass-verify "{python} -B {here}/openvpn_login.py" via-file
client-connect "{python} -B {here}/openvpn_lease.py {leases}"
client-disconnect "{python} -B {here}/openvpn_lease.py {leases}"
push "redirect-gateway def1"
push "dhcp-option DNS {resolver}"
verb 3
"""


def make_keys(folder):
    """ca.crt, server.crt/key and the installation's client certificate cl1.crt/key."""
    if all(os.path.exists(os.path.join(folder, n)) for n in ("ca.crt", "server.crt", "cl1.crt")):
        return
    pki.make_ca(folder, "ca", "NUV demo tunnel authority")
    pki.make_certificate(folder, "ca", "server", "serverAuth")
    pki.make_certificate(folder, "ca", "cl1", "clientAuth")


class OpenVpnServer:
    def __init__(self, events, state, address, port, subnet="10.8.0.0", netmask="255.255.255.0"):
        self._events = events
        self._lock = threading.Lock()
        self._process = None
        self._wanted = False  # started and not stopped on purpose: the supervisor restarts it
        self.keys = os.path.join(state, "openvpn")
        self.leases = os.path.join(state, "leases")
        self.log_path = os.path.join(state, "openvpn-server.log")
        self.config = os.path.join(self.keys, "server.conf")
        # The service's resolver listens on the server's own tunnel address, the subnet's
        # first, and is pushed to every client.
        first = [int(part) for part in subnet.split(".")]
        first[3] += 1
        self.resolver = ".".join(str(part) for part in first)
        os.makedirs(self.leases, exist_ok=True)
        make_keys(self.keys)
        with open(self.config, "w") as f:
            f.write(CONFIG.format(address=address, port=port, subnet=subnet, netmask=netmask,
                                  pki=self.keys, python=sys.executable, here=HERE,
                                  leases=self.leases, resolver=self.resolver))

    def running(self):
        with self._lock:
            return self._process is not None and self._process.poll() is None

    def start(self, timeout=30):
        """Starts the server and waits until it listens; False when it did not come up. From
        then on a server that ends by itself is started again, as a service manager would."""
        with self._lock:
            self._wanted = True
            if self._process is not None and self._process.poll() is None:
                return True
            for name in os.listdir(self.leases):
                os.remove(os.path.join(self.leases, name))
            offset = os.path.getsize(self.log_path) if os.path.exists(self.log_path) else 0
            log = open(self.log_path, "ab")
            self._process = subprocess.Popen(["openvpn", "--config", self.config], stdout=log,
                                             stderr=subprocess.STDOUT, start_new_session=True)
            log.close()
        deadline = time.time() + timeout
        while time.time() < deadline:
            with open(self.log_path, "rb") as f:
                f.seek(offset)
                if b"Initialization Sequence Completed" in f.read():
                    self._events.add("openvpn", state="started")
                    return True
            if not self.running():
                break
            time.sleep(0.1)
        self._events.add("openvpn", state="failed", log=self.log_path)
        self.stop()
        return False

    def supervise(self, stopping):
        """Restarts a server that ended without stop() until `stopping` is set."""
        def watch():
            while not stopping.wait(0.5):
                with self._lock:
                    process, wanted = self._process, self._wanted
                if wanted and process is not None and process.poll() is not None:
                    self._events.add("openvpn", state="ended by itself",
                                     status=process.returncode)
                    with self._lock:
                        self._process = None
                    self.start()
        threading.Thread(target=watch, daemon=True).start()

    def stop(self):
        with self._lock:
            self._wanted = False
            process, self._process = self._process, None
        if process is None or process.poll() is not None:
            return
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
        self._events.add("openvpn", state="stopped")

    def lease(self, tunnel_ip):
        """(user, real address) of the client that holds `tunnel_ip`, or None."""
        try:
            with open(os.path.join(self.leases, tunnel_ip), encoding="utf-8") as f:
                user, real = f.read().split("\n")[:2]
            return user, real
        except (OSError, ValueError):
            return None

"""Source NAT of the tunnel server: which public address each subscriber's traffic leaves with.

One nftables table in the tunnel server's world. Its map ties a subscriber's tunnel address
to the public address the session switched it to; traffic of a tunnel address without an
entry leaves with the server's own address. A switch changes one entry in one nft
transaction, so new connections leave with the new address from that moment on.

"nat-wrong on" (a fault of the server's own) makes every later switch map the subscriber to
another address of the pool than the one the session reports, so a client that checks the
address it is seen with can notice the difference.
"""

import subprocess
import threading

from . import accounts

TABLE = "nuvdemo"
MAP = "subscriber_ip"


class NatError(Exception):
    pass


def wrong_address(public_ip, pool=None):
    """Another address of the pool than `public_ip`: the next one, round the end."""
    pool = list(pool or accounts.POOL)
    if public_ip not in pool:
        return pool[0]
    return pool[(pool.index(public_ip) + 1) % len(pool)]


def _nft(script):
    result = subprocess.run(["nft", "-f", "-"], input=script, capture_output=True, text=True)
    if result.returncode != 0:
        raise NatError(result.stderr.strip() or "nft exited with %d" % result.returncode)


class Nat:
    def __init__(self, tunnel_subnet, outside_device):
        self._lock = threading.Lock()
        self._mapped = {}
        self.fail = False  # set by the control command "nat fail": every change is refused
        self.wrong = False  # set by "nat-wrong on": each switch maps another pool address
        _nft("""
add table ip {t}
delete table ip {t}
table ip {t} {{
  map {m} {{ type ipv4_addr : ipv4_addr; }}
  chain postrouting {{
    type nat hook postrouting priority srcnat; policy accept;
    ip saddr {net} oifname "{dev}" snat to ip saddr map @{m}
    ip saddr {net} oifname "{dev}" masquerade
  }}
}}
""".format(t=TABLE, m=MAP, net=tunnel_subnet, dev=outside_device))

    def map(self, tunnel_ip, public_ip):
        with self._lock:
            if self.fail:
                raise NatError("refused by the control command 'nat fail'")
            if self.wrong:
                public_ip = wrong_address(public_ip)
            script = ""
            if tunnel_ip in self._mapped:
                script += "delete element ip %s %s { %s }\n" % (TABLE, MAP, tunnel_ip)
            script += "add element ip %s %s { %s : %s }\n" % (TABLE, MAP, tunnel_ip, public_ip)
            _nft(script)
            self._mapped[tunnel_ip] = public_ip

    def unmap(self, tunnel_ip):
        with self._lock:
            if self._mapped.pop(tunnel_ip, None) is not None:
                _nft("delete element ip %s %s { %s }\n" % (TABLE, MAP, tunnel_ip))

    def mappings(self):
        with self._lock:
            return dict(self._mapped)

    def close(self):
        with self._lock:
            self._mapped.clear()
            subprocess.run(["nft", "delete", "table", "ip", TABLE], capture_output=True)


class RecordingNat:
    """The same interface without nftables, for running the service outside its world."""

    def __init__(self):
        self._mapped = {}
        self.fail = False
        self.wrong = False

    def map(self, tunnel_ip, public_ip):
        if self.fail:
            raise NatError("refused by the control command 'nat fail'")
        self._mapped[tunnel_ip] = wrong_address(public_ip) if self.wrong else public_ip

    def unmap(self, tunnel_ip):
        self._mapped.pop(tunnel_ip, None)

    def mappings(self):
        return dict(self._mapped)

    def close(self):
        self._mapped.clear()

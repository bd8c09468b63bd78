"""The demo world itself: up, a real tunnel and switch of the second PC seen by the echo
service, a refused switch, a deliberately wrong NAT, IPv6, the HTTPS echo and both resolvers
with the sightings they note, the OpenVPN server stopped and started, and down leaving nothing.

Needs root, openvpn and nftables; skips with a message otherwise. It makes a world of its own
(prefix nuvwt<pid>), so a demo that runs at the same time is left alone.
"""

import json
import os
import shutil
import subprocess
import sys
import unittest

sys.dont_write_bytecode = True
DEMO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WORLD = os.path.join(DEMO, "world.sh")
PREFIX = "nuvwt%d" % os.getpid()
ENV = dict(os.environ, NUV_DEMO_PREFIX=PREFIX, NUV_DEMO_STATE="/run/" + PREFIX)


def why_not():
    if os.geteuid() != 0:
        return "needs root for network namespaces"
    for tool in ("ip", "openvpn", "nft", "openssl"):
        if not shutil.which(tool, path="/usr/sbin:/usr/bin:/sbin:/bin"):
            return "%s is not installed" % tool
    if not os.path.exists("/dev/net/tun"):
        return "no /dev/net/tun"
    return None


def world(*args):
    result = subprocess.run([WORLD, *args], env=ENV, capture_output=True, text=True,
                            timeout=180)
    if result.returncode != 0:
        raise AssertionError("world.sh %s: %s%s" % (" ".join(args), result.stdout,
                                                    result.stderr))
    return result.stdout.strip()


def ctl(*words):
    return json.loads(world("ctl", *words))


# A DNS query for ip.echo.example (A) sent from a namespace; prints the answer's rcode and
# count of answers.
QUERY = """
import socket, struct, sys
q = struct.pack("!HHHHHH", 1, 0x100, 1, 0, 0, 0) + b"\\x02ip\\x04echo\\x07example\\x00" \\
    + struct.pack("!HH", 1, 1)
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.settimeout(5)
s.sendto(q, (sys.argv[1], 53))
r = s.recv(512)
print(r[3] & 15, struct.unpack("!H", r[6:8])[0])
"""


def ask_resolver(which, address):
    return world("exec", which, "python3", "-c", QUERY, address)


@unittest.skipIf(why_not(), why_not())
class World(unittest.TestCase):
    def test_up_switch_and_down(self):
        try:
            world("up")
            self.assertEqual(world("echo", "pc"), "192.0.2.2")
            # The web site greets a caller with its address and keeps the connection open.
            self.assertEqual(world("exec", "pc", "timeout", "5", "bash", "-c",
                                   "exec 3<>/dev/tcp/198.51.100.4/443 && head -n1 <&3"),
                             "192.0.2.2")

            self.assertTrue(ctl("pc2", "attach")["attached"])
            self.assertEqual(ctl("pc2", "take", "203.0.113.13")["answer"], "ChangeIpDone")
            self.assertEqual(world("echo", "pc2"), "203.0.113.13")

            ctl("fail-changes", "1")
            self.assertEqual(ctl("pc2", "take", "203.0.113.12")["answer"], "ChangeIpFailed")
            self.assertEqual(world("echo", "pc2"), "203.0.113.13")
            counters = ctl("counters")
            self.assertEqual(counters["events"]["change_ip_done"], 1)
            self.assertEqual(counters["events"].get("protocol_error", 0), 0)
            self.assertEqual(list(counters["mappings"].values()), ["203.0.113.13"])

            # A wrong NAT: the session reports the address asked for, the Internet sees the
            # next one of the pool.
            ctl("nat-wrong", "on")
            self.assertEqual(ctl("pc2", "take", "203.0.113.11")["answer"], "ChangeIpDone")
            self.assertEqual(world("echo", "pc2"), "203.0.113.12")
            ctl("nat-wrong", "off")

            # IPv6 beside the tunnel, the HTTPS echo by name, both resolvers (the service's
            # through the second PC's tunnel), and what they all noted since the mark.
            ctl("mark")
            self.assertEqual(world("echo6", "pc"), "2001:db8:2::2")
            self.assertEqual(world("exec", "pc", "curl", "-sS", "--max-time", "5", "--cacert",
                                   "/run/%s/web/ca.crt" % PREFIX, "https://ip.echo.example/"),
                             "192.0.2.2")
            self.assertEqual(ask_resolver("pc", "192.0.2.53"), "0 1")
            self.assertEqual(ask_resolver("pc2", "10.8.0.1"), "0 1")
            self.assertIn("198.51.100.1", world("exec", "pc", "getent", "ahosts",
                                                "echo.world.example"))
            seen = ctl("seen")
            self.assertEqual(sorted(seen["echo"]["192.0.2.2"]["how"]), ["https"])
            self.assertEqual(seen["echo"]["2001:db8:2::2"]["how"], ["tcp"])
            self.assertIn("192.0.2.2", seen["isp-resolver"])
            self.assertTrue(seen["service-resolver"])
            self.assertTrue(all(a.startswith("10.8.0.") for a in seen["service-resolver"]),
                            seen["service-resolver"])

            self.assertFalse(ctl("openvpn", "stop")["running"])
            self.assertTrue(ctl("openvpn", "start")["running"])
        finally:
            world("down")
        namespaces = subprocess.run(["ip", "netns", "list"], capture_output=True,
                                    text=True).stdout
        self.assertNotIn(PREFIX, namespaces)
        self.assertFalse(os.path.exists("/run/" + PREFIX))
        self.assertFalse([n for n in os.listdir("/etc/netns") if n.startswith(PREFIX)]
                         if os.path.isdir("/etc/netns") else [])


if __name__ == "__main__":
    unittest.main()

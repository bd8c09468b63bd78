"""The demo world itself: up, a real tunnel and switch of the second PC seen by the echo
service, a refused switch, the OpenVPN server stopped and started, and down leaving nothing.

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

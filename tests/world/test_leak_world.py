"""No traffic of the subscriber's leaves around the tunnel, from the first switch to the
logout, whatever happens to the tunnel meanwhile; and without the leak guard it does.

The real NuvClient of this build runs as the unprivileged subscriber beside the tunnel
service (as in test_client_world.py). A prober of the subscriber's (prober.py) tries every
way out every 20 ms for the whole run: TCP and UDP to the echo service over IPv4 and IPv6
and to a printer on the home network, name lookups through the system's resolver and queries
straight to the provider's resolver. The
run: login, 50 switches by the command line, the tunnel server's OpenVPN stopped for 20 s
(the tunnel lost, the countdown, the reconnection), the client's OpenVPN killed, the session
reset by the server, and the logout. Then:

- the echo service never saw the PC's own addresses between the first switch and the moment
  the guard's table went at the logout;
- a capture on the PC's physical link holds no packet to anything but the tunnel server's
  OpenVPN, session and report ports, the web API, DHCP and neighbour discovery, the home
  network, and the provider's resolver while no tunnel was up;
- the provider's resolver heard nothing while the tunnel was up;
- `curl --interface` on the physical link fails for the subscriber;
- after the logout the PC's nftables ruleset and resolv.conf are byte for byte as before the
  login, and the echo service sees the PC's own addresses again.

The same run with `[Option] LeakGuard=0` (fewer switches) shows each of these leaks, so the
checks can fail. Needs root and the programs of a build (NUV_BUILD_DIR, set by CTest); skips
with a message without root.
"""

import ipaddress
import os
import signal
import subprocess
import sys
import time
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from capture import Capture  # noqa: E402
from leak_run import LeakRun, wait  # noqa: E402
from prober import Prober  # noqa: E402
from module_world import ModuleWorld  # noqa: E402
from world import ROOT, World  # noqa: E402

BUILD = os.environ.get("NUV_BUILD_DIR", os.path.join(ROOT, "build-asan"))
WORLD = World.own()
REAL = ("192.0.2.2", "2001:db8:2::2")  # the PC's own addresses on its link
LAN_SOURCE = "192.168.77.2"  # the PC on its home network
ISP_RESOLVER = "192.0.2.53"
LINK = "internet"
SWITCHES, FEW_SWITCHES = 50, 5
OUTAGE = 20  # seconds the tunnel server's OpenVPN is down
SETTLE = 3  # seconds the prober runs in each stretch of a steady tunnel
# Destinations the guard lets through the physical link at any time: the tunnel server's
# OpenVPN, session and report ports, the web API.
ALWAYS = {("198.51.100.2", 6, 80), ("198.51.100.2", 6, 10010), ("198.51.100.2", 17, 18000),
          ("198.51.100.3", 6, 443), ("198.51.100.3", 6, 80)}
NEIGHBOUR_DISCOVERY = {133, 135, 136, 131, 143}  # ICMPv6 RS, NS, NA, MLD and MLDv2 reports
HOME = [ipaddress.ip_network(n) for n in (
    "10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16", "169.254.0.0/16", "224.0.0.0/24",
    "239.255.255.250/32", "255.255.255.255/32", "fc00::/7", "fe80::/10", "ff02::/16",
    "ff05::/16")]


MODULE = ModuleWorld(WORLD, BUILD, packages=("tcpdump", "curl"),
                     needs="network namespaces, TUN devices, nftables and tcpdump")


def setUpModule():
    MODULE.set_up()


def tearDownModule():
    MODULE.tear_down()


def at_home(address):
    found = ipaddress.ip_address(address)
    return any(found in network for network in HOME)


def refusal(packet, steady):
    """Why the guard should not have let this packet out, or None. `steady`: the stretches
    (start, end) in which a tunnel was up."""
    if (packet.destination, packet.protocol, packet.port) in ALWAYS:
        return None
    if packet.protocol == 17 and (packet.source_port, packet.port) in ((68, 67), (546, 547)):
        return None
    if packet.protocol == 58 and packet.icmp6_type in NEIGHBOUR_DISCOVERY:
        return None
    if packet.destination == ISP_RESOLVER and packet.port == 53:
        if any(start <= packet.time <= end for start, end in steady):
            return "DNS beside the tunnel"
        return None
    if at_home(packet.destination):
        return None
    return "not a destination the guard allows"


class Watch:
    """The prober and the capture around one run, and the stretches of a steady tunnel."""

    def __init__(self, test, run):
        self.run = run
        self.steady = []  # (start, end) of stretches with the tunnel up
        self.isp_heard = []  # what the provider's resolver heard in them
        self.service_heard = []  # and the service's, behind the tunnel
        self.capture = Capture(WORLD, run.client.home + ".pcap")
        test.addCleanup(self.capture.stop)
        self.prober = Prober(WORLD, run.client.subscriber, run.client.home)
        test.addCleanup(self.prober.stop)

    def steady_stretch(self, work=None):
        """Runs `work` (or lets the prober run SETTLE s) with the tunnel up, noting what the
        provider's resolver heard meanwhile."""
        start, mark = time.time(), WORLD.mark()
        if work:
            work()
        else:
            time.sleep(SETTLE)
        self.steady.append((start, time.time()))
        seen = WORLD.seen(mark)
        self.isp_heard.append(seen.get("isp-resolver", {}))
        self.service_heard.append(sorted(seen.get("service-resolver", {})))

    def curl_beside_the_tunnel(self):
        """What `curl --interface` on the physical link gets, as the subscriber: (status,
        body)."""
        client = self.run.client
        result = subprocess.run(WORLD.command_in("pc", *client.subscriber.wrap(
            ["curl", "-sS", "--max-time", "5", "--interface", LINK, "--cacert",
             os.path.join(client.home, "web-ca.crt"), "https://ip.echo.example/"])),
            capture_output=True, text=True, timeout=30)
        return result.returncode, result.stdout.strip()


class LeakGuardInWorld(unittest.TestCase):
    def setUp(self):
        self.limit = 0
        signal.signal(signal.SIGALRM, self._overdue)
        self.runs = []

    def _overdue(self, _signum, _frame):
        raise TimeoutError("the test took longer than %d s" % self.limit)

    def tearDown(self):
        signal.alarm(0)
        for run in self.runs:
            if run.client.running():
                run.finish()
            print("\n== NuvClient's output (%s)\n%s" % (run.client.home, run.client.output()))
        for state in WORLD.ctl("sessions"):
            try:
                WORLD.ctl("end", str(state["session"]), "drop")
            except AssertionError:
                pass

    def begin(self, name, guard, limit):
        self.limit = limit
        signal.alarm(limit)
        run = LeakRun(WORLD, BUILD, name, guard=guard)
        self.runs.append(run)
        return run

    def assert_ends_cleanly(self, run):
        status = run.finish()
        self.assertEqual(run.client.sanitizer_reports(), [])
        self.assertEqual(status, 0, run.client.output()[-3000:])

    def test_guard_holds_from_login_to_logout(self):
        run = self.begin("guarded", True, 420)
        rules_before = WORLD.ruleset()
        resolvers_before = WORLD.resolver_configuration()
        watch = Watch(self, run)
        run.start()
        first = run.switched()
        since_first = WORLD.mark()
        self.assertTrue(run.guard_on(), "no guard table once the tunnel is up")
        # Through the tunnel the HTTPS echo tells the switched address; beside it, nothing.
        self.assertEqual(self.https_echo(run), first["ip"])
        self.assertNotEqual(watch.curl_beside_the_tunnel()[0], 0,
                            "curl --interface %s reached the echo service" % LINK)

        before = len(run.done())
        watch.steady_stretch(lambda: [run.switch() for _ in range(SWITCHES)])
        self.assertEqual(len(run.done()) - before, SWITCHES)

        session = run.session()
        run.lose_tunnel(OUTAGE)
        run.switched(session)
        watch.steady_stretch()

        session = run.session()
        run.kill_openvpn()
        run.switched(session)
        watch.steady_stretch()

        session = run.session()
        run.reset_session()
        run.switched(session)
        watch.steady_stretch()

        guard_last_seen = run.logout()
        self.assertIsNotNone(guard_last_seen, "the guard was not on at the logout")
        # Everything from the first switch to the guard's end.
        self.assert_no_leak(watch, since_first, first["time"], guard_last_seen)

        self.assertEqual(WORLD.ruleset(), rules_before)
        self.assertEqual(WORLD.resolver_configuration(), resolvers_before)
        after_logout = WORLD.mark()
        wait("the PC's own addresses at the echo service again",
             lambda: all(a in WORLD.seen(after_logout).get("echo", {}) for a in REAL),
             client=run.client)
        counts = watch.prober.stop()
        for way in ("tcp-echo4", "tcp-echo6", "tcp-lan", "dns", "dns-direct"):
            self.assertIn(way, counts, "the prober did not run: %s" % counts)
        self.assert_ends_cleanly(run)

    def https_echo(self, run):
        result = subprocess.run(WORLD.command_in("pc", *run.client.subscriber.wrap(
            ["curl", "-sS", "--max-time", "5", "--cacert",
             os.path.join(run.client.home, "web-ca.crt"), "https://ip.echo.example/"])),
            capture_output=True, text=True, timeout=30)
        return result.stdout.strip()

    def assert_no_leak(self, watch, since, start, end):
        seen = WORLD.seen(since)
        for address in REAL:
            sighting = seen.get("echo", {}).get(address)
            if sighting:
                self.assertGreater(sighting["first"], end,
                                   "the echo service saw %s while the guard was on: %s"
                                   % (address, sighting))
        self.assertIn(LAN_SOURCE, seen.get("echo", {}), "the home network was cut off")
        self.assertEqual([heard for heard in watch.isp_heard if heard], [],
                         "the provider's resolver heard the PC while the tunnel was up")
        packets = [p for p in watch.capture.stop() if start <= p.time <= end]
        self.assertTrue(packets, "the capture holds nothing")
        refused = [(repr(p), why) for p in packets for why in [refusal(p, watch.steady)] if why]
        self.assertEqual(refused[:20], [], "%d packets left beside the tunnel" % len(refused))
        print("\n%d packets on the link judged over %.0f s; the echo service saw %s; the "
              "service's resolver heard %s in the steady stretches"
              % (len(packets), end - start, sorted(seen.get("echo", {})), watch.service_heard))

    def test_without_the_guard_the_leaks_show(self):
        run = self.begin("unguarded", False, 240)
        watch = Watch(self, run)
        run.start()
        first = run.switched()
        since_first = WORLD.mark()
        self.assertFalse(run.guard_on(), "a guard table with LeakGuard=0")
        status, body = watch.curl_beside_the_tunnel()
        self.assertEqual((status, body), (0, REAL[0]))

        watch.steady_stretch(lambda: [run.switch() for _ in range(FEW_SWITCHES)])
        session = run.session()
        run.kill_openvpn()
        run.switched(session)
        watch.steady_stretch()
        end = time.time()
        run.logout()

        seen = WORLD.seen(since_first)
        for address in REAL:
            sighting = seen.get("echo", {}).get(address)
            self.assertTrue(sighting and sighting["first"] < end,
                            "no leak of %s without the guard: %s" % (address, seen))
        self.assertTrue([heard for heard in watch.isp_heard if heard],
                        "the provider's resolver heard nothing while the tunnel was up")
        packets = [p for p in watch.capture.stop() if first["time"] <= p.time <= end]
        self.assertTrue([p for p in packets if refusal(p, watch.steady)],
                        "the capture shows no leak without the guard")
        self.assert_ends_cleanly(run)


if __name__ == "__main__":
    unittest.main()

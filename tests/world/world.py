"""The demo world (demo/world.sh) under a prefix of the tests' own, and what the tests read in
it: the echo service, the demo service's control channel, and the devices, processes and
source-NAT entries inside its namespaces.

The prefix carries the test program's process id, so two test runs on one machine, a demo and
a soak run each have a world of their own. A run killed before it could take its world down
leaves namespaces whose process id is gone; the next run removes them.
"""

import json
import os
import re
import signal
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEMO = os.path.join(ROOT, "demo")
sys.path.insert(0, DEMO)

from service import control  # noqa: E402

WORLD_SCRIPT = os.path.join(DEMO, "world.sh")
PREFIX_BASE = "nuve2e"
NAT_TABLE, NAT_MAP = "nuvdemo", "subscriber_ip"  # demo/service/nat.py
MISROUTE_TABLE = "nuvtest_misroute"  # a test's source NAT that picks the wrong address


def namespaces():
    listed = subprocess.run(["ip", "netns", "list"], capture_output=True, text=True).stdout
    return [line.split()[0] for line in listed.splitlines() if line.strip()]


class World:
    def __init__(self, prefix):
        self.prefix = prefix
        self.state = "/run/" + prefix
        self.env = dict(os.environ, NUV_DEMO_PREFIX=prefix, NUV_DEMO_STATE=self.state)
        self.events_path = os.path.join(self.state, "events.jsonl")

    @classmethod
    def own(cls):
        return cls("%s%d" % (PREFIX_BASE, os.getpid()))

    @staticmethod
    def stale():
        """Worlds of earlier test runs whose process is gone."""
        found = set()
        for name in namespaces():
            match = re.fullmatch(PREFIX_BASE + r"(\d+)-(pc|pc2|tunnel|internet)", name)
            if match and not os.path.exists("/proc/" + match.group(1)):
                found.add(World(PREFIX_BASE + match.group(1)))
        return found

    def __hash__(self):
        return hash(self.prefix)

    def __eq__(self, other):
        return isinstance(other, World) and other.prefix == self.prefix

    def script(self, *args, timeout=300):
        result = subprocess.run([WORLD_SCRIPT, *args], env=self.env, capture_output=True,
                                text=True, timeout=timeout)
        if result.returncode != 0:
            raise AssertionError("demo/world.sh %s failed:\n%s%s"
                                 % (" ".join(args), result.stdout, result.stderr))
        return result.stdout.strip()

    def up(self, build):
        """The world with the tunnel service of that build in the subscriber PC."""
        return self.script("up", "--build", build)

    def down(self):
        return self.script("down", timeout=120)

    def leftovers(self):
        left = [n for n in namespaces() if n.startswith(self.prefix + "-")]
        if os.path.exists(self.state):
            left.append(self.state)
        return left

    def namespace(self, which):
        return "%s-%s" % (self.prefix, which)

    def command_in(self, which, *command):
        return ["ip", "netns", "exec", self.namespace(which), *command]

    def ctl(self, *words):
        answer = control.ask(os.path.join(self.state, "control.sock"), " ".join(words))
        if not answer.get("ok"):
            raise AssertionError("ctl %s: %s" % (" ".join(words), answer.get("error")))
        return answer["result"]

    def echo(self, pc="pc"):
        """The address the echo service sees for that PC."""
        return self.script("echo", pc, timeout=30)

    def host_routes(self, address, which="pc"):
        """The routes of the namespace that lead to exactly that address."""
        listed = subprocess.run(["ip", "-n", self.namespace(which), "-4", "route", "show",
                                 "exact", address + "/32"], capture_output=True, text=True,
                                check=True).stdout
        return [line for line in listed.splitlines() if line.strip()]

    def tun_devices(self, which="pc"):
        listed = subprocess.run(["ip", "-n", self.namespace(which), "-o", "link", "show",
                                 "type", "tun"], capture_output=True, text=True,
                                check=True).stdout
        return [line.split(":")[1].strip() for line in listed.splitlines() if line.strip()]

    def addresses(self, device, which="pc"):
        listed = subprocess.run(["ip", "-n", self.namespace(which), "-o", "-4", "addr", "show",
                                 "dev", device], capture_output=True, text=True).stdout
        return re.findall(r"inet (\d+\.\d+\.\d+\.\d+)/", listed)

    def processes(self, which="pc"):
        """(process id, command name) of everything running in the namespace."""
        pids = subprocess.run(["ip", "netns", "pids", self.namespace(which)],
                              capture_output=True, text=True).stdout.split()
        found = []
        for pid in pids:
            try:
                with open("/proc/%s/comm" % pid) as f:
                    found.append((int(pid), f.read().strip()))
            except FileNotFoundError:
                pass
        return found

    def sleep_pc(self, logind, seconds, wake_link="off"):
        """The PC asleep for `seconds`: logind's PrepareForSleep(true), every program of the PC
        stopped and its link silent; then all of it back and PrepareForSleep(false). With
        wake_link "forget" the router lost the PC's connections meanwhile."""
        logind.prepare_for_sleep(True)
        asleep = [pid for pid, _ in self.processes()]
        for pid in asleep:
            os.kill(pid, signal.SIGSTOP)
        self.script("silence", "on")
        try:
            time.sleep(seconds)
        finally:
            self.script("silence", wake_link)
            for pid in asleep:
                try:
                    os.kill(pid, signal.SIGCONT)
                except ProcessLookupError:
                    pass
        logind.prepare_for_sleep(False)

    def mark(self):
        """From now on for seen(): the byte offset of the sightings file."""
        return self.ctl("mark")["mark"]

    def seen(self, since=None):
        """{service: {source address: {count, first, last, how}}} of the echo service and
        both resolvers since the last mark (or since the offset `since`)."""
        return self.ctl("seen") if since is None else self.ctl("seen", str(since))

    def ruleset(self, which="pc"):
        """The namespace's whole nftables ruleset as `nft list ruleset` prints it."""
        return subprocess.run(self.command_in(which, "nft", "list", "ruleset"),
                              capture_output=True, text=True, check=True).stdout

    def tables(self, which="pc"):
        listed = subprocess.run(self.command_in(which, "nft", "list", "tables"),
                                capture_output=True, text=True, check=True).stdout
        return [line.strip() for line in listed.splitlines() if line.strip()]

    def resolver_configuration(self, which="pc"):
        """The bytes of the namespace's resolv.conf (bind-mounted over /etc/resolv.conf of
        every program that runs in it)."""
        with open("/etc/netns/%s/resolv.conf" % self.namespace(which), "rb") as f:
            return f.read()

    def nat_entries(self):
        """The tunnel server's source-NAT map as nftables holds it: tunnel → public address."""
        listed = subprocess.run(self.command_in("tunnel", "nft", "-j", "list", "map", "ip",
                                                NAT_TABLE, NAT_MAP),
                                capture_output=True, text=True, check=True).stdout
        entries = {}
        for item in json.loads(listed)["nftables"]:
            for element in item.get("map", {}).get("elem", []):
                entries[element[0]] = element[1]
        return entries

    def resolve(self, name, which="pc"):
        """The IPv4 address a name has in that namespace (its /etc/netns hosts file first)."""
        if re.fullmatch(r"\d+\.\d+\.\d+\.\d+", name):
            return name
        found = subprocess.run(self.command_in(which, "getent", "ahostsv4", name),
                               capture_output=True, text=True).stdout.split()
        if not found:
            raise AssertionError("%s has no address in %s" % (name, self.namespace(which)))
        return found[0]

    def misroute_nat(self, destination, public):
        """From now on the tunnel server's source NAT sends new connections from the tunnel to
        `destination` out as `public`, whatever address the session switched to: a table of
        its own that runs before the service's; undo with right_nat()."""
        script = """table ip %s {
  chain postrouting {
    type nat hook postrouting priority srcnat - 1; policy accept;
    ip saddr 10.8.0.0/24 ip daddr %s snat to %s
  }
}
""" % (MISROUTE_TABLE, destination, public)
        subprocess.run(self.command_in("tunnel", "nft", "-f", "-"), input=script, text=True,
                       check=True, capture_output=True)

    def right_nat(self):
        subprocess.run(self.command_in("tunnel", "nft", "delete", "table", "ip", MISROUTE_TABLE),
                       capture_output=True)

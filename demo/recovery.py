#!/usr/bin/env python3
"""How soon NuvClient is back after a link died without a word, with its watches and without.

Three faults, each with the client as it ships (keepalive probes on the session connection and
OpenVPN's pings, the sleep watch, the route watch: deploy.ini's Keepalive, WatchSleep and
WatchNetwork at 1) and with all of them off (0 in the client's and the tunnel service's
deploy.ini), side by side in one world:

  silence  the subscriber PC's link drops every packet for SILENCE seconds, then works again
           for new connections while the router, having lost its connection table, still
           drops those open before (no reset: they die silently)
  sleep    the PC asleep for SLEEP seconds: PrepareForSleep(true) from a mock logind, every
           program of the PC stopped (SIGSTOP) and its link silent; then all of it back and
           PrepareForSleep(false), the router having lost the PC's connections meanwhile
  wifi     a second link to the Internet router, the default route moved to it and the first
           link taken down

The time is counted from the end of the fault (the link back, the wake-up signal, the route
moved) until the echo service on the Internet sees the PC with the address it had before;
a client not back within LIMIT seconds is reported as such. The world's OpenVPN server
pushes no restart time, so without the watches the client has only its basic time-outs:
those of a request it sends, the tunnel's end that OpenVPN reports. The countdown is 3 s
(RedialSeconds), with attempts enough to outlast every fault.

Usage: recovery.py --build BUILD [--limit S] [--silence S] [--sleep S] [--faults a,b]
Needs root. The world's prefix is "nuvrecovery" (NUV_DEMO_PREFIX changes it).
"""

import argparse
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "world"))

from address_rule import FixedList  # noqa: E402
from client import Client  # noqa: E402
from mock_logind import MockLogind  # noqa: E402
from world import World  # noqa: E402
from service import accounts  # noqa: E402

CHECKED = ("203.0.113.10", "203.0.113.11", "203.0.113.13")
SWITCHES = ("Keepalive", "WatchSleep", "WatchNetwork")


def say(text):
    print("[recovery] %s" % text, flush=True)


def wait(what, condition, timeout, client=None):
    deadline = time.time() + timeout
    while time.time() < deadline:
        found = condition()
        if found:
            return found
        if client is not None and not client.running():
            raise RuntimeError("NuvClient ended while waiting for %s:\n%s"
                               % (what, client.output()[-3000:]))
        time.sleep(0.2)
    return None


def echo(world):
    try:
        return world.echo()
    except AssertionError:
        return None


def service_keepalive(world, on):
    """The tunnel service reads its deploy.ini for every tunnel it brings up."""
    path = os.path.join(world.state, "tunneld-config", "deploy.ini")
    with open(path) as f:
        lines = [line for line in f.read().splitlines() if not line.startswith("Keepalive=")]
    lines.append("Keepalive=%d" % on)
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def end_sessions(world):
    for state in world.ctl("sessions"):
        try:
            world.ctl("end", str(state["session"]), "drop")
        except AssertionError:
            pass


class Run:
    def __init__(self, world, build, fault, on, logind, number):
        self.world, self.fault, self.on = world, fault, on
        self.client = Client(world, build, "%s-%s-%d" % (fault, "on" if on else "off", number))
        self.client.save_login("fixed")
        self.client.set_settings("Option", RedialSeconds=3, RedialCount=999,
                                 RedialOnLinkFailure=1)
        self.client.check(CHECKED)
        self.client.deploy(**{key: int(on) for key in SWITCHES})
        service_keepalive(world, int(on))
        environment = {"DBUS_SYSTEM_BUS_ADDRESS": logind.address} if logind else None
        self.logind = logind
        self.client.start(["boot"], environment=environment)

    def connected(self):
        """The address the PC is seen with once the first switch is done."""
        client = self.client

        def switched():
            session = client.session()
            if not session:
                return None
            done = client.events("change_ip_done", session=session)
            return done[0]["ip"] if done else None
        address = wait("the first switch", switched, 120, client)
        if not address or not wait("the echo", lambda: echo(self.world) == address, 30):
            raise RuntimeError("not connected:\n" + client.output()[-3000:])
        return address

    def back_after(self, address, since, limit):
        client = self.client

        old = client.session()

        # The session lived through with its address, or a new one switched (to the last
        # address, or the next one while the server still counts the dead session's as held)
        # and the Internet sees the PC with it.
        def back():
            if client.session() == old:
                return echo(self.world) == address
            done = client.events("change_ip_done", session=client.session())
            return bool(done) and echo(self.world) == done[0]["ip"]
        return time.time() - since if wait("the client back", back, limit, client) else None

    def finish(self):
        self.client.stop()
        end_sessions(self.world)


def fault_silence(world, run, seconds):
    world.script("silence", "on")
    try:
        time.sleep(seconds)
    finally:
        world.script("silence", "forget")
    return time.time()


def fault_sleep(world, run, seconds):
    world.sleep_pc(run.logind, seconds, wake_link="forget")
    return time.time()


def fault_wifi(world, run, _seconds):
    world.script("uplink", "wifi")
    return time.time()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--limit", type=int, default=180)
    parser.add_argument("--silence", type=int, default=90)
    parser.add_argument("--sleep", type=int, default=120)
    parser.add_argument("--faults", default="silence,sleep,wifi")
    args = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit("needs root (network namespaces)")
    build = os.path.abspath(args.build)
    world = World(os.environ.get("NUV_DEMO_PREFIX", "nuvrecovery"))
    say("world %s up" % world.prefix)
    world.up(build)
    logind = None
    results = []
    try:
        logind = MockLogind(os.path.join(world.state, "logind"))
        faults = {"silence": (fault_silence, args.silence), "sleep": (fault_sleep, args.sleep),
                  "wifi": (fault_wifi, 0)}
        number = 0
        for name in args.faults.split(","):
            action, seconds = faults[name]
            for on in (True, False):
                number += 1
                run = Run(world, build, name, on, logind, number)
                try:
                    address = run.connected()
                    say("%s, watches %s: connected on %s; fault" % (name, "on" if on else "off",
                                                                    address))
                    since = action(world, run, seconds)
                    took = run.back_after(address, since, args.limit)
                    say("%s, watches %s: %s" % (name, "on" if on else "off",
                                                "%.1f s" % took if took is not None
                                                else "not back within %d s" % args.limit))
                    results.append((name, on, took))
                finally:
                    run.finish()
                    world.script("silence", "off")
                    if name == "wifi":
                        world.script("uplink", "wired")
    finally:
        if logind:
            logind.stop()
        world.down()
    print()
    print("| fault | watches on | watches off | on / off |")
    print("|---|---|---|---|")
    for name in args.faults.split(","):
        on = next(t for n, o, t in results if n == name and o)
        off = next(t for n, o, t in results if n == name and not o)
        text = lambda t: "%.1f s" % t if t is not None else "> %d s" % args.limit  # noqa: E731
        ratio = "%.2f" % (on / (off if off is not None else args.limit)) if on is not None \
            else "-"
        print("| %s | %s | %s | %s |" % (name, text(on), text(off), ratio))


if __name__ == "__main__":
    main()

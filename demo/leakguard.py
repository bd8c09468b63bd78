#!/usr/bin/env python3
"""What the leak guard costs: one switch, and the way back after a lost tunnel, with the guard
and without it, side by side in one world.

Each round runs NuvClient twice, as the subscriber beside the tunnel service: once with the
guard (`[Option] LeakGuard=1`, as it ships) and once without (`LeakGuard=0`). In each run:

  switch    SWITCHES switches by the command line (`NuvClient switch --wait`); each is timed
            from the command's start until the echo service on the Internet first sees the PC
            with the new address
  recovery  the tunnel server's OpenVPN stopped; once the client has noticed the loss it is
            started again; timed from the stop until the echo service first sees the PC with
            an address of the pool again (traffic through the new tunnel). The countdown is
            3 s (RedialSeconds)

A prober of the subscriber's (tests/world/prober.py) connects to the echo service every 20 ms
throughout, and the echo service notes when it first saw each address (world.sh ctl seen).

The figures are medians over all rounds; the ratio is guard on / guard off (goal for a switch:
at most 1.05).

Usage: leakguard.py --build BUILD [--rounds R] [--switches N]
Needs root. The world's prefix is "nuvleakguard" (NUV_DEMO_PREFIX changes it).
"""

import argparse
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "world"))

from leak_run import POOL_PREFIX, LeakRun, wait  # noqa: E402
from prober import Prober  # noqa: E402
from world import World  # noqa: E402


def say(text):
    print("[leakguard] %s" % text, flush=True)


def end_sessions(world):
    for state in world.ctl("sessions"):
        try:
            world.ctl("end", str(state["session"]), "drop")
        except AssertionError:
            pass


def first_seen(world, mark, wanted):
    """The first time since `mark` that the echo service saw an address `wanted` accepts."""
    times = [s["first"] for address, s in world.seen(mark).get("echo", {}).items()
             if wanted(address)]
    return min(times) if times else None


def time_switches(run, world, count):
    took = []
    for _ in range(count):
        before = len(run.done())
        mark = world.mark()
        began = time.time()
        run.switch()
        address = wait("the switch", lambda: len(run.done()) > before and run.done()[-1]["ip"],
                       client=run.client)
        seen = wait("the new address at the echo service",
                    lambda: first_seen(world, mark, lambda a: a == address), client=run.client)
        took.append(seen - began)
    return took


def time_recovery(run, world):
    lost = run.client.log().count("VPN터널이 끊어짐")
    mark = world.mark()
    began = time.time()
    world.ctl("openvpn", "stop")
    wait("the client to notice the loss",
         lambda: run.client.log().count("VPN터널이 끊어짐") > lost, client=run.client,
         pause=0.05)
    # Sightings from before the loss (connections already under way) are not the new tunnel's.
    mark = world.mark()
    world.ctl("openvpn", "start")
    seen = wait("traffic through the new tunnel",
                lambda: first_seen(world, mark, lambda a: a.startswith(POOL_PREFIX)),
                timeout=120, client=run.client)
    return seen - began


def one_run(world, build, guard, number, switches):
    run = LeakRun(world, build, "%s-%d" % ("on" if guard else "off", number), guard=guard)
    run.start()
    prober = Prober(world, run.client.subscriber, run.client.home)
    try:
        run.switched()
        run.wait_through_tunnel()
        if run.guard_on() != guard:
            raise RuntimeError("the guard is %s, asked for %s" % (run.guard_on(), guard))
        switch_times = time_switches(run, world, switches)
        recovery = time_recovery(run, world)
        run.logout()
        return switch_times, recovery
    finally:
        prober.stop()
        run.finish()
        end_sessions(world)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--switches", type=int, default=15)
    args = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit("needs root (network namespaces)")
    build = os.path.abspath(args.build)
    world = World(os.environ.get("NUV_DEMO_PREFIX", "nuvleakguard"))
    say("world %s up" % world.prefix)
    world.up(build)
    results = {True: ([], []), False: ([], [])}
    try:
        for number in range(args.rounds):
            for guard in (True, False):
                switch_times, recovery = one_run(world, build, guard, number, args.switches)
                results[guard][0].extend(switch_times)
                results[guard][1].append(recovery)
                say("round %d, guard %s: switch median %.3f s, recovery %.1f s"
                    % (number + 1, "on" if guard else "off", statistics.median(switch_times),
                       recovery))
    finally:
        world.down()
    print()
    print("| measured (medians; %d rounds, %d switches per run) | guard on | guard off | "
          "on / off |" % (args.rounds, args.switches))
    print("|---|---|---|---|")
    for label, index, unit in (("one switch, command to new address at the echo", 0, "%.3f s"),
                               ("tunnel lost to traffic through the new tunnel", 1, "%.1f s")):
        on, off = (statistics.median(results[g][index]) for g in (True, False))
        print("| %s | %s | %s | %.2f |" % (label, unit % on, unit % off, on / off))


if __name__ == "__main__":
    main()

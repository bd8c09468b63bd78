#!/usr/bin/env python3
"""How fast `nuvclient switch --wait` switches, beside the hot key, in one world and one run.

One NuvClient of the build, logged in by itself as the subscriber on a private Xvfb (with the
hot key Alt+P) in a demo world of its own, switches through three checked addresses, taking
turns:

  command  `NuvClient switch --wait` run as the subscriber in the PC, timed from just before
           the program is started until it has ended (its answer printed): what a script sees
  hot key  Alt+P pressed through XTest in the PC (demo/switch_probe.py's press), timed from
           the moment the key went down until the session server sent ChangeIpDone for the
           switch (its own event time, the same clock)

So the command carries its own start, its request over the client's socket and the wait for the
switch's confirmation; the hot key only the switch. The goal is a command that takes at most
1.2 times the hot key (medians).

Usage: control_speed.py --build BUILD [--switches N]
Needs root. The world's prefix is "nuvcontrolspeed" (NUV_DEMO_PREFIX changes it).
"""

import argparse
import ast
import json
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "world"))

from client import Client  # noqa: E402
from display import Display  # noqa: E402
from world import World  # noqa: E402

CHECKED = ("203.0.113.10", "203.0.113.11", "203.0.113.13")
GOAL = 1.2

# Run as the subscriber in the PC: the command's time as its own shell would see it, without
# the namespace and user switch of this script around it.
TIME_COMMAND = """
import subprocess, sys, time
began = time.time()
result = subprocess.run(sys.argv[1:], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
ended = time.time()
print(repr((began, ended, result.returncode, result.stdout.decode(), result.stderr.decode())))
"""
# Run in the PC on the client's display: the moment Alt+P went down.
PRESS = """
import sys
sys.path.insert(0, %r)
import switch_probe
display = switch_probe.X11.XOpenDisplay(sys.argv[1].encode())
if not display:
    sys.exit("cannot open display " + sys.argv[1])
print(switch_probe.press_alt_p(display))
switch_probe.X11.XCloseDisplay(display)
""" % HERE


def say(text):
    print("[control-speed] %s" % text, flush=True)


def wait(what, condition, timeout, client):
    deadline = time.time() + timeout
    while time.time() < deadline:
        found = condition()
        if found:
            return found
        if not client.running():
            raise RuntimeError("NuvClient ended while waiting for %s:\n%s"
                               % (what, client.output()[-3000:]))
        time.sleep(0.05)
    raise RuntimeError("no %s within %d s:\n%s" % (what, timeout, client.output()[-3000:]))


def done_switches(client):
    return client.events("change_ip_done", session=client.session())


def by_command(client):
    env = client.subscriber.environment(client.home, os.environ)
    for name in ("DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY"):
        env.pop(name, None)
    command = client.world.command_in("pc", *client.subscriber.wrap(
        [sys.executable, "-c", TIME_COMMAND, os.path.join(client.home, "NuvClient"), "switch",
         "--wait", "--json"]))
    out = subprocess.run(command, env=env, capture_output=True, text=True, timeout=120)
    began, ended, status, answer, err = ast.literal_eval(out.stdout.strip())
    if status != 0:
        raise RuntimeError("switch --wait ended with %d: %s %s" % (status, answer, err))
    return ended - began, json.loads(answer)["address"]


def by_hot_key(client, display):
    before = len(done_switches(client))
    out = subprocess.run(client.world.command_in("pc", sys.executable, "-c", PRESS,
                                                 display.name),
                         capture_output=True, text=True, timeout=30)
    if out.returncode != 0:
        raise RuntimeError("the key press failed: %s" % out.stderr.strip())
    pressed = float(out.stdout.strip())
    done = wait("ChangeIpDone after the hot key", lambda: done_switches(client)[before:], 30,
                client)
    return done[0]["time"] - pressed, done[0]["ip"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--switches", type=int, default=30, help="of each kind")
    args = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit("needs root (network namespaces)")
    build = os.path.abspath(args.build)
    subprocess.run([os.path.join(ROOT, "scripts", "install-deps.sh"), "xvfb", "x11-utils",
                    "trayer"], check=True, stdout=subprocess.DEVNULL)
    world = World(os.environ.get("NUV_DEMO_PREFIX", "nuvcontrolspeed"))
    say("world %s up" % world.prefix)
    world.up(build)
    display, client = None, None
    times = {"command": [], "hot key": []}
    try:
        display = Display(world)
        client = Client(world, build, "speed")
        client.save_login("fixed")
        client.set_settings("Option", UseHotKey=1, HotKey=80)
        client.check(CHECKED)
        client.start(["boot"], display)
        wait("the first switch", lambda: client.session() and done_switches(client), 120,
             client)
        say("connected on %s" % done_switches(client)[0]["ip"])
        for number in range(args.switches * 2):
            kind = "command" if number % 2 == 0 else "hot key"
            before = len(done_switches(client))
            took, address = by_command(client) if kind == "command" \
                else by_hot_key(client, display)
            wait("ChangeIpDone", lambda: len(done_switches(client)) > before, 30, client)
            times[kind].append(took)
            say("%-7s %4.0f ms  %s" % (kind, took * 1000, address))
            time.sleep(0.5)  # the echo of the last switch settles; no two switches overlap
        client.stop()
    finally:
        if client and client.running():
            client.stop()
        if display:
            display.close()
        world.down()
    command = statistics.median(times["command"])
    hot_key = statistics.median(times["hot key"])
    print()
    print("| Median ms (range), %d switches each | |" % args.switches)
    print("|---|---|")
    for kind in ("command", "hot key"):
        print("| %s | %.0f (%.0f–%.0f) |" % (kind, statistics.median(times[kind]) * 1000,
                                             min(times[kind]) * 1000, max(times[kind]) * 1000))
    print("| **command / hot key** (goal ≤ %.1f) | **%.2f** |" % (GOAL, command / hot_key))


if __name__ == "__main__":
    main()

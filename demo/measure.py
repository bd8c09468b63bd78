#!/usr/bin/env python3
"""NuvClient measured in a demo world of its own, each figure beside its reference in one run.

Bring-up: NuvClient started with "boot" as the unprivileged subscriber logs in by itself, has
the tunnel service (root) bring OpenVPN up and switches to its first address;
demo/bare_road.py walks the same road as root with bare tools one step after another (curl, devcon64
find, bare OpenVPN, a raw session socket). RUNS of each, alternating. Every step's time comes
from the service's events (one clock for both): from the account check to ChangeIpDone.

One switch: SWITCHES presses of Alt+P (demo/switch_probe.py, XTest), each timed from the
press to the first connection that the echo service sees with the new address; beside it the
session round trip and the switch round trip that the bare road measured on its raw socket,
and the NAT update as the service timed it (ChangeIpRequest received to ChangeIpDone sent).

Idle: NuvClient logged in and idle next to benchmarks/idle_floor (one dialog and a tray icon,
built in the same configuration) on the same Xvfb, over IDLE seconds: resident and
proportional memory, and CPU time.

Usage: measure.py --build BUILD [--runs N] [--switches N] [--idle S] [--report FILE]
Needs root. The world's prefix is "nuvmeasure" (NUV_DEMO_PREFIX changes it).
"""

import argparse
import json
import os
import platform
import statistics
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # run as root: no root-owned caches in the checkout
os.environ.setdefault("NUV_DEMO_PREFIX", "nuvmeasure")
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import install_folder  # noqa: E402
import run_demo as demo  # noqa: E402
import watch  # noqa: E402
from progress import DemoFailed, Follower  # noqa: E402

# The road's milestones at the service, in order: (name, event test).
MILESTONES = [
    ("account", lambda e: e["event"] == "web" and e.get("request") == "available_chk"),
    ("parent", lambda e: e["event"] == "web" and e.get("request") == "get_parent_id"),
    ("server", lambda e: e["event"] == "web" and e.get("request") == "goodserver"),
    ("qos", lambda e: e["event"] == "web" and e.get("request") == "get_qos"),
    ("connected", lambda e: e["event"] == "session_connected"),
    ("accepted", lambda e: e["event"] == "login_accepted"),
    ("list", lambda e: e["event"] == "received" and e["message"] == "ListRequest"),
    ("request", lambda e: e["event"] == "received" and e["message"] == "ChangeIpRequest"),
    ("done", lambda e: e["event"] == "change_ip_done"),
]
# What each interval between milestones holds.
STEPS = {
    "parent": "get_parent_id",
    "server": "goodserver",
    "qos": "get_qos (plain HTTP)",
    "connected": "devcon64 find, OpenVPN up, session connect",
    "accepted": "LoginRequest to LoginAccepted",
    "list": "LoginAccepted to ListRequest",
    "request": "IP list to the first ChangeIpRequest",
    "done": "ChangeIpRequest to ChangeIpDone (NAT update)",
}


def ms(seconds):
    return round(seconds * 1000, 1)


def summary(values):
    values = sorted(values)
    return {"median_ms": ms(statistics.median(values)), "min_ms": ms(values[0]),
            "max_ms": ms(values[-1]), "n": len(values)}


class Measure:
    def __init__(self, args):
        self.args = args
        self.display = None
        self.xvfb = None
        self.client = None
        self.homes = 0
        self.follower = None
        self.report = {"prefix": demo.PREFIX, "machine": "%s, %d cores, %s" % (
            platform.node(), os.cpu_count(), platform.platform()),
            "started": time.strftime("%Y-%m-%d %H:%M:%S %z")}

    def start(self):
        demo.heading("World %s up; Xvfb in the subscriber PC" % demo.PREFIX)
        demo.world("up", "--build", self.args.build)
        self.xvfb, self.display = demo.start_xvfb()
        self.follower = Follower(os.path.join(demo.STATE, "none"), demo.STATE, quiet=True)

    def new_home(self, own_openvpn=False):
        """A fresh install folder with the saved login, as a package and one login leave it;
        `own_openvpn` for the bare road, which runs OpenVPN itself."""
        self.homes += 1
        home = os.path.join(demo.STATE, "home%d" % self.homes)
        os.makedirs(home)
        install_folder.install_programs(home, self.args.build, demo.STATE, own_openvpn)
        install_folder.save_login(home, "fixed")
        return home

    def mark(self):
        """Where the events from now on begin."""
        self.follower.poll()
        return len(self.follower.events)

    def events_since(self, mark):
        self.follower.poll()
        return self.follower.events[mark:]

    def milestones(self, events):
        found = {}
        for e in events:
            for name, test in MILESTONES:
                if name not in found and test(e):
                    found[name] = e["time"]
        return found

    def quiet_pc(self):
        """Waits until nothing of a run is left in the subscriber PC: no OpenVPN, no tunnel,
        no session at the service."""
        watch.wait_for("a quiet subscriber PC", lambda: not watch.tunnel_devices(
            demo.PC_NAMESPACE) and not {"openvpn", "nuv_openvpn"} & set(
            watch.namespace_processes(demo.PC_NAMESPACE).values())
            and not demo.control("sessions"), 30, step=0.1)

    # ---- bring-up ---------------------------------------------------------------------------

    def client_bring_up(self, keep=False):
        home = self.new_home()
        mark = self.mark()
        spawned = time.time()
        self.client = demo.start_client(home, self.display, rename=True)
        pid = watch.program_pid(self.client.pid, "NuvClient")
        found = {}

        def first_switch():
            found.update(self.milestones(self.events_since(mark)))
            return "done" in found

        watch.wait_for("the client's first ChangeIpDone", first_switch, 60, client=self.client)
        found["spawned"] = spawned
        if not keep:
            demo.stop_client(self.client)
            self.client = None
            self.quiet_pc()
        return found, home, pid

    def bare_bring_up(self, rounds=0):
        home = self.new_home(own_openvpn=True)
        mark = self.mark()
        spawned = time.time()
        out = subprocess.run(demo.in_pc(sys.executable, os.path.join(HERE, "bare_road.py"),
                                        home, "--rounds", str(rounds)),
                             capture_output=True, text=True, timeout=120)
        if out.returncode != 0:
            raise DemoFailed("bare_road.py: %s" % (out.stderr.strip() or out.stdout.strip()))
        result = json.loads(out.stdout)
        found = self.milestones(self.events_since(mark))
        found["spawned"] = spawned
        found["script_start"] = result["times"]["start"]
        self.quiet_pc()
        return found, result

    def bring_up(self):
        runs = self.args.runs
        demo.heading("Bring-up: %d runs of NuvClient and of the bare road, alternating" % runs)
        client_runs, bare_runs, rounds = [], [], {"session": [], "switch": []}
        for i in range(runs):
            found, _, _ = self.client_bring_up()
            client_runs.append(found)
            bare, result = self.bare_bring_up(rounds=self.args.switches)
            bare_runs.append(bare)
            for key in rounds:
                rounds[key] += result["rounds"][key]
            print("  run %d: NuvClient %.0f ms, bare road %.0f ms (account check to ChangeIpDone)"
                  % (i + 1, ms(found["done"] - found["account"]),
                     ms(bare["done"] - bare["account"])), flush=True)
        self.rounds = rounds
        client = self.road_summary(client_runs, "spawned")
        bare = self.road_summary(bare_runs, "script_start")
        self.report["bring_up"] = {
            "client": client, "bare": bare,
            "ratio_to_bare": round(
                client["total_ms"]["median_ms"] / bare["total_ms"]["median_ms"], 2),
            "runs": {"client": client_runs, "bare": bare_runs}}

    def road_summary(self, runs, started):
        out = {"total_ms": summary([r["done"] - r["account"] for r in runs]),
               "start_to_account_check_ms": summary([r["account"] - r[started] for r in runs])}
        previous = "account"
        for name, _ in MILESTONES[1:]:
            out[STEPS[name]] = summary([r[name] - r[previous] for r in runs])
            previous = name
        return out

    # ---- one switch -------------------------------------------------------------------------

    def one_switch(self):
        n = self.args.switches
        demo.heading("One switch: %d presses of Alt+P, press to the echo service" % n)
        found, home, pid = self.client_bring_up(keep=True)
        self.client_pid = pid
        self.follower.log_folder = os.path.join(home, "log")
        switches = []
        for _ in range(n):
            mark = self.mark()
            lines = sum(1 for t in self.follower.client_lines if watch.SWITCHED in t)
            out = subprocess.run(demo.in_pc(sys.executable, os.path.join(HERE, "switch_probe.py"),
                                            self.display), capture_output=True, text=True,
                                 timeout=30)
            if out.returncode != 0:
                raise DemoFailed("switch_probe.py: %s" % out.stderr.strip())
            probe = json.loads(out.stdout)
            if probe["seen"] is None:
                raise DemoFailed("the echo service saw no new address: %s" % probe)

            def finished():
                self.follower.poll()
                return sum(1 for t in self.follower.client_lines if watch.SWITCHED in t) > lines

            watch.wait_for("the client's log line of the switch", finished, 20, client=self.client)
            at = self.milestones(self.events_since(mark))
            switches.append({"pressed": probe["pressed"], "request": at["request"],
                             "done": at["done"], "seen": probe["seen"],
                             "connections": probe["connections"]})
            time.sleep(0.2)
        rtt = statistics.median(self.rounds["session"])
        nat = statistics.median([s["done"] - s["request"] for s in switches])
        press_to_echo = statistics.median([s["seen"] - s["pressed"] for s in switches])
        self.report["one_switch"] = {
            "press_to_echo_ms": summary([s["seen"] - s["pressed"] for s in switches]),
            "press_to_request_seen_ms": summary([s["request"] - s["pressed"] for s in switches]),
            "request_to_change_ip_done_ms (NAT update)": summary(
                [s["done"] - s["request"] for s in switches]),
            "session_round_trip_ms (raw socket)": summary(self.rounds["session"]),
            "switch_round_trip_ms (raw socket)": summary(self.rounds["switch"]),
            "goal_ms (2 round trips + NAT update)": ms(2 * rtt + nat),
            "ratio_to_goal": round(press_to_echo / (2 * rtt + nat), 2),
            "switches": switches}

    # ---- idle -------------------------------------------------------------------------------

    def idle(self):
        seconds = self.args.idle
        demo.heading("Idle: NuvClient after its login next to the idle floor, %d s" % seconds)
        floor_program = os.path.join(self.args.build, "benchmarks", "idle_floor",
                                     "nuv_idle_floor")
        env = dict(os.environ, DISPLAY=self.display, QT_QPA_PLATFORM="xcb")
        floor = subprocess.Popen(demo.in_pc(floor_program), env=env, start_new_session=True,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        demo.STARTED.append(floor.pid)
        try:
            floor_pid = watch.program_pid(floor.pid, "nuv_idle_floor")
            time.sleep(5)  # both settle: windows mapped, fonts loaded
            before = {"client": watch.process_sample(self.client_pid),
                      "floor": watch.process_sample(floor_pid)}
            time.sleep(seconds)
            after = {"client": watch.process_sample(self.client_pid),
                     "floor": watch.process_sample(floor_pid)}
        finally:
            floor.terminate()
            floor.wait(10)
        out = {}
        for who in ("client", "floor"):
            b, a = before[who], after[who]
            out[who] = {"VmRSS_kib": a["VmRSS"], "Pss_kib": a.get("Pss"),
                        "Pss_Anon_kib": a.get("Pss_Anon"), "Pss_File_kib": a.get("Pss_File"),
                        "threads": a["Threads"], "cpu_seconds": round(a["cpu"] - b["cpu"], 2),
                        "cpu_percent": round(100 * (a["cpu"] - b["cpu"]) / (a["time"] - b["time"]),
                                             3)}
        out["rss_ratio"] = round(out["client"]["VmRSS_kib"] / out["floor"]["VmRSS_kib"], 2)
        for key in ("Pss_kib", "Pss_Anon_kib"):
            if out["client"][key] and out["floor"][key]:
                out[key.replace("_kib", "_ratio").lower()] = round(
                    out["client"][key] / out["floor"][key], 2)
        out["seconds"] = seconds
        self.report["idle"] = out

    def finish(self):
        demo.stop_client(self.client)
        self.client = None


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="a build folder with NuvClient and "
                        "benchmarks/idle_floor/nuv_idle_floor")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--switches", type=int, default=20)
    parser.add_argument("--idle", type=int, default=60)
    parser.add_argument("--report", help="also write the report here as JSON")
    args = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit("measure.py needs root for network namespaces")
    args.build = os.path.abspath(args.build)

    m = Measure(args)
    m.report["command"] = " ".join(sys.argv)

    def steps():
        m.start()
        m.bring_up()
        m.one_switch()
        m.idle()
        m.finish()

    status = demo.run_in_own_world("measurement", steps, m,
                                   lambda why: m.report.__setitem__("stopped", why))
    m.report["ended"] = time.strftime("%Y-%m-%d %H:%M:%S %z")
    left = demo.leftovers()
    m.report["world_left"] = left
    shown = {k: v for k, v in m.report.items() if k not in ("one_switch", "bring_up")}
    for key in ("bring_up", "one_switch"):
        if key in m.report:
            shown[key] = {k: v for k, v in m.report[key].items()
                          if k not in ("runs", "switches")}
    print(json.dumps(shown, ensure_ascii=False, indent=1))
    if "bring_up" in m.report:
        print("Bring-up through the service: %.2fx the bare road (goal: at most 1.2x)"
              % m.report["bring_up"]["ratio_to_bare"])
    if "one_switch" in m.report:
        print("One switch: %.2fx two session round trips plus the NAT update (goal: at most 1x)"
              % m.report["one_switch"]["ratio_to_goal"])
    if args.report:
        with open(args.report, "w", encoding="utf-8") as f:
            json.dump(m.report, f, ensure_ascii=False, indent=1)
        demo.hand_to_user(args.report)
    sys.exit(status)


if __name__ == "__main__":
    main()

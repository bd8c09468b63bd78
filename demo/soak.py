#!/usr/bin/env python3
"""Soak: NuvClient in a demo world of its own switches its address by the hot key many times,
then logs out and in again many times, and the run reports what went wrong and what grew.

1. Builds the world (prefix "nuvsoak", so it never meets the demo's or the tests' worlds),
   fills an install folder with a saved login of the fixed-IP account and starts NuvClient
   with "boot" under its own Xvfb; it logs in by itself and switches to its first address.
2. Presses Alt+P (xdotool, XTest) SWITCHES times. Each press must bring one ChangeIpDone at
   the service and the client's log line of the switch; every ECHO_EVERY-th switch the echo
   service must see the address switched to, and the client's resident memory, descriptors
   and threads are sampled.
3. Logs out and in CYCLES times: a click on the main window's "로그아웃" button (the same
   logout as the tray menu's, which bare Xvfb has no tray to show), then Enter in the login
   window, whose saved ID and password log in again; each cycle must end in a new session and
   its first ChangeIpDone.
4. Ends NuvClient (SIGTERM) and reports what is left in the subscriber PC: OpenVPN processes,
   tunnel devices, NAT entries at the tunnel server, the client's temporary folders.

Usage: soak.py --build BUILD [--switches N] [--cycles N] [--echo-every N] [--report FILE]
Needs root. The report is printed and, with --report, written as JSON. With a build of the
Asan configuration and the sanitizers' options in the environment, the report also lists what
the sanitizers wrote, the leaks found at the exit included.
"""

import argparse
import json
import os
import platform
import statistics
import sys
import time

sys.dont_write_bytecode = True  # run as root: no root-owned caches in the checkout
os.environ.setdefault("NUV_DEMO_PREFIX", "nuvsoak")
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import install_folder  # noqa: E402
import run_demo as demo  # noqa: E402
import watch  # noqa: E402
from progress import DemoFailed, Follower  # noqa: E402

STEP_TIMEOUT = 20  # seconds one switch or one step of a cycle may take
MAIN_WINDOW = "^누브존( - .*)?$"
LOGIN_WINDOW = "^누브존 - 로그인$"
LOGOUT_BUTTON = (40, 22)  # from the main window's top-right corner: the last top button


def ms(seconds):
    return round(seconds * 1000, 1)


def spread(values):
    if not values:
        return {}
    ordered = sorted(values)
    return {"n": len(values), "median_ms": ms(statistics.median(ordered)),
            "p95_ms": ms(ordered[int(0.95 * (len(ordered) - 1))]), "max_ms": ms(ordered[-1])}


def sanitizer_reports(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return [row.strip() for row in f
                    if "Sanitizer" in row or "runtime error:" in row or row.startswith("SUMMARY:")]
    except OSError:
        return []


class Soak:
    def __init__(self, args):
        self.args = args
        self.client = None
        self.xvfb = None
        self.display = None
        self.pid = None
        self.folders_before = set()
        self.files_before = set()
        self.home = None
        self.tally = None
        self.samples = []  # (phase, index, sample)
        self.report = {"prefix": demo.PREFIX, "machine": "%s, %d cores, %s" % (
            platform.node(), os.cpu_count(), platform.platform()),
            "started": time.strftime("%Y-%m-%d %H:%M:%S %z")}

    # ---- start ------------------------------------------------------------------------------

    def start(self):
        demo.heading("World %s up; NuvClient starts with \"boot\" under Xvfb" % demo.PREFIX)
        demo.world("up", "--build", self.args.build)
        home = os.path.join(demo.STATE, "home")
        os.makedirs(home)
        install_folder.install_programs(home, self.args.build, demo.STATE)
        install_folder.save_login(home, "fixed")
        self.xvfb, self.display = demo.start_xvfb()
        self.folders_before = set(watch.management_folders())
        self.files_before = set(os.listdir(home))
        self.home = home
        self.client = demo.start_client(home, self.display, rename=True)
        self.pid = watch.program_pid(self.client.pid, "NuvClient")
        self.tally = watch.Tally(Follower(home, demo.STATE, quiet=True))
        watch.wait_for("first IP change",
                       lambda: self.tally.update().done and self.tally.switch_lines,
                       60, step=0.1, client=self.client)
        self.sample("start", 0)

    def sample(self, phase, index):
        s = watch.process_sample(self.pid)
        self.samples.append((phase, index, s))
        return s

    # ---- switches ---------------------------------------------------------------------------

    def switches(self):
        n, every = self.args.switches, self.args.echo_every
        demo.heading("%d switches by the hot key, the echo address checked every %d" % (n, every))
        t = self.tally
        times, no_request, missed, wrong_echo, same_address = [], 0, [], [], 0
        started = time.time()
        for i in range(1, n + 1):
            requests, done, lines = t.requests, len(t.done), t.switch_lines
            pressed = time.time()
            demo.press_hot_key(self.display)
            try:
                watch.wait_for("switch %d" % i, lambda: t.update().switch_lines > lines
                               and len(t.done) > done, STEP_TIMEOUT, client=self.client)
                times.append(time.time() - pressed)
            except DemoFailed:
                if self.client.poll() is not None:
                    raise
                if t.requests == requests:
                    no_request += 1
                else:
                    missed.append({"switch": i, "requests": t.requests - requests,
                                   "done": len(t.done) - done, "failed": t.failed})
            if len(t.done) >= 2 and t.done[-1][1] == t.done[-2][1]:
                same_address += 1
            if i % every == 0 or i == n:
                seen = demo.echo_address()
                if seen != t.done[-1][1]:
                    wrong_echo.append({"switch": i, "echo": seen, "switched_to": t.done[-1][1]})
                s = self.sample("switches", i)
                if i % (every * 10) == 0 or i == n:
                    print("  %6d switches, %5.0f s, RSS %d KiB, %d descriptors, %d threads; "
                          "missed %d, wrong echo %d" % (i, time.time() - started, s["VmRSS"],
                                                        s["fds"], s["Threads"], len(missed),
                                                        len(wrong_echo)), flush=True)
        self.report["switches"] = {
            "pressed": n, "seconds": round(time.time() - started, 1),
            "change_ip_done": len(t.done), "requests": t.requests, "failed": t.failed,
            "presses_without_request": no_request, "missed_change_ip_done": missed,
            "echo_checks": (n + every - 1) // every, "wrong_echo": wrong_echo,
            "same_address_twice": same_address, "press_to_log_line": spread(times)}

    # ---- logout and login -------------------------------------------------------------------

    def cycles(self):
        n = self.args.cycles
        demo.heading("%d logouts (\"로그아웃\") and logins (the login window, Enter)" % n)
        t = self.tally
        ns = demo.PC_NAMESPACE
        times, failures, extra = [], [], []
        started = time.time()
        for i in range(1, n + 1):
            logins, done, logouts = t.logins, len(t.done), t.logouts
            began = time.time()
            try:
                main = self.wait_window(MAIN_WINDOW)
                x, y, width, _ = watch.window_geometry(ns, self.display, main)
                watch.xdotool(ns, self.display, "mousemove", str(x + width - LOGOUT_BUTTON[0]),
                              str(y + LOGOUT_BUTTON[1]), "click", "1")
                watch.wait_for("logout %d" % i, lambda: t.update().logouts > logouts,
                               STEP_TIMEOUT, step=0.05, client=self.client)
                login = self.wait_window(LOGIN_WINDOW)
                watch.xdotool(ns, self.display, "windowfocus", "--sync", login)
                watch.xdotool(ns, self.display, "key", "Return")
                watch.wait_for("login %d and its first switch" % i,
                               lambda: t.update().logins > logins and len(t.done) > done,
                               STEP_TIMEOUT * 3, step=0.05, client=self.client)
                times.append(time.time() - began)
            except DemoFailed as error:
                if self.client.poll() is not None:
                    raise
                failures.append({"cycle": i, "what": str(error)})
                if len(failures) > 5:
                    raise DemoFailed("more than 5 cycles failed; the last: %s" % error)
                continue
            # One tunnel and one OpenVPN (the service's) after each cycle: an old one left
            # running shows here.
            programs = [c for c in watch.namespace_processes(ns).values()
                        if c in ("openvpn", "nuv_openvpn")]
            devices = watch.tunnel_devices(ns)
            if len(programs) != 1 or len(devices) != 1:
                extra.append({"cycle": i, "openvpn": len(programs), "tun": devices})
            s = self.sample("cycles", i)
            if i % 10 == 0 or i == n:
                print("  %4d cycles, %5.0f s, RSS %d KiB, %d descriptors, %d threads; failed %d"
                      % (i, time.time() - started, s["VmRSS"], s["fds"], s["Threads"],
                         len(failures)), flush=True)
        self.report["cycles"] = {
            "cycles": n, "seconds": round(time.time() - started, 1), "failed": failures,
            "extra_tunnels_or_programs": extra, "logout_to_first_switch": spread(times),
            "echo_after_last": demo.echo_address(), "last_switch": t.done[-1][1]}

    def wait_window(self, pattern):
        found = []

        def shown():
            found[:] = [watch.visible_window(demo.PC_NAMESPACE, self.display, pattern)]
            return found[0] is not None

        watch.wait_for("window %s" % pattern, shown, STEP_TIMEOUT, step=0.1, client=self.client)
        return found[0]

    # ---- end --------------------------------------------------------------------------------

    def finish(self):
        demo.heading("NuvClient ends (SIGTERM); what is left behind")
        ns = demo.PC_NAMESPACE
        demo.stop_client(self.client)
        time.sleep(1)
        self.report["left_behind"] = {
            "exit_status": self.client.returncode,
            "processes_in_pc": sorted(c for c in watch.namespace_processes(ns).values()
                                      if c != "Xvfb"),
            "tunnel_devices": watch.tunnel_devices(ns),
            "nat_mappings": demo.control("nat", "list")["mappings"],
            "management_folders": sorted(set(watch.management_folders()) - self.folders_before),
            # Besides the log folder, the lock and the output file that the demo runner keeps.
            "new_files_in_install_folder": sorted(set(os.listdir(self.home)) - self.files_before
                                                  - {"log", "NuvClient.lock",
                                                     "client-output.txt"}),
            "protocol_errors": self.tally.protocol_errors,
            # A sanitized build (ASAN_OPTIONS and LSAN_OPTIONS passed through sudo) writes what it
            # found, leaks at the exit included, to the client's output.
            "sanitizer_reports": sanitizer_reports(os.path.join(self.home, "client-output.txt"))}

    def growth(self):
        out = {}
        baseline = [s for p, _, s in self.samples if p == "start"]
        for phase in ("switches", "cycles"):
            rows = [s for p, _, s in self.samples if p == phase]
            if not rows or not baseline:
                continue
            first = baseline[-1]
            out[phase] = {key: {"before": first[key], "after": rows[-1][key],
                                "max": max(r[key] for r in rows)}
                          for key in ("VmRSS", "Pss", "fds", "Threads") if key in first}
            # The second half alone: start-up caches have filled by then, a leak goes on.
            out[phase]["second_half_rss_kib"] = rows[-1]["VmRSS"] - rows[len(rows) // 2]["VmRSS"]
            baseline = rows
        self.report["growth"] = out
        self.report["samples"] = [{"phase": p, "index": i, **s} for p, i, s in self.samples]


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="a build folder with NuvClient")
    parser.add_argument("--switches", type=int, default=10000)
    parser.add_argument("--cycles", type=int, default=100)
    parser.add_argument("--echo-every", type=int, default=100)
    parser.add_argument("--report", help="also write the report here as JSON")
    args = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit("soak.py needs root for network namespaces")
    args.build = os.path.abspath(args.build)

    soak = Soak(args)
    soak.report["command"] = " ".join(sys.argv)

    def steps():
        soak.start()
        soak.switches()
        soak.cycles()
        soak.finish()

    status = demo.run_in_own_world("soak", steps, soak,
                                   lambda why: soak.report.__setitem__("stopped", why))
    soak.growth()
    soak.report["ended"] = time.strftime("%Y-%m-%d %H:%M:%S %z")
    soak.report["world_left"] = demo.leftovers()
    shown = {k: v for k, v in soak.report.items() if k != "samples"}
    print(json.dumps(shown, ensure_ascii=False, indent=1))
    if args.report:
        with open(args.report, "w", encoding="utf-8") as f:
            json.dump(soak.report, f, ensure_ascii=False, indent=1)
        demo.hand_to_user(args.report)
    sys.exit(status)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Where the memory of logouts and logins goes: NuvClient in a demo world of its own logs out
and in CYCLES times (as demo/soak.py does), and every EVERY cycles the run reads, with gdb
attached for a moment, what the process holds:

- resident memory (VmRSS);
- the heap in use by the program (glibc's malloc_stats, every arena and mmap'd block), which
  grows only when live allocations grow, whatever the heap's fragmentation;
- the size of Qt's application-wide pixmap cache (QPixmapCache), where widget styles keep the
  pictures they drew (combo boxes, check boxes, frames) under keys that include the palette.

With --clear-each the cache is emptied at every reading and the heap in use read again, so
the heap that is not the cache shows on its own; the last reading always does this, and also
returns free heap to the system (malloc_trim) and reads VmRSS again. With --cache-limit KIB
the cache's limit is set once after start (Qt's default is 10240 KiB), to show that the growth
stops at the limit. With --count-objects the client runs with demo/qobject_census.cpp
preloaded (built here with g++), and every reading also counts its live QObjects by class.
With --idle SECONDS the client is left alone that long after the cycles and read once more
before the last reading, to show what the cache gives back by itself.

Usage: heap_probe.py --build BUILD [--cycles N] [--every N] [--clear-each] [--cache-limit KIB]
       [--idle SECONDS] [--count-objects] [--report FILE]
Needs root and gdb (and g++ with Qt's headers for --count-objects). The world's prefix is
"nuvheap" (NUV_DEMO_PREFIX changes it).
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # run as root: no root-owned caches in the checkout
os.environ.setdefault("NUV_DEMO_PREFIX", "nuvheap")
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import run_demo as demo  # noqa: E402
import soak  # noqa: E402
import watch  # noqa: E402
from progress import DemoFailed  # noqa: E402

# Qt's exported functions by their linker names: the Debian packages have no debug symbols.
CACHE_USED = "(int)_ZN12QPixmapCache9totalUsedEv()"  # Qt 6 answers whole MiB, rounded up
CACHE_CLEAR = "(void)_ZN12QPixmapCache5clearEv()"
CACHE_LIMIT = "(int)_ZN12QPixmapCache10cacheLimitEv()"
SET_CACHE_LIMIT = "(void)_ZN12QPixmapCache13setCacheLimitEi(%d)"
HEAP_TOTAL = re.compile(r"Total \(incl\. mmap\):\s*system bytes\s*=\s*(\d+)\s*"
                        r"in use bytes\s*=\s*(\d+)")


class Probe:
    def __init__(self, args):
        self.args = args
        self.soak = soak.Soak(argparse.Namespace(build=args.build, switches=0, cycles=args.every,
                                                 echo_every=100, report=None))
        self.rows = []
        self.census = None  # the preload's path, with --count-objects
        self.scratch = tempfile.mkdtemp(prefix="nuvheap-")  # the preload and its counts
        self.classes = {}   # class name: count at the first reading

    def gdb(self, *calls):
        """Runs the calls in the stopped client; returns their values and the heap totals that
        malloc_stats wrote to the client's output, in KiB."""
        output = os.path.join(self.soak.home, "client-output.txt")
        size = os.path.getsize(output)
        command = ["gdb", "-p", str(self.soak.pid), "-batch", "-nx"]
        for call in calls:
            command += ["-ex", "call " + call]
        done = subprocess.run(command, capture_output=True, text=True, timeout=60)
        with open(output, "rb") as f:
            f.seek(size)
            written = f.read().decode(errors="replace")
        values = [int(v) for v in re.findall(r"^\$\d+ = (-?\d+)", done.stdout, re.M)]
        heaps = [(int(system) // 1024, int(used) // 1024)
                 for system, used in HEAP_TOTAL.findall(written)]
        if not heaps:
            raise DemoFailed("gdb read nothing from the client: %s" % done.stderr.strip()[-300:])
        return values, heaps

    def build_census(self):
        self.census = os.path.join(self.scratch, "qobject_census.so")
        os.chmod(self.scratch, 0o755)  # the subscriber's client loads it
        flags = subprocess.run(["pkg-config", "--cflags", "--libs", "Qt6Core"], check=True,
                               capture_output=True, text=True).stdout.split()
        subprocess.run(["g++", "-std=c++17", "-O1", "-fPIC", "-shared", "-o", self.census,
                        os.path.join(HERE, "qobject_census.cpp"), *flags], check=True)

    def start_with_census(self):
        """The soak's start, with the census preloaded into what starts the client."""
        start_client = demo.start_client

        def preloaded(*args, **kwargs):
            os.environ["LD_PRELOAD"] = self.census
            try:
                return start_client(*args, **kwargs)
            finally:
                del os.environ["LD_PRELOAD"]

        demo.start_client = preloaded
        try:
            self.soak.start()
        finally:
            demo.start_client = start_client

    def reading(self, cycles, clear, last=False, idle=0):
        rss = watch.process_sample(self.soak.pid)["VmRSS"]
        calls = [CACHE_USED, "(void)malloc_stats()"]
        # Written by the client itself, as the subscriber: into its own folder.
        census = os.path.join(self.soak.home, "census-%d.txt" % len(self.rows))
        if self.census:
            calls.insert(0, '(int)qobject_census("%s")' % census)
        if clear:
            calls += [CACHE_CLEAR, "(void)malloc_stats()"]
        if last:
            calls += ["(int)malloc_trim(0)"]
        values, heaps = self.gdb(*calls)
        row = {"cycles": cycles, "rss_kib": rss}
        if self.census:
            row["qobjects"] = values.pop(0)
            row["qobject_classes_changed"] = self.classes_changed(census)
        row.update({"cache_mib": values[0], "heap_in_use_kib": heaps[0][1],
                    "heap_system_kib": heaps[0][0]})
        if idle:
            row["after_idle_s"] = idle
        if clear:
            row["heap_in_use_without_cache_kib"] = heaps[1][1]
        if last:
            time.sleep(0.5)
            row["rss_after_clear_and_trim_kib"] = watch.process_sample(self.soak.pid)["VmRSS"]
        self.rows.append(row)
        print("  %s" % json.dumps(row), flush=True)

    def classes_changed(self, path):
        """The classes whose count differs from the first reading's: {name: [then, now]}."""
        with open(path) as f:
            counts = dict((name, int(count)) for count, name in
                          (row.split(None, 1) for row in f.read().splitlines()[1:]))
        if not self.rows:
            self.classes = counts
        return {name: [self.classes.get(name, 0), counts.get(name, 0)]
                for name in sorted(set(counts) | set(self.classes))
                if counts.get(name, 0) != self.classes.get(name, 0)}

    def run(self):
        s, args = self.soak, self.args
        if args.count_objects:
            self.build_census()
            self.start_with_census()
        else:
            s.start()
        if args.cache_limit:
            values, _ = self.gdb(SET_CACHE_LIMIT % args.cache_limit, CACHE_LIMIT,
                                 "(void)malloc_stats()")
            print("  pixmap cache limit set to %d KiB" % values[0], flush=True)
        self.reading(0, args.clear_each)
        done = 0
        while done < args.cycles:
            s.args.cycles = min(args.every, args.cycles - done)
            s.cycles()
            if s.report["cycles"]["failed"]:
                raise DemoFailed("cycles failed: %s" % s.report["cycles"]["failed"])
            done += s.args.cycles
            time.sleep(1)
            last = done >= args.cycles and not args.idle
            self.reading(done, args.clear_each or last, last)
        if args.idle:
            print("  idle for %d s" % args.idle, flush=True)
            time.sleep(args.idle)
            self.reading(done, True, True, args.idle)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="a build folder with NuvClient")
    parser.add_argument("--cycles", type=int, default=24)
    parser.add_argument("--every", type=int, default=4)
    parser.add_argument("--clear-each", action="store_true")
    parser.add_argument("--cache-limit", type=int, default=0)
    parser.add_argument("--idle", type=int, default=0)
    parser.add_argument("--count-objects", action="store_true")
    parser.add_argument("--report", help="also write the readings here as JSON")
    args = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit("heap_probe.py needs root for network namespaces and gdb")
    args.build = os.path.abspath(args.build)

    probe = Probe(args)
    status = demo.run_in_own_world("probe", probe.run, probe.soak)
    shutil.rmtree(probe.scratch, ignore_errors=True)
    if args.report:
        with open(args.report, "w", encoding="utf-8") as f:
            json.dump({"command": " ".join(sys.argv), "readings": probe.rows,
                       "world_left": demo.leftovers()}, f, ensure_ascii=False, indent=1)
        demo.hand_to_user(args.report)
    sys.exit(status)


if __name__ == "__main__":
    main()

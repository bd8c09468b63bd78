"""What the soak and the measurements read about a running NuvClient and its world: the
process's memory, descriptors and CPU time, its windows under Xvfb, the events it caused at
the service, and what it left behind in the subscriber PC."""

import glob
import os
import subprocess
import time

from progress import DemoFailed

TICKS = os.sysconf("SC_CLK_TCK")
SWITCHED = "로 IP변경 완료"  # the client's log line of a finished switch


def process_sample(pid):
    """Resident and proportional memory (KiB; Pss split into anonymous memory and mapped
    files), open descriptors, threads and CPU seconds."""
    sample = {"time": time.time()}
    with open("/proc/%d/status" % pid) as f:
        for row in f:
            key, _, value = row.partition(":")
            if key in ("VmRSS", "Threads"):
                sample[key] = int(value.split()[0])
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for row in f:
                key, _, value = row.partition(":")
                if key in ("Pss", "Pss_Anon", "Pss_File", "Anonymous"):
                    sample[key] = int(value.split()[0])
    except OSError:
        pass
    sample["fds"] = len(os.listdir("/proc/%d/fd" % pid))
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    sample["cpu"] = (int(fields[11]) + int(fields[12])) / TICKS  # utime + stime
    return sample


def program_pid(launcher_pid, name, timeout=10):
    """The process id of `name` that a launcher (ip netns exec, unshare, sh) became or
    started."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        for pid in [launcher_pid] + children(launcher_pid):
            try:
                with open("/proc/%d/comm" % pid) as f:
                    if f.read().strip() == name:
                        return pid
            except OSError:
                pass
        time.sleep(0.05)
    raise DemoFailed("no process %s under %d" % (name, launcher_pid))


def children(pid):
    found = []
    for path in glob.glob("/proc/%d/task/*/children" % pid):
        with open(path) as f:
            for child in f.read().split():
                found += [int(child)] + children(int(child))
    return found


def namespace_processes(namespace):
    """{pid: command name} of the processes in a network namespace."""
    pids = subprocess.run(["ip", "netns", "pids", namespace], capture_output=True,
                          text=True).stdout.split()
    found = {}
    for pid in pids:
        try:
            with open("/proc/%s/comm" % pid) as f:
                found[int(pid)] = f.read().strip()
        except OSError:
            pass
    return found


def tunnel_devices(namespace):
    out = subprocess.run(["ip", "-n", namespace, "-o", "link", "show", "type", "tun"],
                         capture_output=True, text=True).stdout
    return [row.split(":")[1].strip() for row in out.splitlines() if ":" in row]


def management_folders():
    """The client's private folders for OpenVPN's management socket."""
    return glob.glob("/tmp/nuv-*")


def xdotool(namespace, display, *args, check=True):
    result = subprocess.run(["ip", "netns", "exec", namespace, "xdotool", *args],
                            env=dict(os.environ, DISPLAY=display), capture_output=True,
                            text=True)
    if check and result.returncode != 0:
        raise DemoFailed("xdotool %s: %s" % (" ".join(args), result.stderr.strip()))
    return result.stdout


def visible_window(namespace, display, title_pattern):
    """The id of a mapped window whose title matches, or None."""
    ids = xdotool(namespace, display, "search", "--onlyvisible", "--name", title_pattern,
                  check=False).split()
    return ids[0] if ids else None


def window_geometry(namespace, display, window):
    """(x, y, width, height) of a window on the screen."""
    out = xdotool(namespace, display, "getwindowgeometry", "--shell", window)
    values = dict(row.split("=", 1) for row in out.split())
    return (int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"]))


def wait_for(what, condition, timeout, step=0.01, client=None):
    """Waits until condition() is true; DemoFailed after timeout seconds or when the client
    ended."""
    deadline = time.time() + timeout
    while True:
        if condition():
            return
        if client is not None and client.poll() is not None:
            raise DemoFailed("NuvClient ended (status %s) while waiting for %s"
                             % (client.returncode, what))
        if time.time() > deadline:
            raise DemoFailed("no %s within %d s" % (what, timeout))
        time.sleep(step)


class Tally:
    """Counts, as a Follower reads them, the events of the subscriber PC's sessions and the
    client's log lines of finished switches, without walking the whole history each time."""

    def __init__(self, follower):
        self.follower = follower
        self._events = 0
        self._lines = 0
        self.requests = 0  # ChangeIpRequest frames the service received from the PC
        self.done = []  # (time, address) of each ChangeIpDone to the PC
        self.failed = 0  # ChangeIpFailed or AddressInUse answers to the PC
        self.logins = 0
        self.protocol_errors = []
        self.switch_lines = 0
        self.logouts = 0
        self.received = {}  # message name -> time of the last one received from the PC

    def update(self):
        f = self.follower
        f.poll()
        for e in f.events[self._events:]:
            kind = e["event"]
            mine = e.get("session") == f.pc_session and f.pc_session is not None
            if kind == "login_accepted" and mine:
                self.logins += 1
            elif kind == "received" and mine:
                self.received[e["message"]] = e["time"]
                if e["message"] == "ChangeIpRequest":
                    self.requests += 1
            elif kind == "change_ip_done" and mine:
                self.done.append((e["time"], e["ip"]))
            elif kind in ("change_ip_failed", "address_in_use") and mine:
                self.failed += 1
            elif kind == "protocol_error":
                self.protocol_errors.append(e)
        self._events = len(f.events)
        for text in f.client_lines[self._lines:]:
            if SWITCHED in text:
                self.switch_lines += 1
            if text.endswith("로그아웃함"):
                self.logouts += 1
        self._lines = len(f.client_lines)
        return self

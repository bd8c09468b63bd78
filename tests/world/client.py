"""One NuvClient of the build under test, installed in the world and run in the subscriber PC.

The install folder is filled as a package would (demo/install_folder.py) inside the world's
state folder, so taking the world down removes it. The client runs as the world's subscriber
(demo/subscriber.py: no capabilities, a member of the tunnel service's group only), who owns
the install folder, and tunnels through the service that world.sh started from the same
build. It runs under the PC's own name, either on a private X display or on Qt's offscreen
platform, where a message box prints
"[caption] text" on standard error and takes its default answer. The sanitizer settings of
the test command (ASAN_OPTIONS, LSAN_OPTIONS, UBSAN_OPTIONS) reach it through the
environment; a sanitizer report in its output or a non-zero exit fails the test.
"""

import os
import signal
import socket
import subprocess
import time

import world  # noqa: F401  (puts demo/ on the import path)
import install_folder  # noqa: E402
from progress import Follower  # noqa: E402
from subscriber import OPEN_TUN_NODE, Subscriber  # noqa: E402

PC_NAME = "SUBSCRIBER-PC"  # the name the session server and the other PC know this PC by
SANITIZER_MARKS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:")


class Client:
    def __init__(self, world_, build, name):
        self.world = world_
        self.home = os.path.join(world_.state, name)
        os.makedirs(self.home)
        install_folder.install_programs(self.home, build, world_.state)
        self.subscriber = Subscriber(world_.state)
        self.process = None
        self.output_path = os.path.join(self.home, "client-output.txt")
        self.follower = None

    # ---- the install folder ---------------------------------------------------------------

    def save_login(self, account):
        """What a login with the save box ticked and start at logon on leaves behind."""
        install_folder.save_login(self.home, account)

    def set_settings(self, section, **values):
        """Sets keys of the settings file, keeping the others (the file is code page 949 with
        CRLF lines, as the client writes it)."""
        path = os.path.join(self.home, "NUVClientSetup.ini")
        sections, order = {}, []
        if os.path.exists(path):
            current = None
            with open(path, "rb") as f:
                for line in f.read().decode("cp949").splitlines():
                    if line.startswith("[") and line.endswith("]"):
                        current = line[1:-1]
                        order.append(current)
                        sections[current] = []
                    elif "=" in line and current is not None:
                        sections[current].append(line.split("=", 1))
        if section not in sections:
            order.append(section)
            sections[section] = []
        pairs = sections[section]
        for key, value in values.items():
            pair = next((p for p in pairs if p[0].lower() == key.lower()), None)
            if pair:
                pair[1] = str(value)
            else:
                pairs.append([key, str(value)])
        text = "".join("[%s]\r\n%s" % (s, "".join("%s=%s\r\n" % tuple(p) for p in sections[s]))
                       for s in order)
        with open(path, "wb") as f:
            f.write(text.encode("cp949"))

    def deploy(self, **values):
        """Adds keys to the install folder's deploy.ini ([Deploy] is its only section)."""
        with open(os.path.join(self.home, "deploy.ini"), "a", encoding="utf-8") as f:
            f.write("".join("%s=%s\n" % pair for pair in values.items()))

    def check(self, addresses):
        """The check boxes of the list: the checked-IP file, four bytes an address."""
        with open(os.path.join(self.home, "CheckedIP"), "wb") as f:
            f.write(b"".join(socket.inet_aton(a) for a in addresses))

    # ---- the process ----------------------------------------------------------------------

    def start(self, arguments, display=None, environment=None):
        # What the test wrote into the folder since it was filled is the subscriber's too.
        self.subscriber.hand_over(self.home)
        env = self.subscriber.environment(self.home, os.environ)
        env.update(environment or {})
        env.pop("XAUTHORITY", None)  # the private Xvfb asks for none
        if display:
            env.update(DISPLAY=display.name, QT_QPA_PLATFORM="xcb")
        else:
            env.pop("DISPLAY", None)
            env["QT_QPA_PLATFORM"] = "offscreen"
        # The PC's own name, in a name space of its own, set as root before the subscriber
        # takes over: the session server and the second PC know this PC by it.
        command = self.world.command_in("pc", "unshare", "--uts", "--mount", "sh", "-c",
                                        'hostname "$0" && %s && exec "$@"' % OPEN_TUN_NODE,
                                        PC_NAME,
                                        *self.subscriber.wrap([os.path.join(self.home,
                                                                            "NuvClient"),
                                                               *arguments]))
        with open(self.output_path, "wb") as output:
            self.process = subprocess.Popen(command, env=env, stdout=output,
                                            stderr=subprocess.STDOUT, start_new_session=True,
                                            cwd=self.home)
        self.follower = Follower(self.home, self.world.state)
        # Only what happens from now on: the world's events of earlier tests are not ours.
        if os.path.exists(self.follower.events_path):
            self.follower.offsets[self.follower.events_path] = os.path.getsize(
                self.follower.events_path)

    def running(self):
        return self.process is not None and self.process.poll() is None

    def environment(self):
        """The environment the running program sees, once it is NuvClient itself."""
        deadline = time.time() + 10
        while time.time() < deadline:
            try:
                with open("/proc/%d/comm" % self.process.pid) as f:
                    if f.read().strip() == "NuvClient":
                        with open("/proc/%d/environ" % self.process.pid, "rb") as e:
                            pairs = e.read().split(b"\0")
                        return dict(p.decode(errors="replace").split("=", 1)
                                    for p in pairs if b"=" in p)
            except FileNotFoundError:
                break
            time.sleep(0.1)
        raise AssertionError("NuvClient did not start")

    def kill(self):
        """Ends the program as a crash would: SIGKILL, nothing of its own runs after."""
        self.process.kill()
        self.process.wait()

    def stop(self):
        """Ends the program as a desktop logout would (SIGTERM); its exit status."""
        if self.process is None:
            return None
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(30)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
                raise AssertionError("NuvClient did not end within 30 s of SIGTERM")
        return self.process.returncode

    def output(self):
        try:
            with open(self.output_path, "rb") as f:
                return f.read().decode("utf-8", "replace")
        except FileNotFoundError:
            return ""

    def sanitizer_reports(self):
        return [line for line in self.output().splitlines()
                if any(mark in line for mark in SANITIZER_MARKS)]

    # ---- the command line ------------------------------------------------------------------

    def command_line(self, arguments, uid=None, program=None):
        """`NuvClient ARGUMENTS` as the subscriber's shell in the PC runs it (or another uid of
        the same group, with the subscriber's environment and `program`, a copy it may run):
        the command and its environment."""
        env = self.subscriber.environment(self.home, os.environ)
        for name in ("DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY"):
            env.pop(name, None)  # a command needs no display
        command = self.world.command_in("pc", *self.subscriber.wrap(
            [program or os.path.join(self.home, "NuvClient"), *arguments], uid=uid))
        return command, env

    def command(self, arguments, uid=None, program=None, timeout=120):
        """Runs a command to its end: (exit status, standard output, standard error)."""
        command, env = self.command_line(arguments, uid, program)
        result = subprocess.run(command, env=env, capture_output=True, timeout=timeout)
        return (result.returncode, result.stdout.decode("utf-8", "replace"),
                result.stderr.decode("utf-8", "replace"))

    def listen(self, arguments=("events", "--json")):
        """A command that keeps printing (events), its output line by line on a pipe."""
        command, env = self.command_line(list(arguments))
        return subprocess.Popen(command, env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, start_new_session=True)

    def deploy_value(self, key):
        """A key of the install folder's deploy.ini, or None."""
        try:
            with open(os.path.join(self.home, "deploy.ini"), encoding="utf-8") as f:
                for line in f:
                    name, sep, value = line.strip().partition("=")
                    if sep and name.strip().lower() == key.lower():
                        return value.strip()
        except FileNotFoundError:
            pass
        return None

    # ---- what it wrote and what the service saw ---------------------------------------------

    def poll(self):
        self.follower.poll()

    def log(self):
        """The texts of the daily log, without their time stamps."""
        self.poll()
        return [line.split("\t", 1)[-1] for line in self.follower.client_lines]

    def log_times(self, text):
        """The time stamps (seconds since the epoch) of the log lines with exactly that text."""
        self.poll()
        return [time.mktime(time.strptime(line[1:20], "%Y-%m-%d %H:%M:%S"))
                for line in self.follower.client_lines
                if line.split("\t", 1)[-1] == text]

    def events(self, kind, **fields):
        self.poll()
        return [e for e in self.follower.events if e["event"] == kind
                and all(e.get(k) == v for k, v in fields.items())]

    def session(self):
        """The number of this PC's newest session."""
        self.poll()
        return self.follower.pc_session

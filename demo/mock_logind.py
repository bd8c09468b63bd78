"""A private system bus with python3-dbusmock's logind on it, for the sleep tests and the
recovery measurement: PrepareForSleep(true) before a "sleep", PrepareForSleep(false) after it.

The bus listens on a socket file in a folder of the caller's, so a client in any network
namespace reaches it through DBUS_SYSTEM_BUS_ADDRESS; the machine's own system bus is never
touched. Both programs end with stop().
"""

import os
import shutil
import subprocess
import sys
import time

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow send_type="signal"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
"""

# dbus-python and python3-dbusmock are Debian's packages, for Debian's Python.
PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable

EMIT = """import dbus, sys
bus = dbus.SystemBus()
logind = bus.get_object("org.freedesktop.login1", "/org/freedesktop/login1")
logind.EmitSignal("org.freedesktop.login1.Manager", "PrepareForSleep", "b",
                  [sys.argv[1] == "true"], dbus_interface="org.freedesktop.DBus.Mock")
"""


def why_missing():
    if not shutil.which("dbus-daemon"):
        return "no dbus-daemon (package dbus-daemon)"
    probe = subprocess.run([PYTHON, "-c", "import dbus, dbusmock"], capture_output=True)
    if probe.returncode != 0:
        return "no python3-dbusmock"
    return None


class MockLogind:
    def __init__(self, folder):
        os.makedirs(folder, mode=0o755, exist_ok=True)
        os.chmod(folder, 0o755)  # the subscriber connects to the socket in it
        self.socket = os.path.join(folder, "system_bus")
        self.address = "unix:path=" + self.socket
        config = os.path.join(folder, "system_bus.conf")
        with open(config, "w") as f:
            f.write(BUS_CONFIG.format(socket=self.socket))
        self.env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=self.address)
        self.bus = subprocess.Popen(["dbus-daemon", "--nofork", "--config-file=" + config],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.logind = None
        try:
            self._wait(lambda: os.path.exists(self.socket), "the private system bus")
            self.logind = subprocess.Popen(
                [PYTHON, "-m", "dbusmock", "--system", "--template", "logind"],
                env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self._wait(self._logind_there, "the mock logind")
        except Exception:
            self.stop()
            raise

    def _logind_there(self):
        check = ("import dbus; import sys; "
                 "sys.exit(0 if dbus.SystemBus().name_has_owner('org.freedesktop.login1') "
                 "else 1)")
        return subprocess.run([PYTHON, "-c", check], env=self.env,
                              capture_output=True).returncode == 0

    @staticmethod
    def _wait(condition, what, timeout=20):
        deadline = time.time() + timeout
        while not condition():
            if time.time() > deadline:
                raise AssertionError("%s did not start within %d s" % (what, timeout))
            time.sleep(0.1)

    def prepare_for_sleep(self, going_to_sleep):
        subprocess.run([PYTHON, "-c", EMIT, "true" if going_to_sleep else "false"],
                       env=self.env, check=True, timeout=20, capture_output=True)

    def stop(self):
        for process in (self.logind, self.bus):
            if process and process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()

"""A connection to the world's web site held open in the subscriber PC by a user of the test's
choosing (site_holder.py), and a way to ask, with a bound, whether and how it ended."""

import os
import select
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SITE = ("198.51.100.4", 443)  # demo/world.sh: the site on the Internet, SiteAddresses1
# The system's, which any user may run (the test's own may live in root's home).
PYTHON = shutil.which("python3", path="/usr/bin:/bin") or sys.executable

# Made in the subscriber PC: a connection there, destroyed the way the service destroys one
# (sock_diag SOCK_DESTROY, through ss -K), must end. Kernels without CONFIG_INET_DIAG_DESTROY
# leave it open.
DESTROY_PROBE = r"""
import socket, subprocess, sys
server = socket.create_server(("127.0.0.1", 0))
port = server.getsockname()[1]
client = socket.create_connection(("127.0.0.1", port))
peer, _ = server.accept()
subprocess.run(["ss", "-K", "-t", "dst", "127.0.0.1", "dport", "=", ":%d" % port],
               capture_output=True)
client.setblocking(False)
try:
    client.recv(1)
except BlockingIOError:
    sys.exit(1)
except OSError:
    pass
"""


def destroy_unsupported(world):
    """Why connections cannot be destroyed in the world's subscriber PC, or None."""
    probe = subprocess.run(world.command_in("pc", sys.executable, "-c", DESTROY_PROBE),
                           capture_output=True, text=True, timeout=30)
    if probe.returncode != 0:
        return ("the kernel cannot destroy sockets (no CONFIG_INET_DIAG_DESTROY): %s"
                % (probe.stderr.strip() or "a destroyed connection stayed open"))
    return None


class SiteConnection:
    def __init__(self, world, as_user):
        """`as_user` wraps the holder's command so that it runs as that user."""
        command = world.command_in("pc", *as_user([PYTHON, "-B", os.path.join(
            HERE, "site_holder.py"), SITE[0], str(SITE[1])]))
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, text=True, bufsize=1)
        first = self._line(15)
        if not first or not first.startswith("open "):
            self.close()
            raise AssertionError("no connection to the site: %r" % first)
        self.address = first.split()[1]  # the address the site saw

    def _line(self, timeout):
        if not select.select([self.process.stdout], [], [], timeout)[0]:
            return None
        return self.process.stdout.readline().strip()

    def ending(self, timeout):
        """"closed" or "reset ERRNO" once the connection ended, None while it holds on."""
        return self._line(timeout)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        self.process.stdout.close()

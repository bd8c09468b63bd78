"""NuvClient as a subscriber runs it beside the tunnel service: an ordinary user without any
capability, a member of the service's group and of nothing else, whose install folder, home and
runtime folder are its own. world.sh up --build starts the service and names the subscriber's
ids in STATE/subscriber (no passwd or group entry exists for them); the tunnels, routes and
the reset of site connections are the service's, as root.
"""

import os

SERVICE_SOCKET = "tunneld.sock"  # in the world's state folder, as world.sh starts the service
# Run as root in a mount name space of the client's own: a TUN device node that anyone may
# open, as Debian's /dev/net/tun is (this machine's may be root's alone), so that the
# client's device check (devcon64 find) sees what it sees on a subscriber's machine. Making a
# tunnel still needs the service's rights.
OPEN_TUN_NODE = ("mount -t tmpfs -o mode=0755 tun /dev/net && "
                 "mknod -m 0666 /dev/net/tun c 10 200")


class Subscriber:
    def __init__(self, state):
        with open(os.path.join(state, "subscriber"), encoding="ascii") as f:
            self.uid, self.gid = (int(word) for word in f.read().split())
        self.socket = os.path.join(state, SERVICE_SOCKET)

    @property
    def other_uid(self):
        """Another subscriber of the same machine and group (world.sh keeps the id free)."""
        return self.uid + 1

    def wrap(self, command, uid=None):
        """`command` run as the subscriber (or as `uid` of the same group): no capabilities
        left to it or to anything it starts, and no way to gain them."""
        uid = self.uid if uid is None else uid
        return ["setpriv", "--reuid=%d" % uid, "--regid=%d" % self.gid,
                "--groups=%d" % self.gid, "--inh-caps=-all", "--bounding-set=-all",
                "--no-new-privs", *command]

    def hand_over(self, home):
        """The install folder becomes the subscriber's own, closed to everyone else."""
        for folder, dirs, files in os.walk(home):
            for name in [folder] + [os.path.join(folder, n) for n in dirs + files]:
                os.lchown(name, self.uid, self.gid)
        os.chmod(home, 0o700)

    def environment(self, home, base):
        """The subscriber's environment: home, configuration and runtime folders in the
        install folder, and the service's socket of this world."""
        runtime = os.path.join(home, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        os.chown(runtime, self.uid, self.gid)
        env = dict(base, HOME=home, NUV_HOME=home, XDG_RUNTIME_DIR=runtime,
                   XDG_CONFIG_HOME=os.path.join(home, "config"),
                   NUV_TUNNEL_SERVICE_SOCKET=self.socket)
        # No session bus either: the desktop's keyring is its user's, not the subscriber's, so
        # the saved password stays in the install folder's vault file.
        for name in ("WAYLAND_DISPLAY", "SUDO_USER", "SUDO_UID", "SUDO_GID", "SUDO_COMMAND",
                     "MAIL", "LOGNAME", "USER", "DBUS_SESSION_BUS_ADDRESS"):
            env.pop(name, None)
        return env

    def display_authority(self, home, env):
        """A copy of the display's authority file that the subscriber may read, where the
        display has one (a desktop's); a private Xvfb needs none."""
        source = env.pop("XAUTHORITY", None)
        if source and os.path.isfile(source):
            copy = os.path.join(home, ".Xauthority")
            with open(source, "rb") as f, open(copy, "wb") as out:
                out.write(f.read())
            os.chmod(copy, 0o600)
            os.chown(copy, self.uid, self.gid)
            env["XAUTHORITY"] = copy
        return env

"""One world for a whole test program: up before its first test, down after its last, also
when a test fails or the run is interrupted (SIGTERM, SIGINT, SIGHUP as Ctrl+C)."""

import atexit
import os
import signal
import subprocess
import unittest

from world import ROOT, World

PROGRAMS = ("NuvClient", "NuvUpdate", "devcon", "devcon64", "nuvclient-tunneld")


def _interrupted(signum, _frame):
    # As Ctrl+C: unittest lets it through, and the world goes down on the way out (atexit).
    raise KeyboardInterrupt(signal.Signals(signum).name)


class ModuleWorld:
    """`world` brought up with the programs of `build`; `packages` installed first, `needs`
    named in the skip message, `before_down` run before the world goes down."""

    def __init__(self, world, build, packages=(), needs="network namespaces, TUN devices and "
                 "nftables", before_down=None):
        self.world, self.build, self.packages = world, build, packages
        self.needs, self.before_down = needs, before_down
        self.up = False

    def why_skip(self):
        if os.geteuid() != 0:
            return "needs root for " + self.needs
        if not os.path.exists("/dev/net/tun"):
            return "no /dev/net/tun"
        return None

    def set_up(self):
        why = self.why_skip()
        if why:
            raise unittest.SkipTest(why)
        for program in PROGRAMS:
            if not os.path.exists(os.path.join(self.build, "src", program)):
                raise AssertionError("%s is not built in %s (NUV_BUILD_DIR)"
                                     % (program, self.build))
        if self.packages:
            subprocess.run([os.path.join(ROOT, "scripts", "install-deps.sh"), *self.packages],
                           check=True, stdout=subprocess.DEVNULL)
        for stale in World.stale():
            stale.down()
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            signal.signal(sig, _interrupted)
        atexit.register(self.take_down)
        self.up = True
        self.world.up(self.build)

    def take_down(self):
        if self.up:
            self.up = False
            if self.before_down:
                self.before_down()
            self.world.down()

    def tear_down(self):
        self.take_down()
        left = self.world.leftovers()
        if left:
            raise AssertionError("the world left %s behind" % ", ".join(left))

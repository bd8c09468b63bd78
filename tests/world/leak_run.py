"""One NuvClient run in the demo world as the leak test and demo/leakguard.py drive it: logged
in by itself, switched by its command line, its tunnel lost and found again, its OpenVPN
killed, its session reset and logged out, with the leak guard on or off.

Every step waits for what shows outside the client: its daily log, the demo service's events,
the echo service. A step that does not come within its bound raises AssertionError with what
the client printed.
"""

import os
import signal
import time

from client import Client

CHECKED = ("203.0.113.10", "203.0.113.11", "203.0.113.12", "203.0.113.13")
POOL_PREFIX = "203.0.113."  # addresses the tunnel server gives its subscribers
OPENVPN = ("openvpn", "nuv_openvpn")
STEP = 60  # seconds any one step may take
GUARD_TABLE = "table inet nuvclient_guard"


def wait(what, condition, timeout=STEP, client=None, pause=0.1):
    deadline = time.time() + timeout
    while time.time() < deadline:
        found = condition()
        if found:
            return found
        if client is not None and not client.running():
            raise AssertionError("NuvClient ended (status %s) while waiting for %s:\n%s"
                                 % (client.process.returncode, what, client.output()[-4000:]))
        time.sleep(pause)
    raise AssertionError("no %s within %d s%s" % (
        what, timeout, ":\n" + client.output()[-4000:] if client is not None else ""))


class LeakRun:
    def __init__(self, world, build, name, guard=True, redial_seconds=3):
        self.world = world
        self.client = Client(world, build, name)
        self.client.save_login("fixed")
        self.client.set_settings("Option", RedialSeconds=redial_seconds, RedialCount=999,
                                 RedialOnLinkFailure=1, LeakGuard=int(guard))
        self.client.check(CHECKED)

    def start(self):
        self.client.start(["boot"])

    # ---- what shows outside --------------------------------------------------------------

    def session(self):
        return self.client.session()

    def done(self, session=None):
        """This PC's ChangeIpDone events of the session (the current one by default)."""
        session = session or self.session()
        return [e for e in self.client.events("change_ip_done") if e["session"] == session]

    def switched(self, old_session=None):
        """Waits for a session other than `old_session` with its first ChangeIpDone; that
        event."""
        client = self.client

        def ready():
            session = client.session()
            if not session or session == old_session:
                return None
            done = self.done(session)
            return done[0] if done else None
        return wait("a session with its first switch", ready, client=client)

    def echo(self):
        try:
            return self.world.echo()
        except AssertionError:  # not reachable (the guard, no tunnel yet)
            return None

    def wait_through_tunnel(self, timeout=STEP):
        """Waits until the echo service sees the PC with an address of the pool."""
        return wait("traffic through the tunnel",
                    lambda: (self.echo() or "").startswith(POOL_PREFIX), timeout,
                    self.client, pause=0.05)

    def guard_on(self):
        return GUARD_TABLE in self.world.tables()

    # ---- steps ---------------------------------------------------------------------------

    def switch(self):
        """One switch by the command line, waited for; the address it reports."""
        status, out, err = self.client.command(["switch", "--wait"])
        if status != 0:
            raise AssertionError("NuvClient switch --wait: status %d\n%s%s\n%s"
                                 % (status, out, err, self.client.output()[-3000:]))
        return out.strip()

    def lose_tunnel(self, seconds):
        """The tunnel server's OpenVPN stopped for `seconds`: the tunnel is lost, the
        countdown runs and tries fail until it is back. Returns when it is started again."""
        lost = self.client.log().count("VPN터널이 끊어짐")
        self.world.ctl("openvpn", "stop")
        wait("the client to notice the loss",
             lambda: self.client.log().count("VPN터널이 끊어짐") > lost, client=self.client)
        time.sleep(seconds)
        self.world.ctl("openvpn", "start")

    def kill_openvpn(self):
        """SIGKILL to the OpenVPN that carries the client's tunnel."""
        pids = [pid for pid, name in self.world.processes() if name in OPENVPN]
        if not pids:
            raise AssertionError("no OpenVPN runs in the PC")
        for pid in pids:
            os.kill(pid, signal.SIGKILL)

    def reset_session(self):
        """The server drops the session without a word; the client logs in again."""
        self.world.ctl("end", str(self.session()), "drop")

    def logout(self):
        """Logs out by the command line; returns the last moment the guard's table was seen
        (None when it was never there) once the client has logged out."""
        last_seen = time.time() if self.guard_on() else None
        status, out, err = self.client.command(["logout"])
        if status != 0:
            raise AssertionError("NuvClient logout: status %d\n%s%s" % (status, out, err))
        deadline = time.time() + STEP
        while time.time() < deadline:
            if self.guard_on():
                last_seen = time.time()
            elif "로그아웃함" in self.client.log():
                return last_seen
            time.sleep(0.02)
        raise AssertionError("no logout within %d s:\n%s" % (STEP, self.client.output()[-3000:]))

    def finish(self):
        """Ends the client as a desktop logout would; its exit status."""
        return self.client.stop()

"""The real NuvClient of this build in the demo world: logins, switches, notices, session
endings, a lost tunnel, the reset of site connections after a switch, a killed client and the
logout, each seen from outside the client. The client runs as an unprivileged subscriber; its
tunnels are the tunnel service's, which runs as root in the subscriber PC.

What the client does is read where it shows: its daily log, the demo service's events and
control channel, the echo service on the "Internet", and the devices, processes and source
NAT of the namespaces. Which address it must switch to is worked out here from the list the
service sent (address_rule.py), not asked of the client.

One world for the whole program (prefix nuve2e<pid>), brought up before the first test and
taken down after the last, also when a test fails or the run is interrupted. Every wait has a
bound and every test an alarm. Needs root (network namespaces, TUN devices, nftables) and the
programs of a build (NUV_BUILD_DIR, set by CTest); skips with a message without root.
"""

import os
import signal
import sys
import time
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from address_rule import FixedList  # noqa: E402
from client import PC_NAME, Client  # noqa: E402
from display import Display  # noqa: E402
from site_connection import SiteConnection, destroy_unsupported  # noqa: E402
from module_world import ModuleWorld  # noqa: E402
from world import ROOT, World  # noqa: E402
from mock_logind import MockLogind, why_missing as logind_missing  # noqa: E402
from service import accounts  # noqa: E402

BUILD = os.environ.get("NUV_BUILD_DIR", os.path.join(ROOT, "build-asan"))
ACCOUNT = accounts.FIXED
# .12 is left unchecked, so a switch that took the next row instead of the next checked one
# would show; .14 is listed "불가".
CHECKED = ("203.0.113.10", "203.0.113.11", "203.0.113.13", "203.0.113.14")
HOT_KEY = "alt+p"  # HotKey=80 with UseHotKey=1
TRAY_SWITCH, TRAY_LOGOUT = 0, 1  # items of the tray menu: "IP전환", "로그아웃", "종료"
STEP = 45  # seconds any one step may take
TUNNEL_SERVER = "198.51.100.2"  # the goodserver answer, OpenVPN's remote
OPENVPN = ("openvpn", "nuv_openvpn")  # the service's, or the one of a client that runs its own
SILENCE, SLEEP = 90, 120  # seconds of a link that drops everything, of a PC asleep
SLACK = 1.5  # times the bound the client has to be back within
WORLD = World.own()


MODULE = ModuleWorld(WORLD, BUILD, packages=("xvfb", "xdotool", "x11-utils", "trayer"))


def setUpModule():
    MODULE.set_up()


def tearDownModule():
    MODULE.tear_down()


class ClientInWorld(unittest.TestCase):
    TIME_LIMIT = 240  # seconds for one test, its clean-up not counted

    def setUp(self):
        signal.signal(signal.SIGALRM, self._overdue)
        signal.alarm(self.TIME_LIMIT)
        self.clients, self.display = [], None
        deadline = time.time() + 15
        while WORLD.ctl("sessions") and time.time() < deadline:
            time.sleep(0.2)
        self.assertEqual(WORLD.ctl("sessions"), [], "sessions of an earlier test are left")

    def _overdue(self, _signum, _frame):
        raise TimeoutError("the test took longer than %d s" % self.TIME_LIMIT)

    def tearDown(self):
        signal.alarm(0)
        for client in self.clients:
            if client.running():
                client.stop()
            print("\n== NuvClient's output (%s)\n%s" % (client.home, client.output()))
        if self.display:
            self.display.close()
        if WORLD.ctl("pc2", "status").get("attached"):
            WORLD.ctl("pc2", "detach")

    # ---- steps ----------------------------------------------------------------------------

    def install(self, name):
        client = Client(WORLD, BUILD, name)
        self.clients.append(client)
        return client

    def start(self, client, arguments, display=None, environment=None):
        client.start(arguments, display, environment)
        # The test command's sanitizer settings must reach the program through the namespace
        # and the host-name wrapper.
        seen = client.environment()
        for name in ("ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"):
            self.assertEqual(seen.get(name), os.environ.get(name), name)

    def wait(self, client, what, condition, timeout=STEP):
        deadline = time.time() + timeout
        while time.time() < deadline:
            client.poll()
            found = condition()
            if found:
                return found
            if not client.running():
                self.fail("NuvClient ended (status %s) while waiting for %s; its output:\n%s"
                          % (client.process.returncode, what, client.output()))
            time.sleep(0.2)
        self.fail("no %s within %d s" % (what, timeout))

    def wait_for_log(self, client, text, count=1, timeout=STEP):
        self.wait(client, "log line %r (%d)" % (text, count),
                  lambda: client.log().count(text) >= count, timeout)

    def switches(self, client):
        """The addresses of this PC's ChangeIpDone, in order."""
        return [e["ip"] for e in client.events("change_ip_done")
                if e["session"] == client.session()]

    def assert_logged(self, client, ip):
        """The daily log names every switch of this PC to `ip`, in all its sessions."""
        done = sum(1 for e in client.events("change_ip_done") if e["ip"] == ip
                   and e["session"] in self.sessions(client))
        self.wait_for_log(client, ip + "로 IP변경 완료", done)

    def sessions(self, client):
        return {e["session"] for e in client.events("login_accepted", name=PC_NAME)}

    def requests(self, client):
        return len(client.events("received", session=client.session(),
                                 message="ChangeIpRequest"))

    def assert_connected(self, client, checked, last_used=""):
        """The tunnel is up, the session logged in, the list came, the first address is the
        one the list calls for, and the Internet sees the PC with it. The list, for what
        follows."""
        self.wait(client, "login of this PC at the session server", client.session)
        session = client.session()
        listed = self.wait(client, "address list", lambda: client.events(
            "sent", session=session, message="IpListMessage"))
        rows = FixedList(listed[-1]["entries"], checked)
        first = rows.first_address(last_used)
        self.assertIsNotNone(first, "the list has no usable address")
        done = self.wait(client, "first switch", lambda: client.events(
            "change_ip_done", session=session))
        self.assertEqual(done[0]["ip"], first)
        self.assert_logged(client, first)
        rows.switched(first)

        state = next(s for s in WORLD.ctl("sessions") if s["session"] == session)
        self.assertEqual((state["user"], state["name"], state["current"]),
                         (ACCOUNT.tunnel_user, PC_NAME, first))
        devices = WORLD.tun_devices()
        self.assertEqual(len(devices), 1, devices)
        self.assertEqual(WORLD.addresses(devices[0]), [state["tunnel"]])
        self.assertEqual(WORLD.nat_entries().get(state["tunnel"]), first)
        self.assertEqual(WORLD.echo(), first)
        return rows

    def assert_switch(self, client, rows, trigger, tries=3):
        """One switch by `trigger`: the request is for the next address of the list, and the
        Internet sees the PC with it afterwards. Pressed again when no request followed (a
        key press can be lost while the display is busy), never once too often."""
        expected = rows.next_address()
        self.assertIsNotNone(expected, "the list offers no next address")
        before, done = self.requests(client), len(self.switches(client))
        for _ in range(tries):
            trigger()
            try:
                self.wait(client, "switch request", lambda: self.requests(client) > before,
                          timeout=10)
                break
            except AssertionError:
                if not client.running():
                    raise
        else:
            self.fail("no switch request after %d tries" % tries)
        self.wait(client, "ChangeIpDone", lambda: len(self.switches(client)) > done)
        self.assertEqual(self.switches(client)[done], expected)
        self.assert_logged(client, expected)
        self.assertEqual(self.requests(client), before + 1)
        rows.switched(expected)
        self.assertEqual(WORLD.echo(), expected)

    def wait_for_notice(self, client, message, **fields):
        return self.wait(client, message + " to this PC", lambda: client.events(
            "sent", session=client.session(), message=message, **fields))

    def assert_nothing_left(self, client, tunnel):
        """After a logout: no TUN device in the PC, no OpenVPN of the service, no source-NAT
        entry for its tunnel address."""
        def clean():
            return (not WORLD.tun_devices()
                    and not [p for p in WORLD.processes() if p[1] in OPENVPN]
                    and tunnel not in WORLD.nat_entries())
        try:
            self.wait(client, "clean PC and tunnel server", clean, timeout=20)
        except AssertionError:
            self.fail("left after the logout: devices %s, processes %s, NAT %s"
                      % (WORLD.tun_devices(), WORLD.processes(), WORLD.nat_entries()))

    def assert_ends_cleanly(self, client):
        status = client.stop()
        self.assertEqual(client.sanitizer_reports(), [])
        self.assertEqual(status, 0, client.output())
        self.assertIn("프로그램 종료", client.log())

    def start_recovering(self, name, environment=None):
        """A client logged in by itself and switched, with attempts enough to outlast a fault
        and a short countdown."""
        client = self.install(name)
        client.save_login("fixed")
        client.set_settings("Option", RedialSeconds=3, RedialCount=99, RedialOnLinkFailure=1)
        client.check(CHECKED)
        self.start(client, ["boot"], environment=environment)
        return client, self.assert_connected(client, CHECKED)

    def wait_back(self, client, rows, bound):
        """Tunnel, session and list again within the bound (with slack): either the session
        lived through and the Internet still sees the PC with its address, or a new session
        switched to the address its list calls for (the last one, unless the server still
        counts it as held by the session that died) and the Internet sees the PC with that."""
        old = client.session()

        def back():
            if client.session() != old:
                return bool(client.events("change_ip_done", session=client.session()))
            try:
                return WORLD.echo() == rows.current
            except AssertionError:  # the echo service cannot be reached (yet)
                return False
        self.wait(client, "the client back", back, timeout=bound * SLACK)
        if client.session() != old:
            self.assert_connected(client, CHECKED, last_used=rows.current)

    @staticmethod
    def end_sessions_left():
        """Sessions that died with the link are not known dead to the server yet; the next
        test starts without them."""
        for state in WORLD.ctl("sessions"):
            try:
                WORLD.ctl("end", str(state["session"]), "drop")
            except AssertionError:  # it ended meanwhile
                pass

    def tunnel_of(self, client):
        return next(s["tunnel"] for s in WORLD.ctl("sessions")
                    if s["session"] == client.session())

    # ---- tests ----------------------------------------------------------------------------

    def test_login_window_tray_hot_key_notices_and_logout(self):
        client = self.install("window")
        client.set_settings("Option", UseHotKey=1, HotKey=80)
        client.set_settings("Entry", ServiceType=1, IsPPTP=2)
        client.check(CHECKED)
        self.display = Display(WORLD)
        self.start(client, [], self.display)

        login = self.display.wait_for_window("누브존 - 로그인")
        self.display.type_into(login, ("type", ACCOUNT.id), ("key", "Tab"),
                               ("type", ACCOUNT.password), ("key", "Return"))
        rows = self.assert_connected(client, CHECKED)

        self.assert_switch(client, rows, lambda: self.display.tray_menu("NuvClient",
                                                                         TRAY_SWITCH))

        # The second PC takes the address that would come next: the list marks it, and the
        # hot key's switch passes it by.
        taken = rows.next_address()
        WORLD.ctl("pc2", "attach")
        self.wait_for_notice(client, "PcAttached")
        WORLD.ctl("pc2", "take", taken)
        self.wait_for_notice(client, "IpTaken", ip=taken)
        rows.taken(taken)
        self.assert_switch(client, rows, lambda: self.display.press(HOT_KEY))

        # The second PC moves to another address: the one it held is free again (IpFreed) and
        # the new one taken (IpTaken), so the tray's switch goes to the freed one.
        moved = next(ip for ip in CHECKED if ip != taken and ip != rows.current
                     and rows.state(ip) == "대기")
        WORLD.ctl("pc2", "take", moved)
        self.wait_for_notice(client, "IpFreed", ip=taken)
        self.wait_for_notice(client, "IpTaken", ip=moved)
        rows.freed(taken)
        rows.taken(moved)
        self.assert_switch(client, rows, lambda: self.display.tray_menu("NuvClient",
                                                                         TRAY_SWITCH))
        WORLD.ctl("pc2", "detach")
        self.wait_for_notice(client, "PcDetached")

        tunnel, session = self.tunnel_of(client), client.session()
        self.display.tray_menu("NuvClient", TRAY_LOGOUT)
        self.wait_for_log(client, "로그아웃함")
        self.wait(client, "end of the session", lambda: client.events(
            "session_closed", session=session))
        self.assert_nothing_left(client, tunnel)
        self.display.wait_for_window("누브존 - 로그인")
        self.assert_ends_cleanly(client)

    def test_boot_login_and_automatic_switch(self):
        interval = 60  # the interval slider's smallest step
        client = self.install("timer")
        client.save_login("fixed")
        client.set_settings("Entry", IsAutoChange=1, AutoChangeSec=interval)
        client.check(CHECKED)
        self.start(client, ["boot"])
        rows = self.assert_connected(client, CHECKED)
        connected = client.events("session_connected", session=client.session())[0]["time"]

        # Nothing but the timer switches now.
        expected = rows.next_address()
        self.wait(client, "automatic switch", lambda: len(self.switches(client)) > 1,
                  timeout=interval + STEP)
        self.assertEqual(self.switches(client)[1], expected)
        self.assert_logged(client, expected)
        request = client.events("received", session=client.session(),
                                message="ChangeIpRequest")[1]
        self.assertGreaterEqual(request["time"] - connected, interval - 1)
        rows.switched(expected)
        self.assertEqual(WORLD.echo(), expected)
        self.assert_ends_cleanly(client)

    def test_session_endings_and_lost_tunnel(self):
        redial_seconds = 3
        client = self.install("endings")
        client.save_login("fixed")
        client.set_settings("Option", RedialSeconds=redial_seconds, RedialCount=5,
                            RedialOnLinkFailure=1)
        client.check(CHECKED)
        self.start(client, ["boot"])
        rows = self.assert_connected(client, CHECKED)

        # The server closes the connection without a word: the client connects again, logs in
        # and goes back to its address.
        first_session = client.session()
        WORLD.ctl("end", str(first_session), "drop")
        self.wait(client, "new session", lambda: client.session() != first_session)
        rows = self.assert_connected(client, CHECKED, last_used=rows.current)

        # The tunnel server's OpenVPN stops: the tunnel is lost, the countdown runs, and each
        # attempt is refused until the server is back; then tunnel, session and address are.
        lost_before = client.log().count("VPN터널이 끊어짐")
        up_before = client.log().count("VPN터널이 연결됨")
        second_session = client.session()
        WORLD.ctl("openvpn", "stop")
        self.wait_for_log(client, "VPN터널이 끊어짐", lost_before + 1)
        self.wait_for_log(client, "서버에 연결 실패")
        lost = client.log_times("VPN터널이 끊어짐")[-1]
        refused = client.log_times("서버에 연결 실패")[0]
        self.assertGreaterEqual(refused - lost, redial_seconds)
        WORLD.ctl("openvpn", "start")
        self.wait_for_log(client, "VPN터널이 연결됨", up_before + 1, timeout=STEP + 30)
        self.wait(client, "new session", lambda: client.session() != second_session)
        rows = self.assert_connected(client, CHECKED, last_used=rows.current)

        # The service ends the session: its message, a logout, and no reconnection.
        tunnel, session = self.tunnel_of(client), client.session()
        WORLD.ctl("end", str(session), "closed")
        self.wait(client, "the message", lambda: "[안내메세지] 서버에서 연결을 끊었습니다."
                  in client.output())
        self.wait_for_log(client, "로그아웃함")
        self.assert_nothing_left(client, tunnel)
        connects = len(client.events("session_connected"))
        time.sleep(redial_seconds + 3)  # longer than a session or tunnel reconnect takes
        self.assertEqual(len(client.events("session_connected")), connects)
        self.assertEqual(WORLD.tun_devices(), [])
        self.assertEqual(WORLD.echo(), "192.0.2.2")
        self.assert_ends_cleanly(client)

    def test_site_connections_reset_after_a_switch(self):
        why = destroy_unsupported(WORLD)
        if why:
            self.skipTest(why)
        client = self.install("site")
        client.save_login("fixed")
        client.set_settings("Option", UseHotKey=1, HotKey=80)
        client.check(CHECKED)
        self.display = Display(WORLD)
        self.start(client, ["boot"], self.display)
        rows = self.assert_connected(client, CHECKED)

        # A page of the site open in the subscriber's browser, and one of another user of the
        # same PC and group: both left with the current address.
        mine = SiteConnection(WORLD, client.subscriber.wrap)
        self.addCleanup(mine.close)
        others = SiteConnection(WORLD, lambda command: client.subscriber.wrap(
            command, uid=client.subscriber.other_uid))
        self.addCleanup(others.close)
        self.assertEqual((mine.address, others.address), (rows.current, rows.current))
        self.assertIsNone(mine.ending(timeout=0), "reset before the switch")

        self.assert_switch(client, rows, lambda: self.display.press(HOT_KEY))
        ended = mine.ending(timeout=15)
        self.assertIn(ended, ("reset ECONNRESET", "reset ECONNABORTED", "closed"),
                      "the subscriber's site connection outlived the switch")
        self.assertIsNone(others.ending(timeout=1), "another user's connection was reset")
        self.assert_ends_cleanly(client)

    def test_killed_client_leaves_no_tunnel(self):
        client = self.install("killed")
        client.save_login("fixed")
        client.check(CHECKED)
        self.start(client, ["boot"])
        self.assert_connected(client, CHECKED)
        session = client.session()
        self.assertTrue([p for p in WORLD.processes() if p[1] in OPENVPN])
        self.assertTrue(WORLD.host_routes(TUNNEL_SERVER), "no host route to the tunnel server")

        client.kill()
        left = lambda: ([p for p in WORLD.processes() if p[1] in OPENVPN],  # noqa: E731
                        WORLD.tun_devices(), WORLD.host_routes(TUNNEL_SERVER))
        deadline = time.time() + 2  # the service's promise for a peer that went away
        while any(left()) and time.time() < deadline:
            time.sleep(0.05)
        self.assertFalse(any(left()), "left 2 s after SIGKILL (OpenVPN, tunnels, routes): %s"
                         % (left(),))
        # The session server may not have heard the session's end through the falling
        # tunnel; the next test starts without it.
        deadline = time.time() + 5
        while not client.events("session_closed", session=session) and time.time() < deadline:
            time.sleep(0.2)
        if not client.events("session_closed", session=session):
            WORLD.ctl("end", str(session), "drop")
        self.assertEqual(WORLD.echo(), "192.0.2.2")


    def test_silent_link_is_noticed_and_the_client_comes_back(self):
        client, rows = self.start_recovering("silence")
        WORLD.script("silence", "on")
        try:
            time.sleep(SILENCE)
        finally:
            WORLD.script("silence", "off")
        self.wait_back(client, rows, 30)
        self.assert_ends_cleanly(client)
        self.end_sessions_left()

    def test_wake_from_sleep_checks_at_once(self):
        why = logind_missing()
        if why:
            self.skipTest(why)
        logind = MockLogind(os.path.join(WORLD.state, "logind"))
        self.addCleanup(logind.stop)
        client, rows = self.start_recovering(
            "sleep", {"DBUS_SYSTEM_BUS_ADDRESS": logind.address})

        # Asleep: the client, the tunnel service and OpenVPN stopped, the link silent.
        WORLD.sleep_pc(logind, SLEEP)
        self.wait_back(client, rows, 15)
        self.assert_ends_cleanly(client)
        self.end_sessions_left()

    def test_default_route_moved_to_a_second_link(self):
        client, rows = self.start_recovering("wifi")
        self.addCleanup(WORLD.script, "uplink", "wired")
        WORLD.script("uplink", "wifi")
        self.wait_back(client, rows, 15)
        self.assert_ends_cleanly(client)
        self.end_sessions_left()

if __name__ == "__main__":
    unittest.main()

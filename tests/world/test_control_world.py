"""The command line of the real NuvClient in the demo world: `nuvclient status|list|switch|
events` run by the subscriber's shell in the PC beside the running client, judged by what the
world sees (the echo service, the session server's events) and by the JSON shapes that the
manual page (packaging/nuvclient.1) documents; the shapes are checked from the manual page's
words, not from the client's code.

The client runs unprivileged as in test_client_world.py, on Qt's offscreen platform. Where the
world's deploy.ini names an address-echo service (IpEchoUrl), the address the Internet sees is
checked too; without it those checks skip with a message.

One world for the whole program (its own prefix), up before the first test and down after the
last, also when a test fails or the run is interrupted. Needs root; skips with a message
without it.
"""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from urllib.parse import urlsplit

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from address_rule import FixedList  # noqa: E402
from client import Client  # noqa: E402
from module_world import ModuleWorld  # noqa: E402
from world import ROOT, World  # noqa: E402

BUILD = os.environ.get("NUV_BUILD_DIR", os.path.join(ROOT, "build-asan"))
# .12 unchecked, .14 listed "불가" by the world's session server.
CHECKED = ("203.0.113.10", "203.0.113.11", "203.0.113.13", "203.0.113.14")
UNUSABLE = "203.0.113.14"
MISROUTED = "203.0.113.99"  # not in the pool: no session ever switches to it
STEP = 45  # seconds any one step may take
WORLD = World.own()

# ---- the shapes of the manual page's JSON OUTPUT section ----------------------------------

DOTTED = re.compile(r"^(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(\.(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)){3}$")
UTC_TIME = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
PRODUCTS = ("fixed", "dynamic", "kt")
TUNNEL_STATES = ("down", "connecting", "connected", "reconnecting")
ROW_STATES = ("불가", "대기", "사용")
EVENTS = ("listening", "switched", "switchFailed", "noAnswer", "tunnelLost", "reconnecting",
          "reconnected", "loggedOut", "ipTaken", "ipFreed", "pcAttached", "pcDetached",
          "outsideDiffers")


def shape_errors(value, shape, where="$"):
    """What in `value` breaks `shape`: a dict of field shapes (more fields may appear), a list
    of one shape, a tuple of allowed values, a compiled pattern for texts (empty allowed when
    the pattern says so), or a type."""
    if isinstance(shape, dict):
        if not isinstance(value, dict):
            return ["%s is no object" % where]
        errors = []
        for key, inner in shape.items():
            if key not in value:
                errors.append("%s.%s is missing" % (where, key))
            else:
                errors += shape_errors(value[key], inner, "%s.%s" % (where, key))
        return errors
    if isinstance(shape, list):
        if not isinstance(value, list):
            return ["%s is no array" % where]
        return [e for i, item in enumerate(value)
                for e in shape_errors(item, shape[0], "%s[%d]" % (where, i))]
    if isinstance(shape, tuple):
        return [] if value in shape else ["%s is %r, not one of %s" % (where, value, shape)]
    if isinstance(shape, re.Pattern):
        if isinstance(value, str) and shape.search(value):
            return []
        return ["%s is %r" % (where, value)]
    # bool is an int in Python: an int field must not be true or false
    if shape is int and isinstance(value, bool):
        return ["%s is %r, not a number" % (where, value)]
    return [] if isinstance(value, shape) else ["%s is %r, not %s" % (where, value, shape)]


ADDRESS_OR_EMPTY = re.compile(DOTTED.pattern + "|^$")
STATUS = {"version": (1,), "loggedIn": bool, "product": PRODUCTS, "serviceType": int,
          "tunnel": TUNNEL_STATES, "currentAddress": ADDRESS_OR_EMPTY,
          "outsideAddress": ADDRESS_OR_EMPTY,
          "connectedSince": re.compile(UTC_TIME.pattern + "|^$")}
ROW = {"address": DOTTED, "state": ROW_STATES, "checked": bool, "reported": bool, "days": str,
       "useTime": str, "pc": str}
LIST = {"version": (1,), "rows": [ROW]}
SWITCH = {"version": (1,), "address": DOTTED, "done": bool}
EVENT = {"version": (1,), "event": EVENTS, "address": str, "text": str, "time": UTC_TIME}
ERROR = {"version": (1,), "error": str}


MODULE = ModuleWorld(WORLD, BUILD, before_down=WORLD.right_nat)


def setUpModule():
    MODULE.set_up()


def tearDownModule():
    MODULE.tear_down()


class Listener:
    """`events --json` running beside the client: its lines, read as they come."""

    def __init__(self, client):
        self.process = client.listen()
        self.lines = []
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.append(line.decode("utf-8", "replace"))

    def events(self):
        return [json.loads(line) for line in list(self.lines) if line.strip()]

    def names(self):
        return [e.get("event") for e in self.events()]

    def stop(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGINT)  # as Ctrl+C in the subscriber's shell
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
        self._reader.join(5)
        self.process.stdout.close()
        self.process.stderr.close()


class CommandLineInWorld(unittest.TestCase):
    TIME_LIMIT = 240  # seconds for one test, its clean-up not counted

    def setUp(self):
        signal.signal(signal.SIGALRM, self._overdue)
        signal.alarm(self.TIME_LIMIT)
        self.client, self.listener = None, None
        deadline = time.time() + 15
        while WORLD.ctl("sessions") and time.time() < deadline:
            time.sleep(0.2)
        self.assertEqual(WORLD.ctl("sessions"), [], "sessions of an earlier test are left")

    def _overdue(self, _signum, _frame):
        raise TimeoutError("the test took longer than %d s" % self.TIME_LIMIT)

    def tearDown(self):
        signal.alarm(0)
        WORLD.right_nat()
        if self.listener:
            self.listener.stop()
        if self.client:
            if self.client.running():
                self.client.stop()
            print("\n== NuvClient's output (%s)\n%s" % (self.client.home, self.client.output()))

    # ---- steps ----------------------------------------------------------------------------

    def install(self, name):
        """A client that logs in by itself, with attempts enough to outlast a stopped server
        and a short countdown."""
        client = Client(WORLD, BUILD, name)
        self.client = client
        client.save_login("fixed")
        client.set_settings("Option", RedialSeconds=3, RedialCount=99, RedialOnLinkFailure=1)
        client.check(CHECKED)
        return client

    def start(self, client):
        client.start(["boot"])
        return self.connected(client)

    def start_client(self, name):
        client = self.install(name)
        return client, self.start(client)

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

    def connected(self, client, last_used=""):
        """Tunnel, session and the first switch of the session; the list, for what follows."""
        self.wait(client, "login of this PC at the session server", client.session)
        session = client.session()
        listed = self.wait(client, "address list", lambda: client.events(
            "sent", session=session, message="IpListMessage"))
        rows = FixedList(listed[-1]["entries"], CHECKED)
        done = self.wait(client, "first switch", lambda: client.events(
            "change_ip_done", session=session))
        self.assertEqual(done[0]["ip"], rows.first_address(last_used))
        rows.switched(done[0]["ip"])
        self.wait(client, "its log line", lambda: rows.current + "로 IP변경 완료" in client.log())
        return rows

    def json_command(self, client, *arguments, shape=None, uid=None, program=None):
        """A command with --json: its exit status and its one JSON object, checked against
        the manual page's shape when one is given."""
        status, out, err = client.command([*arguments, "--json"], uid=uid, program=program)
        lines = [line for line in out.splitlines() if line.strip()]
        self.assertEqual(len(lines), 1, "one JSON line expected:\n%s\n%s" % (out, err))
        answer = json.loads(lines[0])
        if shape:
            self.assertEqual(shape_errors(answer, shape), [], answer)
        return status, answer, err

    def status(self, client):
        status, answer, err = self.json_command(client, "status", shape=STATUS)
        self.assertEqual(status, 0, err)
        return answer

    def echo_url(self, client):
        """The world's address-echo service, or a skip that says why there is none."""
        url = client.deploy_value("IpEchoUrl")
        if not url:
            self.skipTest("the world's deploy.ini names no IpEchoUrl: the address the Internet "
                          "sees is not asked")
        return url

    def assert_outside(self, client, address):
        self.wait(client, "outsideAddress %s in status" % address,
                  lambda: self.status(client)["outsideAddress"] == address)

    def assert_ends_cleanly(self, client):
        status = client.stop()
        self.assertEqual(client.sanitizer_reports(), [])
        self.assertEqual(status, 0, client.output())

    # ---- tests ----------------------------------------------------------------------------

    def test_status_list_and_switch_wait_as_the_manual_page_says(self):
        client, rows = self.start_client("commands")
        status = self.status(client)
        self.assertEqual((status["loggedIn"], status["product"], status["serviceType"],
                          status["tunnel"], status["currentAddress"]),
                         (True, "fixed", 1, "connected", rows.current))
        self.assertNotEqual(status["connectedSince"], "")

        code, listed, err = self.json_command(client, "list", shape=LIST)
        self.assertEqual(code, 0, err)
        self.assertEqual([[r["address"], r["state"]] for r in listed["rows"]], rows.rows)
        self.assertEqual({r["address"] for r in listed["rows"] if r["checked"]},
                         set(CHECKED) & {r[0] for r in rows.rows})

        # The button's rule picks the next checked usable row; the Internet sees the PC with
        # it once the command returned.
        expected = rows.next_address()
        code, switched, err = self.json_command(client, "switch", "--wait", shape=SWITCH)
        self.assertEqual(code, 0, err)
        self.assertEqual((switched["address"], switched["done"]), (expected, True))
        rows.switched(expected)
        self.assertEqual(WORLD.echo(), expected)
        self.assertEqual(self.status(client)["currentAddress"], expected)

        # A "불가" row refuses as a double-click on it would, with the window's text.
        self.assertEqual(rows.state(UNUSABLE), "불가")
        code, refused, err = self.json_command(client, "switch", UNUSABLE, shape=ERROR)
        self.assertEqual(code, 1)
        self.assertEqual(refused["error"], "사용중인 IP 입니다.")
        self.assertEqual(err.strip(), "사용중인 IP 입니다.")
        code, out, err = client.command(["switch", UNUSABLE])
        self.assertEqual((code, out, err.strip()), (1, "", "사용중인 IP 입니다."))
        self.assertEqual(WORLD.echo(), expected)

        # The address the Internet sees, where the world has an echo service.
        if client.deploy_value("IpEchoUrl"):
            self.assert_outside(client, expected)
        self.assert_ends_cleanly(client)

    def test_events_around_a_switch_and_a_lost_tunnel(self):
        client, rows = self.start_client("events")
        self.listener = Listener(client)
        self.wait(client, "the listening line", lambda: self.listener.names()[:1] == ["listening"])

        expected = rows.next_address()
        code, _, err = self.json_command(client, "switch", "--wait", shape=SWITCH)
        self.assertEqual(code, 0, err)
        rows.switched(expected)
        self.wait(client, "switched event", lambda: "switched" in self.listener.names())

        # The tunnel server's OpenVPN stops and comes back: the countdown, refused attempts,
        # then the tunnel and a new session, which switches to the last address again.
        session = client.session()
        WORLD.ctl("openvpn", "stop")
        try:
            self.wait(client, "reconnecting event",
                      lambda: "reconnecting" in self.listener.names())
        finally:
            WORLD.ctl("openvpn", "start")
        self.wait(client, "reconnected event", lambda: "reconnected" in self.listener.names(),
                  timeout=STEP + 30)
        self.wait(client, "new session", lambda: client.session() != session)
        self.connected(client, last_used=rows.current)
        self.wait(client, "switched event of the new session",
                  lambda: self.listener.names().count("switched") >= 2)

        events = self.listener.events()
        for event in events:
            self.assertEqual(shape_errors(event, EVENT), [], event)
        names = [e["event"] for e in events]
        first_switch = names.index("switched")
        self.assertEqual(events[first_switch]["address"], expected)
        lost = names.index("tunnelLost")
        reconnecting = names.index("reconnecting")
        reconnected = names.index("reconnected")
        again = names.index("switched", first_switch + 1)
        self.assertLess(first_switch, lost, names)
        self.assertLess(lost, reconnecting, names)
        self.assertLess(reconnecting, reconnected, names)
        self.assertLess(reconnected, again, names)
        self.assertEqual(events[again]["address"], rows.current)
        self.assert_ends_cleanly(client)
        self.listener.stop()

    def test_other_users_and_no_client(self):
        client = self.install("nobody")
        client.subscriber.hand_over(client.home)
        # No client runs from the folder yet: every verb ends with 3.
        for verb in (["status"], ["list"], ["switch", "--wait"]):
            code, answer, _ = self.json_command(client, *verb, shape=ERROR)
            self.assertEqual(code, 3, verb)
            self.assertEqual(answer["error"], "no client is running")

        self.start(client)
        # Another subscriber of the same machine and group, pointed at this subscriber's
        # install and runtime folders, reaches nothing of the client.
        other = tempfile.mkdtemp(prefix="nuv-other-")
        self.addCleanup(shutil.rmtree, other, True)
        os.chmod(other, 0o755)
        program = shutil.copy2(os.path.join(client.home, "NuvClient"), other)
        os.chmod(program, 0o755)
        code, answer, _ = self.json_command(client, "status", shape=ERROR, program=program,
                                            uid=client.subscriber.other_uid)
        self.assertEqual(code, 3)
        self.assertNotIn("currentAddress", answer)
        code, _, _ = client.command(["switch", "--wait"], uid=client.subscriber.other_uid,
                                    program=program)
        self.assertEqual(code, 3)
        self.assertEqual(len(client.events("received", session=client.session(),
                                           message="ChangeIpRequest")), 1)
        self.assertTrue(self.status(client)["loggedIn"])

        self.assert_ends_cleanly(client)
        code, answer, _ = self.json_command(client, "status", shape=ERROR)
        self.assertEqual((code, answer["error"]), (3, "no client is running"))

    def test_outside_address_that_differs_is_reported(self):
        client, rows = self.start_client("outside")
        url = self.echo_url(client)
        self.assert_outside(client, rows.current)

        # The tunnel server's NAT now sends the PC's new connections to the echo service out
        # under an address the session never switched to.
        WORLD.misroute_nat(WORLD.resolve(urlsplit(url).hostname), MISROUTED)
        self.listener = Listener(client)
        self.wait(client, "the listening line", lambda: self.listener.names()[:1] == ["listening"])
        expected = rows.next_address()
        code, _, err = self.json_command(client, "switch", "--wait", shape=SWITCH)
        self.assertEqual(code, 0, err)
        rows.switched(expected)

        line = "외부에서 보이는 IP가 다릅니다: " + MISROUTED
        self.wait(client, "log line %r" % line, lambda: line in client.log())
        self.assert_outside(client, MISROUTED)
        self.assertEqual(self.status(client)["currentAddress"], expected)
        differs = self.wait(client, "outsideDiffers event", lambda: [
            e for e in self.listener.events() if e["event"] == "outsideDiffers"])
        self.assertEqual(shape_errors(differs[0], EVENT), [])
        self.assertEqual(differs[0]["address"], MISROUTED)

        # Back to the right address: the next switch's answer agrees again.
        WORLD.right_nat()
        expected = rows.next_address()
        code, _, err = self.json_command(client, "switch", "--wait", shape=SWITCH)
        self.assertEqual(code, 0, err)
        self.assert_outside(client, expected)
        self.assertEqual(client.log().count(line), 1)
        self.assert_ends_cleanly(client)


if __name__ == "__main__":
    unittest.main()

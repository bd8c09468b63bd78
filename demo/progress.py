"""What the demo prints while it waits: the client's daily log and the demo service's events,
as they happen, and the moments the demo waits for."""

import json
import os
import time

SECOND_PC = "SECOND-PC"  # the second PC's name; every other PC is the subscriber's
STEP_TIMEOUT = 45  # seconds any one step may take


class DemoFailed(Exception):
    pass


def line(kind, text):
    print("  %-8s %s" % (kind, text), flush=True)


class Follower:
    """Prints what the client logs and what the service does, as it happens."""

    def __init__(self, home, state, quiet=False):
        self.quiet = quiet  # follows without printing (long runs count instead)
        self.log_folder = os.path.join(home, "log")
        self.events_path = os.path.join(state, "events.jsonl")
        self.offsets = {}
        self.client_lines = []
        self.events = []
        self.pc_session = None
        self.switches = []  # addresses of the subscriber PC's ChangeIpDone, in order

    def _new(self, path):
        try:
            with open(path, "rb") as f:
                f.seek(self.offsets.get(path, 0))
                data = f.read()
        except FileNotFoundError:
            return []
        complete = data[:data.rfind(b"\n") + 1]
        self.offsets[path] = self.offsets.get(path, 0) + len(complete)
        return complete.splitlines()

    def poll(self):
        if os.path.isdir(self.log_folder):
            for name in sorted(os.listdir(self.log_folder)):
                for raw in self._new(os.path.join(self.log_folder, name)):
                    text = raw.decode("cp949", "replace").rstrip("\r")
                    self.client_lines.append(text)
                    self._say("client", text)
        for raw in self._new(self.events_path):
            event = json.loads(raw)
            self.events.append(event)
            self._show(event)

    def _say(self, kind, text):
        if not self.quiet:
            line(kind, text)

    def _show(self, e):
        kind = e["event"]
        if kind == "web":
            if "request" in e:
                shown = e.get("answer") or "(empty)"
                who = " %s" % e["id"] if e.get("id") else ""
                self._say("web", "%s %s%s → %s" % (e["scheme"], e["request"], who, shown))
        elif kind == "login_accepted":
            if e["name"] != SECOND_PC:
                self.pc_session = e["session"]
            self._say("session", "login of %s from %s, tunnel address %s: accepted"
                 % (e["user"], e["name"], e["tunnel"]))
        elif kind == "login_rejected":
            self._say("session", "login of %s refused: %s" % (e["user"], e["why"]))
        elif kind == "sent" and e["session"] == self.pc_session and e["message"] not in (
                "ChangeIpDone", "LoginAccepted"):
            count = e.get("arg", 0)
            counted = e["message"] in ("IpListMessage", "IpListUpdate", "DynamicListReplace",
                                       "ReportedList", "MemoList", "PcAttached", "PcDetached")
            self._say("session", "→ %s%s" % (e["message"], " (%d)" % count if counted else ""))
        elif kind == "change_ip_done":
            mine = e["session"] == self.pc_session
            if mine:
                self.switches.append(e["ip"])
            self._say("switch", "%s: source NAT %s → %s, then ChangeIpDone"
                 % ("subscriber PC" if mine else "second PC", e["tunnel"], e["ip"]))
        elif kind in ("change_ip_failed", "address_in_use"):
            self._say("switch", "%s: %s" % (kind, e.get("why") or e.get("holder")))
        elif kind == "datagram":
            self._say("report",
                      "failure datagram %d %s: %s" % (e["code"], e["user"], e["text"]))
        elif kind == "protocol_error":
            self._say("ERROR", "the client broke the protocol: %s"
                      % json.dumps(e, ensure_ascii=False))
        elif kind == "pc2":
            self._say("2nd PC", " ".join("%s=%s" % kv for kv in e.items()
                                         if kv[0] not in ("time", "event")))

    def requests(self):
        """How many switch requests the subscriber PC has sent."""
        return sum(1 for e in self.events if e["event"] == "received"
                   and e["session"] == self.pc_session and e["message"] == "ChangeIpRequest")

    def wait(self, what, condition, timeout=STEP_TIMEOUT, client=None):
        deadline = time.time() + timeout
        while time.time() < deadline:
            self.poll()
            if condition():
                return
            if client is not None and client.poll() is not None:
                raise DemoFailed("NuvClient ended (status %s) while waiting for %s"
                                 % (client.returncode, what))
            time.sleep(0.2)
        raise DemoFailed("no %s within %d s" % (what, timeout))

"""The session-management server: logins, address lists, switches and the notices between the
PCs of one account.

One thread per connection. A PC logs in with its tunnel address; a switch first maps that
tunnel address to the chosen public address (source NAT) and only then answers
ChangeIpDone. The other PCs of the account hear of every address taken or freed and of every
PC that attaches or detaches. The control channel can end a session in each of the ways the
protocol knows, or make the server go quiet.
"""

import random
import socket
import socketserver
import threading
import time

from . import accounts, wire
from .nat import NatError

# How the control command "end" ends a session: the message sent before the server closes.
ENDINGS = {
    "closed": wire.SERVER_CLOSED,
    "full": wire.SERVER_FULL,
    "noproduct": wire.NO_DYNAMIC_PRODUCT,
    "duplicate": wire.DUPLICATE_LOGIN,
    "rejected": wire.LOGIN_REJECTED,
    "drop": None,  # the connection closes without a word
}


class Session:
    def __init__(self, server, sock, peer, number):
        self.server = server
        self.sock = sock
        self.peer = peer
        self.number = number
        self.login = None
        self.account = None
        self.current = None  # the public address this PC uses
        self.muted = False  # answers nothing (the client's watchdog will reconnect)
        self.replaced = False
        self._send_lock = threading.Lock()

    @property
    def name(self):
        return self.login["name"] if self.login else ""

    @property
    def tunnel(self):
        return self.login["address"] if self.login else ""

    def send(self, data, **shown):
        """Sends one frame; `shown` adds what it carried to the "sent" event (the entries of a
        list, the address of a notice), so that followers can read it without decoding."""
        with self._send_lock:
            try:
                self.sock.sendall(data)
            except OSError:
                pass
        kind = int.from_bytes(data[4:8], "little")
        self.server.events.add("sent", session=self.number, message=wire.NAMES.get(kind, kind),
                               arg=int.from_bytes(data[8:12], "little"), **shown)

    def close(self):
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def describe(self):
        return {"session": self.number, "peer": self.peer, "user": self.login and
                self.login["user"], "name": self.name, "tunnel": self.tunnel,
                "current": self.current, "muted": self.muted}


class SessionServer:
    def __init__(self, events, nat, address, port, leases=None, expiry_days=30):
        """`leases(tunnel_ip)` gives (user, real address) of the OpenVPN client that holds the
        tunnel address; None skips that check (a world without the real OpenVPN)."""
        self.events = events
        self.nat = nat
        self.leases = leases
        self.expiry_days = expiry_days
        self._lock = threading.RLock()
        self._sessions = {}
        self._serial = 0
        self.fail_changes = 0  # the next this many switches are refused
        self.reported = {a: [] for a in accounts.ACCOUNTS}
        self.memos = {a: {} for a in accounts.ACCOUNTS}
        self.reports = []
        server = self

        class Handler(socketserver.BaseRequestHandler):
            def handle(self):
                server._serve(self.request, self.client_address[0])

        socketserver.ThreadingTCPServer.allow_reuse_address = True
        self._tcp = socketserver.ThreadingTCPServer((address, port), Handler)
        self._tcp.daemon_threads = True
        self.port = self._tcp.server_address[1]
        threading.Thread(target=self._tcp.serve_forever, daemon=True).start()

    def shutdown(self):
        self._tcp.shutdown()
        self._tcp.server_close()
        with self._lock:
            for session in list(self._sessions.values()):
                session.close()

    # ---- one connection -------------------------------------------------------------------

    def _serve(self, sock, peer):
        with self._lock:
            self._serial += 1
            session = Session(self, sock, peer, self._serial)
            self._sessions[session.number] = session
        self.events.add("session_connected", session=session.number, peer=peer)
        reason = "closed by the client"
        try:
            while True:
                kind, _, body = wire.read_frame(sock)
                self.events.add("received", session=session.number, message=wire.NAMES[kind])
                if session.muted:
                    continue
                self._handle(session, kind, body)
        except wire.ProtocolError as error:
            reason = "protocol error"
            self.events.add("protocol_error", session=session.number, what=str(error))
        except (EOFError, OSError):
            pass
        finally:
            self._ended(session, reason)
            sock.close()

    def _handle(self, session, kind, body):
        if kind == wire.LOGIN_REQUEST:
            if session.login:
                raise wire.ProtocolError("a second LoginRequest on one connection")
            return self._login(session, wire.parse_login(body))
        if not session.login:
            raise wire.ProtocolError("%s before the login was accepted" % wire.NAMES[kind])
        if kind == wire.LIST_REQUEST:
            session.send(wire.expiry_frame(int(time.time()) + self.expiry_days * 86400))
            data, shown = self._list_frame(session, wire.IP_LIST)
            session.send(data, **shown)
        elif kind == wire.CHANGE_IP_REQUEST:
            self._change(session, wire.parse_change(body))
        elif kind == wire.REPORTED_LIST_REQUEST:
            with self._lock:
                reported = list(self.reported[session.account.id])
            session.send(wire.addresses_frame(wire.REPORTED_LIST, reported))
        elif kind == wire.BAD_IP_REPORT:
            report = wire.parse_report(body)
            with self._lock:
                self.reports.append(dict(report, user=session.login["user"]))
                if report["address"] not in self.reported[session.account.id]:
                    self.reported[session.account.id].append(report["address"])
            self.events.add("bad_ip_report", session=session.number, **report)
        elif kind == wire.MEMO_LIST_REQUEST:
            with self._lock:
                memos = sorted(self.memos[session.account.id].items())
            session.send(wire.list_frame(wire.MEMO_LIST,
                                         [wire.memo_entry(s, m) for s, m in memos]))
        elif kind == wire.MEMO_SAVE:
            memo = wire.parse_memo(body)
            with self._lock:
                self.memos[session.account.id][memo["slot"]] = memo["memo"]
            self.events.add("memo_saved", session=session.number, **memo)

    # ---- login ----------------------------------------------------------------------------

    def _refusal(self, session, login):
        account = accounts.by_tunnel_user(login["user"])
        if account is None:
            return None, "no such user"
        if login["parent"] != account.parent:
            return None, "parent ID %r is not the account's %r" % (login["parent"],
                                                                    account.parent)
        if bool(login["dynamic"]) != account.is_dynamic:
            return None, "the product flag does not match the account"
        if account.is_dynamic and login["product"] != account.dynamic_code:
            return None, "product code %r is not the account's" % login["product"]
        if self.leases is not None:
            lease = self.leases(login["address"])
            if lease is None:
                return None, "no tunnel holds %s" % login["address"]
            if lease[0] != login["user"] or lease[1] != session.peer:
                return None, "tunnel %s belongs to %s from %s" % (login["address"], *lease)
        return account, ""

    def _login(self, session, login):
        account, why = self._refusal(session, login)
        if account is None:
            self.events.add("login_rejected", session=session.number, user=login["user"],
                            why=why)
            session.send(wire.frame(wire.LOGIN_REJECTED))
            return
        notices = []
        with self._lock:
            # The same PC logging in again (its watchdog or a reconnect) takes over its old
            # session and the address that one held.
            for other in self._others(session, account):
                if other.tunnel == login["address"] and other.name == login["name"]:
                    other.replaced = True
                    session.current, other.current = other.current, None
                    other.close()
            session.login, session.account = login, account
            others = list(self._others(session, account))
            ips = [a.ip for a in account.addresses]
            notices = [(o, wire.addresses_and_name_frame(wire.PC_ATTACHED, ips, login["name"]),
                        {"pc": login["name"]}) for o in others]
        self.events.add("login_accepted", session=session.number, user=login["user"],
                        name=login["name"], tunnel=login["address"],
                        dynamic=login["dynamic"], product=login["product"])
        session.send(wire.frame(wire.LOGIN_ACCEPTED))
        for other, data, shown in notices:
            other.send(data, **shown)

    def _others(self, session, account):
        return [s for s in self._sessions.values()
                if s is not session and s.account is account and not s.replaced]

    # ---- list and switch ------------------------------------------------------------------

    def _list_frame(self, session, kind):
        """The list frame and, for the "sent" event, its entries as the client reads them."""
        account = session.account
        with self._lock:
            holders = {s.current: s for s in self._sessions.values()
                       if s.account is account and s.current and not s.replaced}
        if account.is_dynamic:
            fields = (account.dynamic_code.encode(), b"SEOUL", b"demo", b"")
            entries = [wire.dynamic_entry(a.ip, fields) for a in account.addresses]
            return wire.list_frame(kind, entries), {"entries": [{"ip": a.ip}
                                                                for a in account.addresses]}
        entries, shown = [], []
        for a in account.addresses:
            holder = holders.get(a.ip)
            if not a.usable:
                state, pc = 0, ""
            elif holder is None:
                state, pc = 1, ""
            elif holder is session:
                state, pc = 2, holder.name
            else:
                state, pc = 0, holder.name
            entries.append(wire.fixed_entry(a.ip, a.slot, state, a.days, pc))
            shown.append({"ip": a.ip, "state": state, "pc": pc})
        return wire.list_frame(kind, entries), {"entries": shown}

    def _change(self, session, ip):
        account = session.account
        entry = account.address(ip)
        notices = []
        with self._lock:
            holder = next((s for s in self._others(session, account) if s.current == ip), None)
            failure = None
            if self.fail_changes > 0:
                self.fail_changes -= 1
                failure = "refused by the control command 'fail-changes'"
            elif entry is None:
                failure = "%s is not an address of %s" % (ip, account.id)
            elif not entry.usable:
                failure = "%s is not usable" % ip
            elif holder is None:
                try:
                    self.nat.map(session.tunnel, ip)
                except NatError as error:
                    failure = "source NAT: %s" % error
            if failure is None and holder is None:
                old, session.current = session.current, ip
                for other in self._others(session, account):
                    if old and old != ip:
                        notices.append((other, wire.address_frame(wire.IP_FREED, old),
                                        {"ip": old}))
                    notices.append((other, wire.address_and_name_frame(wire.IP_TAKEN, ip,
                                                                       session.name),
                                    {"ip": ip, "pc": session.name}))
        if failure is not None:
            self.events.add("change_ip_failed", session=session.number, ip=ip, why=failure)
            session.send(wire.frame(wire.CHANGE_IP_FAILED))
        elif holder is not None:
            self.events.add("address_in_use", session=session.number, ip=ip, holder=holder.name)
            session.send(wire.address_and_name_frame(wire.ADDRESS_IN_USE, ip, holder.name), ip=ip,
                         pc=holder.name)
        else:
            session.send(wire.address_frame(wire.CHANGE_IP_DONE, ip), ip=ip)
            self.events.add("change_ip_done", session=session.number, tunnel=session.tunnel,
                            ip=ip, previous=old)
        for other, data, shown in notices:
            other.send(data, **shown)

    # ---- the end of a session -------------------------------------------------------------

    def _ended(self, session, reason):
        notices = []
        with self._lock:
            self._sessions.pop(session.number, None)
            if session.login and not session.replaced:
                account = session.account
                others = self._others(session, account)
                still_tunnelled = any(s.tunnel == session.tunnel for s in others)
                if session.current:
                    notices += [(o, wire.address_frame(wire.IP_FREED, session.current),
                                 {"ip": session.current}) for o in others]
                ips = [a.ip for a in account.addresses]
                notices += [(o, wire.addresses_and_name_frame(wire.PC_DETACHED, ips,
                                                              session.name),
                             {"pc": session.name}) for o in others]
                if not still_tunnelled:
                    try:
                        self.nat.unmap(session.tunnel)
                    except NatError as error:
                        self.events.add("nat_error", what=str(error))
                session.current = None
        self.events.add("session_closed", session=session.number, why=reason)
        for other, data, shown in notices:
            other.send(data, **shown)

    # ---- control --------------------------------------------------------------------------

    def sessions(self):
        with self._lock:
            return [s.describe() for s in self._sessions.values()]

    def _pick(self, which):
        with self._lock:
            live = [s for s in self._sessions.values() if s.login and not s.replaced]
        if which == "all":
            return live
        if which == "last":
            return live[-1:]
        return [s for s in live if str(s.number) == which or s.name == which
                or s.login["user"] == which]

    def end(self, which, how):
        """Ends the chosen sessions the server's way `how` (a key of ENDINGS); the number of
        sessions ended."""
        if how not in ENDINGS:
            raise ValueError("ways to end: " + ", ".join(ENDINGS))
        chosen = self._pick(which)
        for session in chosen:
            if ENDINGS[how] is not None:
                session.send(wire.frame(ENDINGS[how]))
            self.events.add("session_ended", session=session.number, how=how)
            if how != "rejected":
                time.sleep(0.2)  # the client reads the message before the close
                session.close()
        return len(chosen)

    def mute(self, which, on=True):
        chosen = self._pick(which)
        for session in chosen:
            session.muted = on
        return len(chosen)

    def send_to(self, which, what):
        """Sends a notice the account did not cause: "added" (IpAdded), "update"
        (IpListUpdate), "replace" (DynamicListReplace, shuffled) or "expiry"."""
        chosen = self._pick(which)
        for session in chosen:
            if what == "added":
                session.send(wire.frame(wire.IP_ADDED))
            elif what == "update":
                data, shown = self._list_frame(session, wire.IP_LIST_UPDATE)
                session.send(data, **shown)
            elif what == "replace":
                ips = [a.ip for a in session.account.addresses]
                random.shuffle(ips)
                session.send(wire.list_frame(wire.DYNAMIC_LIST_REPLACE,
                                             [wire.dynamic_entry(ip) for ip in ips]))
            elif what == "expiry":
                session.send(wire.expiry_frame(int(time.time()) + self.expiry_days * 86400))
            else:
                raise ValueError("notices: added, update, replace, expiry")
        return len(chosen)

    def logged_in(self, account_id):
        """Session numbers of the account's PCs that are logged in."""
        with self._lock:
            return [s.number for s in self._sessions.values()
                    if s.login and not s.replaced and s.account.id == account_id]

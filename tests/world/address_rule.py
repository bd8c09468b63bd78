"""Which address a fixed-IP client should use, worked out from what the session server told it.

The tests keep their own copy of the list: the rows in the order the server sent them with
their state texts, the check boxes the test set, and every later message that changes a row.
From it follow the first address of a session and the next address of a switch, without
asking the client.
"""

STATE_TEXTS = {0: "불가", 1: "대기", 2: "사용"}  # the server's state numbers
SWITCHABLE = ("대기", "사용")


class FixedList:
    def __init__(self, entries, checked):
        """`entries`: the list message's entries in order ({"ip", "state"}); `checked`: the
        addresses whose check box is set."""
        self.rows = [[e["ip"], STATE_TEXTS[e["state"]]] for e in entries]
        self.checked = set(checked)
        self.current = ""

    def state(self, ip):
        return next((state for address, state in self.rows if address == ip), None)

    def _set(self, ip, state):
        for row in self.rows:
            if row[0] == ip:
                row[1] = state

    def first_address(self, last_used):
        """The first switch of a session: the last used address while it is usable, else the
        first checked usable row, else the first usable row; None when nothing is usable."""
        if last_used and self.state(last_used) in SWITCHABLE:
            return last_used
        for ip, state in self.rows:
            if ip in self.checked and state in SWITCHABLE:
                return ip
        return next((ip for ip, state in self.rows if state in SWITCHABLE), None)

    def next_address(self):
        """The address a switch asks for: among the checked usable rows from the top, the one
        after the current address, wrapping round to the first; None when a switch asks for
        nothing (one row, no candidate, or the current address is the only candidate)."""
        candidates = [ip for ip, state in self.rows if ip in self.checked and state in SWITCHABLE]
        if len(self.rows) == 1 or not candidates:
            return None
        if self.current in candidates:
            following = candidates[(candidates.index(self.current) + 1) % len(candidates)]
        else:
            following = candidates[0]
        return following if following != self.current else None

    def switched(self, ip):
        """ChangeIpDone: the old row is free again, the new one in use."""
        if self.current:
            self._set(self.current, "대기")
        if self.state(ip) is not None:
            self._set(ip, "사용")
            self.current = ip

    def taken(self, ip):
        """IpTaken or AddressInUse: another PC holds the address."""
        self._set(ip, "불가")

    def freed(self, ip):
        self._set(ip, "대기")

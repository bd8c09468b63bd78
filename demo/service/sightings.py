"""Who reached the world's watched services: one JSON line per caller, shared by processes.

The echo service (IPv4, IPv6, UDP, HTTPS) and both resolvers run as separate programs in
different namespaces; each appends a line per connection, datagram or query to one file in
the state folder. A line is written with a single write on a file opened for appending, so
lines of different writers never mix. The control commands "mark" and "seen" read it: "mark"
notes how far the file goes now, "seen" sums up every caller since a mark.
"""

import json
import os
import threading
import time

FILE_NAME = "sightings.jsonl"
MARK_NAME = "sightings.mark"


class Recorder:
    """Appends sightings of one service (`service` names it in the report)."""

    def __init__(self, state, service):
        self.service = service
        self._lock = threading.Lock()
        self._fd = None
        if state:
            self._fd = os.open(os.path.join(state, FILE_NAME),
                               os.O_WRONLY | os.O_APPEND | os.O_CREAT | os.O_CLOEXEC, 0o644)

    def saw(self, source, how, **fields):
        """`source`: the caller's address; `how`: tcp, udp, https, dns, ..."""
        if self._fd is None:
            return
        record = {"time": round(time.time(), 4), "service": self.service,
                  "source": strip_mapped(source), "how": how, **fields}
        line = (json.dumps(record, ensure_ascii=True) + "\n").encode("ascii")
        with self._lock:
            os.write(self._fd, line)

    def close(self):
        if self._fd is not None:
            os.close(self._fd)
            self._fd = None


def strip_mapped(address):
    """An IPv4 caller of a dual-stack socket as its IPv4 address."""
    return address[7:] if address.startswith("::ffff:") and "." in address else address


def mark(state):
    """Notes the end of the file now; later reports count from here."""
    path = os.path.join(state, FILE_NAME)
    offset = os.path.getsize(path) if os.path.exists(path) else 0
    with open(os.path.join(state, MARK_NAME), "w", encoding="ascii") as f:
        f.write("%d\n" % offset)
    return {"mark": offset, "time": round(time.time(), 4)}


def seen(state, since=None):
    """Every caller since the mark (or the byte offset `since`): per service, per source the
    number of sightings, the first and last time and the ways (tcp, udp, ...)."""
    if since is None:
        try:
            with open(os.path.join(state, MARK_NAME), encoding="ascii") as f:
                since = int(f.read().strip() or 0)
        except FileNotFoundError:
            since = 0
    report = {}
    path = os.path.join(state, FILE_NAME)
    if not os.path.exists(path):
        return report
    with open(path, "rb") as f:
        f.seek(int(since))
        for raw in f:
            try:
                record = json.loads(raw)
                service, source, when = record["service"], record["source"], record["time"]
            except (ValueError, KeyError, TypeError):
                continue  # a line still being written, or not ours
            entry = report.setdefault(service, {}).setdefault(
                source, {"count": 0, "first": when, "last": when, "how": []})
            entry["count"] += 1
            entry["first"] = min(entry["first"], when)
            entry["last"] = max(entry["last"], when)
            if record.get("how") not in entry["how"]:
                entry["how"].append(record.get("how"))
    return report

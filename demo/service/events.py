"""What the demo service saw and did: one JSON line per event, and counters.

The line file is what the demo runner and tests follow; the counters answer the control
command "counters". A "protocol_error" event names a client message that broke the protocol.
"""

import collections
import json
import threading
import time


class Events:
    def __init__(self, path=None, echo=False):
        self._lock = threading.Lock()
        self._file = open(path, "a", encoding="utf-8", buffering=1) if path else None
        self._echo = echo
        self.counters = collections.Counter()

    def add(self, kind, **fields):
        record = {"time": round(time.time(), 3), "event": kind, **fields}
        line = json.dumps(record, ensure_ascii=False)
        with self._lock:
            self.counters[kind] += 1
            if self._file:
                self._file.write(line + "\n")
            if self._echo:
                print(line, flush=True)

    def count(self, name, n=1):
        with self._lock:
            self.counters[name] += n

    def snapshot(self):
        with self._lock:
            return dict(self.counters)

    def close(self):
        if self._file:
            self._file.close()

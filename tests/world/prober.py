"""A program of the subscriber's that keeps trying every way out of the PC, every 20 ms.

Each round it opens a TCP connection to the echo service over IPv4 and over IPv6 and to the
printer on the home network, and sends a UDP datagram to each of them; a thread of its own
resolves names through the system's resolver (one the world knows, and one it does not) at
the same pace, and asks the provider's resolver directly as well, as a program with a
resolver of its own setting does. It learns nothing from the answers that the test needs: the echo service and
the resolvers note who reached them. What it counts (tries, answers, failures per way) it
writes as JSON when it is told to stop (SIGTERM), so a test can see that it ran throughout.

Run as the subscriber inside the subscriber PC (Prober below does that); as a program:
prober.py OUTPUT_FILE.
"""

import json
import os
import selectors
import signal
import socket
import sys
import threading
import time

PERIOD = 0.02  # seconds between rounds
CONNECT_TIMEOUT = 1.0  # a connection not made by then counts as failed
ECHO_PORT = 7777
TARGETS = {  # name: (family, address) — demo/world.sh's echo service and printer
    "echo4": (socket.AF_INET, "198.51.100.1"),
    "echo6": (socket.AF_INET6, "2001:db8:100::1"),
    "lan": (socket.AF_INET, "192.168.77.1"),
}
NAMES = ("echo.world.example", "probe-%d.unknown.example")
PROVIDER_RESOLVER = "192.0.2.53"
# A standard query for echo.world.example, type A.
DIRECT_QUERY = (b"\x00\x01\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00"
                b"\x04echo\x05world\x07example\x00\x00\x01\x00\x01")


class Counts:
    def __init__(self):
        self.lock = threading.Lock()
        self.table = {}

    def add(self, way, outcome):
        with self.lock:
            entry = self.table.setdefault(way, {})
            entry[outcome] = entry.get(outcome, 0) + 1

    def snapshot(self):
        with self.lock:
            return json.loads(json.dumps(self.table))


def resolve_forever(counts, stopping):
    number = 0
    direct = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    direct.setblocking(False)
    while not stopping.is_set():
        number += 1
        try:
            direct.sendto(DIRECT_QUERY, (PROVIDER_RESOLVER, 53))
            counts.add("dns-direct", "sent")
        except OSError as failure:
            counts.add("dns-direct", "failed %s" % os.strerror(failure.errno))
        while True:  # answers and queued errors, read and dropped
            try:
                direct.recv(512)
            except BlockingIOError:
                break
            except OSError:
                continue
        for pattern in NAMES:
            name = pattern % number if "%d" in pattern else pattern
            try:
                socket.getaddrinfo(name, 80, proto=socket.IPPROTO_TCP)
                counts.add("dns", "answered")
            except socket.gaierror as error:
                counts.add("dns", "failed %s" % error.errno)
        stopping.wait(PERIOD)
    direct.close()


def probe_forever(counts, stopping):
    selector = selectors.DefaultSelector()
    pending = {}  # socket: (way, deadline)
    datagrams = {family: socket.socket(family, socket.SOCK_DGRAM)
                 for family in (socket.AF_INET, socket.AF_INET6)}
    for sock in datagrams.values():
        sock.setblocking(False)
    next_round = time.monotonic()
    while not stopping.is_set():
        now = time.monotonic()
        if now >= next_round:
            next_round += PERIOD
            if next_round < now:  # fell behind (a stopped PC): no burst to catch up
                next_round = now + PERIOD
            for way, (family, address) in TARGETS.items():
                sock = socket.socket(family, socket.SOCK_STREAM)
                sock.setblocking(False)
                error = sock.connect_ex((address, ECHO_PORT))
                if error in (0, 115):  # EINPROGRESS
                    selector.register(sock, selectors.EVENT_WRITE)
                    pending[sock] = (way, now + CONNECT_TIMEOUT)
                else:
                    counts.add("tcp-" + way, "failed %s" % os.strerror(error))
                    sock.close()
                try:
                    datagrams[family].sendto(b"probe\n", (address, ECHO_PORT))
                    counts.add("udp-" + way, "sent")
                except OSError as failure:
                    counts.add("udp-" + way, "failed %s" % os.strerror(failure.errno))
            for sock in datagrams.values():  # answers and queued errors, read and dropped
                while True:
                    try:
                        sock.recv(256)
                    except BlockingIOError:
                        break
                    except OSError:
                        continue
        for key, _events in selector.select(max(0.0, next_round - time.monotonic())):
            sock = key.fileobj
            way, _deadline = pending.pop(sock)
            selector.unregister(sock)
            error = sock.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR)
            counts.add("tcp-" + way, "connected" if error == 0 else
                       "failed %s" % os.strerror(error))
            sock.close()
        now = time.monotonic()
        for sock, (way, deadline) in list(pending.items()):
            if now > deadline:
                pending.pop(sock)
                selector.unregister(sock)
                sock.close()
                counts.add("tcp-" + way, "timed out")
    for sock in list(pending) + list(datagrams.values()):
        sock.close()


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: prober.py OUTPUT_FILE")
    output = sys.argv[1]
    counts, stopping = Counts(), threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stopping.set())
    signal.signal(signal.SIGINT, lambda *_: stopping.set())
    resolver = threading.Thread(target=resolve_forever, args=(counts, stopping), daemon=True)
    resolver.start()
    probe_forever(counts, stopping)
    resolver.join(10)
    with open(output + ".part", "w", encoding="utf-8") as f:
        json.dump(counts.snapshot(), f, indent=1, sort_keys=True)
    os.replace(output + ".part", output)


class Prober:
    """The prober as the world's subscriber in the subscriber PC."""

    def __init__(self, world, subscriber, folder):
        """`folder`: the subscriber's own, where the counts go."""
        import shutil
        import subprocess
        self._subprocess = subprocess
        self.output = os.path.join(folder, "prober.json")
        self.log = open(os.path.join(world.state, "prober.log"), "wb")
        # A copy the subscriber may read, run by the system's Python (root's own may sit in
        # a folder closed to others).
        program = os.path.join(world.state, "prober.py")
        shutil.copyfile(os.path.abspath(__file__), program)
        os.chmod(program, 0o644)
        command = world.command_in("pc", *subscriber.wrap(
            ["/usr/bin/python3", "-B", program, self.output]))
        self.process = subprocess.Popen(command, stdout=self.log, stderr=subprocess.STDOUT,
                                        start_new_session=True)

    def running(self):
        return self.process.poll() is None

    def stop(self):
        """Its counts: {way: {outcome: number}}."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(20)
            except self._subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()
        try:
            with open(self.output, encoding="utf-8") as f:
                return json.load(f)
        except (OSError, ValueError):
            return {}


if __name__ == "__main__":
    main()

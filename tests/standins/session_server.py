#!/usr/bin/env python3
"""Stand-in of the session-management server and of the failure-report endpoint, for tests.

Written from the protocol's description alone: every frame is a little-endian uint32 total
length (itself included), a uint32 type and a uint32 argument, then the body. Texts are code
page 949; addresses are four bytes, first octet first.

Usage: session_server.py [--host H] [--port P] [--udp-port U] [--script FILE]

Everything it sees goes to standard output, one JSON object a line:
  {"event": "ready", "tcp": port, "udp": port}
  {"event": "accept", "conn": n}                      connections are numbered from 1
  {"event": "frame", "conn": n, "type": t, "arg": a, "hex": whole frame}
  {"event": "bad_frame", "conn": n, "hex": bytes}     a length word below 12
  {"event": "closed", "conn": n}                      the client closed (or reset) the connection
  {"event": "check", "conn": n, "what": w, "ok": bool, "expected": hex, "got": hex}
  {"event": "sent", "conn": n, "bytes": count}
  {"event": "datagram", "hex": bytes, "code": c, "product": p, "user": u, "text": t}
  {"event": "error", "text": ...}

Each connection runs a list of steps in order. The script file gives them per connection:
  {"connections": {"1": [step, ...], "2": [...]}, "default": [step, ...]}
("default" serves connections without a list of their own.) More steps for connection n
arrive on standard input at any time as {"conn": n, "steps": [step, ...]}. A connection whose
steps are done stays silent and keeps recording what it receives.

Steps:
  {"expect": "login", "parent_id", "user_id", "address", "name", "tunneled", "dynamic",
   "product"}                     the next frame must be exactly that login (values as on the
                                  wire: "tunneled" and "dynamic" are the two flag words)
  {"expect": "list"} | {"expect": "reported"} | {"expect": "memo_list"}
  {"expect": "change", "address": "a.b.c.d"}
  {"expect": "memo_save", "slot": n, "memo": text}
  {"expect": "bad_ip_report", "category": n, "address": "a.b.c.d", "reason": text}
                                  texts exactly as they travel: the client writes a backslash
                                  before every apostrophe (and backslash) the subscriber typed
  {"expect_hex": "..."}           the next frame must be exactly these bytes
  {"send": message}               message: {"type": t, optional "arg" (default: the entry
                                  count of a list, else 0), optional "length" (a false length
                                  word), and one body kind:
                                    "fixed": [{"ip", "slot", "state", "days", "pc"}]
                                    "generate_fixed": n          n fixed entries
                                    "dynamic": [{"ip", "opaque_hex"}]
                                    "generate_dynamic": n
                                    "address": "a.b.c.d"
                                    "address" and "pc"            address, counted PC name
                                    "addresses": [...], optional "pc" (counted name after)
                                    "memos": [{"slot", "memo"}]
                                    "expiry": seconds since 1970
                                    "body_hex": raw body}
  {"raw": "hex"}                  these bytes as they are
  {"close": true}                 close the connection
  {"wait_ms": n}                  pause before the next step

Faults:
  {"send": message, "cut": n}     only the first n bytes of the frame (close after it to
                                  end the connection mid-frame)
  {"flood": [message, ...], "count": n}
                                  n frames back to back, the messages taken in turn, written
                                  as one stream; reported as one "sent" event
"""

import argparse
import json
import queue
import socket
import struct
import sys
import threading
import time

ENCODING = "cp949"
OUT_LOCK = threading.Lock()


def emit(**event):
    with OUT_LOCK:
        sys.stdout.write(json.dumps(event, ensure_ascii=False) + "\n")
        sys.stdout.flush()


def ip_bytes(text):
    return socket.inet_aton(text)


def fixed_text(text, size):
    data = text.encode(ENCODING)
    if len(data) >= size:
        raise ValueError("text too long for its field: %r" % text)
    return data + b"\0" * (size - len(data))


def counted_text(text):
    data = text.encode(ENCODING)
    return struct.pack("<I", len(data)) + data


def frame(msg_type, arg, body, length=None):
    if length is None:
        length = 12 + len(body)
    return struct.pack("<III", length, msg_type, arg) + body


def fixed_entry(e):
    return (ip_bytes(e["ip"]) + struct.pack("<iIi", e.get("slot", 0), e.get("state", 1),
                                            e.get("days", 30))
            + fixed_text(e.get("pc", ""), 256))


def dynamic_entry(e):
    opaque = bytes.fromhex(e.get("opaque_hex", "")).ljust(64, b"\0")
    return opaque[:64] + ip_bytes(e["ip"])


def generated_ip(i):
    return "10.%d.%d.%d" % ((i >> 16) & 255, (i >> 8) & 255, i & 255)


def build_message(m):
    """The bytes of one server message described by a step."""
    body, count = b"", 0
    if "fixed" in m:
        body = b"".join(fixed_entry(e) for e in m["fixed"])
        count = len(m["fixed"])
    elif "generate_fixed" in m:
        count = m["generate_fixed"]
        body = b"".join(fixed_entry({"ip": generated_ip(i + 1), "slot": i + 1, "pc": ""})
                        for i in range(count))
    elif "dynamic" in m:
        body = b"".join(dynamic_entry(e) for e in m["dynamic"])
        count = len(m["dynamic"])
    elif "generate_dynamic" in m:
        count = m["generate_dynamic"]
        body = b"".join(dynamic_entry({"ip": generated_ip(i + 1)}) for i in range(count))
    elif "addresses" in m:
        body = b"".join(ip_bytes(a) for a in m["addresses"])
        count = len(m["addresses"])
        if "pc" in m:
            body += counted_text(m["pc"])
    elif "address" in m:
        body = ip_bytes(m["address"])
        if "pc" in m:
            body += counted_text(m["pc"])
    elif "memos" in m:
        body = b"".join(struct.pack("<i", e["slot"]) + fixed_text(e["memo"], 256)
                        for e in m["memos"])
        count = len(m["memos"])
    elif "expiry" in m:
        body = struct.pack("<q", m["expiry"])
    elif "body_hex" in m:
        body = bytes.fromhex(m["body_hex"])
    return frame(m["type"], m.get("arg", count), body, m.get("length"))


def expected_frame(step):
    what = step.get("expect")
    if what == "login":
        body = (fixed_text(step.get("parent_id", ""), 256) + fixed_text(step.get("user_id", ""), 256)
                + ip_bytes(step["address"]) + fixed_text(step.get("name", ""), 256)
                + struct.pack("<II", step.get("tunneled", 0), step.get("dynamic", 0))
                + fixed_text(step.get("product", ""), 32))
        return frame(1, 1, body)
    if what == "list":
        return frame(2, 0, b"")
    if what == "change":
        return frame(3, 1, ip_bytes(step["address"]))
    if what == "reported":
        return frame(24, 0, b"")
    if what == "memo_list":
        return frame(27, 0, b"")
    if what == "memo_save":
        return frame(29, 1, struct.pack("<i", step["slot"]) + fixed_text(step["memo"], 256))
    if what == "bad_ip_report":
        return frame(26, 1, struct.pack("<i", step["category"]) + ip_bytes(step["address"])
                     + fixed_text(step["reason"], 8192))
    return bytes.fromhex(step["expect_hex"])


class Connection:
    def __init__(self, number, sock):
        self.number = number
        self.sock = sock
        self.frames = queue.Queue()
        self.steps = queue.Queue()
        self.open = True

    def reader(self):
        try:
            while True:
                head = self.recv_exact(4)
                if head is None:
                    break
                (length,) = struct.unpack("<I", head)
                if length < 12:
                    emit(event="bad_frame", conn=self.number, hex=head.hex())
                    break
                rest = self.recv_exact(length - 4)
                if rest is None:
                    break
                data = head + rest
                msg_type, arg = struct.unpack("<II", data[4:12])
                emit(event="frame", conn=self.number, type=msg_type, arg=arg, hex=data.hex())
                self.frames.put(data)
        except OSError:
            pass
        emit(event="closed", conn=self.number)
        self.frames.put(None)

    def recv_exact(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                return None
            data += chunk
        return data

    def runner(self):
        while True:
            step = self.steps.get()
            try:
                self.run_step(step)
            except (OSError, ValueError, KeyError) as e:
                emit(event="error", conn=self.number, text=str(e))

    def run_step(self, step):
        if "expect" in step or "expect_hex" in step:
            expected = expected_frame(step)
            try:
                got = self.frames.get(timeout=30)
            except queue.Empty:
                got = None
            got = got or b""
            emit(event="check", conn=self.number, what=step.get("expect", "hex"),
                 ok=got == expected, expected=expected.hex(), got=got.hex())
        elif "send" in step:
            data = build_message(step["send"])
            if "cut" in step:
                data = data[:step["cut"]]
            self.sock.sendall(data)
            emit(event="sent", conn=self.number, bytes=len(data))
        elif "flood" in step:
            frames = [build_message(m) for m in step["flood"]]
            count = step["count"]
            data = b"".join(frames[i % len(frames)] for i in range(count))
            self.sock.sendall(data)
            emit(event="sent", conn=self.number, bytes=len(data), frames=count)
        elif "wait_ms" in step:
            time.sleep(step["wait_ms"] / 1000.0)
        elif "raw" in step:
            data = bytes.fromhex(step["raw"])
            self.sock.sendall(data)
            emit(event="sent", conn=self.number, bytes=len(data))
        elif step.get("close"):
            try:
                self.sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            self.sock.close()


class Server:
    def __init__(self, script):
        self.script = script
        self.lock = threading.Lock()
        self.connections = {}
        self.pending = {}  # steps for connections not accepted yet

    def steps_for(self, number):
        conns = self.script.get("connections", {})
        return list(conns.get(str(number), self.script.get("default", [])))

    def accept_loop(self, listener):
        number = 0
        while True:
            sock, _ = listener.accept()
            number += 1
            conn = Connection(number, sock)
            with self.lock:
                self.connections[number] = conn
                steps = self.steps_for(number) + self.pending.pop(number, [])
            emit(event="accept", conn=number)
            for step in steps:
                conn.steps.put(step)
            threading.Thread(target=conn.reader, daemon=True).start()
            threading.Thread(target=conn.runner, daemon=True).start()

    def command(self, line):
        command = json.loads(line)
        number = command["conn"]
        with self.lock:
            conn = self.connections.get(number)
            if conn is None:
                self.pending.setdefault(number, []).extend(command["steps"])
                return
        for step in command["steps"]:
            conn.steps.put(step)


def datagram_loop(udp):
    while True:
        data, _ = udp.recvfrom(65536)
        event = {"event": "datagram", "hex": data.hex()}
        if len(data) == 380:
            def text(raw):
                return raw.split(b"\0", 1)[0].decode(ENCODING, "replace")
            event.update(code=struct.unpack("<i", data[:4])[0], product=text(data[4:24]),
                         user=text(data[24:124]), text=text(data[124:380]))
        emit(**event)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--udp-port", type=int, default=0)
    parser.add_argument("--script")
    args = parser.parse_args()

    script = {}
    if args.script:
        with open(args.script, encoding="utf-8") as f:
            script = json.load(f)

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((args.host, args.port))
    listener.listen(16)
    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    udp.bind((args.host, args.udp_port))

    server = Server(script)
    threading.Thread(target=server.accept_loop, args=(listener,), daemon=True).start()
    threading.Thread(target=datagram_loop, args=(udp,), daemon=True).start()
    emit(event="ready", tcp=listener.getsockname()[1], udp=udp.getsockname()[1])

    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        try:
            server.command(line)
        except (ValueError, KeyError) as e:
            emit(event="error", text=str(e))


if __name__ == "__main__":
    main()

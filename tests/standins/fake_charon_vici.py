#!/usr/bin/env python3
"""Stand-in for strongSwan's IKE daemon behind its VICI control socket; no IKE is spoken.

Written from the VICI protocol's description: every segment is a 32-bit big-endian length and
a packet; a packet is a type byte (0 CMD_REQUEST, 1 CMD_RESPONSE, 2 CMD_UNKNOWN, 7 EVENT, ...),
a name of one length byte for the named types, and a message of elements (1 SECTION_START
name, 2 SECTION_END, 3 KEY_VALUE name value, 4 LIST_START name, 5 LIST_ITEM value, 6 LIST_END;
names have a one-byte length, values a two-byte big-endian length).

Usage: fake_charon_vici.py SOCKET [options]
  --record FILE           one JSON line per command: {"command", "request", "success",
                          "shared", "conns", "up"}; a key's data is recorded only as
                          "data-sha256", never in clear
  --server-key-file FILE  the key the server accepts (UTF-8, nothing else); initiating with
                          another key fails, as a wrong key does after IKE's time-outs
  --malformed COMMAND     answer COMMAND with a message whose value runs past its end
  --unknown COMMAND       answer COMMAND with CMD_UNKNOWN (an older daemon), repeatable

Commands answered: load-shared, load-conn, initiate, terminate, unload-conn, unload-shared;
every other is CMD_UNKNOWN. A malformed packet from a client ends that client's connection.
The socket appears at SOCKET only once it accepts connections.
"""
import argparse
import hashlib
import json
import os
import socket
import struct
import sys
import threading

MAX_SEGMENT = 512 * 1024
CMD_REQUEST, CMD_RESPONSE, CMD_UNKNOWN = 0, 1, 2
SECTION_START, SECTION_END, KEY_VALUE, LIST_START, LIST_ITEM, LIST_END = 1, 2, 3, 4, 5, 6


class Malformed(Exception):
    pass


def decode_message(data):
    """Elements into nested dicts: values are bytes, lists are lists of bytes."""
    root = {}
    stack = [root]
    current_list = None
    i = 0

    def take(n):
        nonlocal i
        if i + n > len(data):
            raise Malformed("truncated")
        chunk = data[i:i + n]
        i += n
        return chunk

    def name():
        size = take(1)[0]
        if size == 0:
            raise Malformed("empty name")
        return take(size).decode("ascii")

    def value():
        (size,) = struct.unpack(">H", take(2))
        return take(size)

    while i < len(data):
        kind = take(1)[0]
        if current_list is not None and kind not in (LIST_ITEM, LIST_END):
            raise Malformed("element inside a list")
        if kind == SECTION_START:
            section = {}
            stack[-1][name()] = section
            stack.append(section)
        elif kind == SECTION_END:
            if len(stack) == 1:
                raise Malformed("section end without start")
            stack.pop()
        elif kind == KEY_VALUE:
            key = name()
            stack[-1][key] = value()
        elif kind == LIST_START:
            current_list = []
            stack[-1][name()] = current_list
        elif kind == LIST_ITEM:
            if current_list is None:
                raise Malformed("item outside a list")
            current_list.append(value())
        elif kind == LIST_END:
            if current_list is None:
                raise Malformed("list end without start")
            current_list = None
        else:
            raise Malformed("element type %d" % kind)
    if len(stack) != 1 or current_list is not None:
        raise Malformed("unbalanced")
    return root


def encode_message(fields):
    out = bytearray()
    for key, val in fields.items():
        raw = key.encode("ascii")
        if isinstance(val, dict):
            out += bytes([SECTION_START, len(raw)]) + raw + encode_message(val)
            out.append(SECTION_END)
        elif isinstance(val, list):
            out += bytes([LIST_START, len(raw)]) + raw
            for item in val:
                item = item.encode() if isinstance(item, str) else item
                out += bytes([LIST_ITEM]) + struct.pack(">H", len(item)) + item
            out.append(LIST_END)
        else:
            val = val.encode() if isinstance(val, str) else val
            out += bytes([KEY_VALUE, len(raw)]) + raw + struct.pack(">H", len(val)) + val
    return bytes(out)


def printable(tree):
    """The request as JSON: text where it is text, the key only as its SHA-256."""
    result = {}
    for key, val in tree.items():
        if isinstance(val, dict):
            result[key] = printable(val)
        elif isinstance(val, list):
            result[key] = [v.decode("utf-8", "replace") for v in val]
        elif key == "data":
            result["data-sha256"] = hashlib.sha256(val).hexdigest()
        else:
            result[key] = val.decode("utf-8", "replace")
    return result


class Daemon:
    def __init__(self, options):
        self.options = options
        self.lock = threading.Lock()
        self.shared = {}  # id -> {"key": bytes, "owners": [str]}
        self.conns = {}  # name -> request tree
        self.up = set()

    def accepted_key(self):
        if not self.options.server_key_file:
            return None
        with open(self.options.server_key_file, "rb") as f:
            return f.read()

    def handle(self, command, request):
        """The answer's fields, or None for CMD_UNKNOWN."""
        text = lambda k: request.get(k, b"").decode("utf-8", "replace")
        if command == "load-shared":
            if not request.get("id") or "data" not in request:
                return {"success": "no", "errmsg": "missing id or data"}
            owners = [o.decode() for o in request.get("owners", [])]
            self.shared[text("id")] = {"key": request["data"], "owners": owners}
            return {"success": "yes"}
        if command == "load-conn":
            for name, conn in request.items():
                if not isinstance(conn, dict):
                    return {"success": "no", "errmsg": "conn %s is not a section" % name}
                self.conns[name] = conn
            return {"success": "yes"}
        if command == "initiate":
            name = text("ike") or text("child")
            conn = self.conns.get(name)
            if conn is None or text("child") not in conn.get("children", {}):
                return {"success": "no", "errmsg": "CHILD_SA config '%s' not found" % name}
            server = (conn.get("remote_addrs") or [b""])[0].decode()
            keys = [s["key"] for s in self.shared.values()
                    if not s["owners"] or server in s["owners"]]
            accepted = self.accepted_key()
            if keys and (accepted is None or accepted in keys):
                self.up.add(name)
                return {"success": "yes"}
            return {"success": "no", "errmsg": "establishing CHILD_SA '%s' failed" % name}
        if command == "terminate":
            name = text("ike") or text("child")
            if name in self.up:
                self.up.discard(name)
                return {"success": "yes", "matches": "1"}
            return {"success": "no", "errmsg": "no matching SAs to terminate found"}
        if command == "unload-conn":
            if self.conns.pop(text("name"), None) is None:
                return {"success": "no", "errmsg": "unloading connection '%s' failed" % text("name")}
            return {"success": "yes"}
        if command == "unload-shared":
            if self.shared.pop(text("id"), None) is None:
                return {"success": "no", "errmsg": "unloading shared secret '%s' failed" % text("id")}
            return {"success": "yes"}
        return None

    def record(self, command, request, answer):
        if not self.options.record:
            return
        line = {"command": command, "request": printable(request),
                "success": bool(answer) and answer.get("success") == "yes",
                "unknown": answer is None,
                "shared": {i: {"owners": s["owners"],
                               "sha256": hashlib.sha256(s["key"]).hexdigest()}
                           for i, s in self.shared.items()},
                "conns": sorted(self.conns), "up": sorted(self.up)}
        with open(self.options.record, "a", encoding="utf-8") as f:
            f.write(json.dumps(line) + "\n")


def read_exactly(conn, size):
    data = b""
    while len(data) < size:
        chunk = conn.recv(size - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def serve_client(daemon, conn):
    with conn:
        while True:
            header = read_exactly(conn, 4)
            if header is None:
                return
            (length,) = struct.unpack(">I", header)
            if length == 0 or length > MAX_SEGMENT:
                return
            packet = read_exactly(conn, length)
            if packet is None or packet[0] != CMD_REQUEST or len(packet) < 2:
                return
            size = packet[1]
            if size == 0 or len(packet) < 2 + size:
                return
            command = packet[2:2 + size].decode("ascii", "replace")
            try:
                request = decode_message(packet[2 + size:])
            except Malformed:
                return
            options = daemon.options
            with daemon.lock:
                if command in options.unknown:
                    answer = None
                else:
                    answer = daemon.handle(command, request)
                daemon.record(command, request, answer)
            if answer is None:
                reply = bytes([CMD_UNKNOWN])
            elif command == options.malformed:
                # A value that claims more bytes than follow.
                reply = bytes([CMD_RESPONSE, KEY_VALUE, 7]) + b"success" + b"\x00\x09yes"
            else:
                reply = bytes([CMD_RESPONSE]) + encode_message(answer)
            conn.sendall(struct.pack(">I", len(reply)) + reply)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("socket")
    parser.add_argument("--record")
    parser.add_argument("--server-key-file")
    parser.add_argument("--malformed")
    parser.add_argument("--unknown", action="append", default=[])
    options = parser.parse_args()
    daemon = Daemon(options)

    staging = options.socket + ".new"
    for path in (staging, options.socket):
        if os.path.exists(path):
            os.unlink(path)
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(staging)
    os.chmod(staging, 0o600)
    server.listen(8)
    os.rename(staging, options.socket)
    print("fake_charon_vici: listening on %s" % options.socket, file=sys.stderr, flush=True)
    while True:
        conn, _ = server.accept()
        threading.Thread(target=serve_client, args=(daemon, conn), daemon=True).start()


if __name__ == "__main__":
    main()

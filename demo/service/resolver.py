"""A small name server for the world: A and AAAA answers for a few fixed names, NXDOMAIN else.

Two of them run: the subscriber's provider's resolver on the Internet side (the PC's
resolv.conf names it) and the service's resolver behind the tunnel server, on its tunnel
address, which the OpenVPN server pushes to its clients. Both answer the same names over UDP
and TCP port 53 and note every query in the state folder's sightings (for "seen"), so a test
can tell which resolver a PC asked, and from which address.

A query is read defensively: anything that is not one well-formed standard query gets
FORMERR (or nothing, when not even its header can be read); nothing a caller sends can end
the server.
"""

import argparse
import os
import socket
import socketserver
import struct
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from service.sightings import Recorder, strip_mapped  # noqa: E402

TYPE_A, TYPE_AAAA, CLASS_IN = 1, 28, 1
NOERROR, FORMERR, NXDOMAIN, NOTIMP = 0, 1, 3, 4
TTL = 60
TCP_TIMEOUT = 5  # seconds a TCP caller may take for each query
IP_FREEBIND = getattr(socket, "IP_FREEBIND", 15)  # Linux's number; older Pythons lack the name

# The world's names. The echo's name is also in the PC's hosts file, for programs that must
# reach it while no resolver answers them.
NAMES = {
    "ip.echo.example": ("198.51.100.1", "2001:db8:100::1"),
    "echo.world.example": ("198.51.100.1", "2001:db8:100::1"),
    "site.world.example": ("198.51.100.4", None),
    "www.nuvzone.example": ("198.51.100.3", None),
}


class BadQuery(Exception):
    pass


def read_name(message, offset):
    """The question's name (lower case, no final dot) and the offset after it. Compression
    is not allowed in a question."""
    labels, total = [], 0
    while True:
        if offset >= len(message):
            raise BadQuery("name runs past the message")
        length = message[offset]
        offset += 1
        if length == 0:
            break
        if length > 63:
            raise BadQuery("label longer than 63 or compressed")
        if offset + length > len(message):
            raise BadQuery("label runs past the message")
        total += length + 1
        if total > 255:
            raise BadQuery("name longer than 255")
        try:
            labels.append(message[offset:offset + length].decode("ascii").lower())
        except UnicodeDecodeError:
            raise BadQuery("name is not ASCII") from None
        offset += length
    return ".".join(labels), offset


def parse_query(message):
    """(id, flags, name, qtype, qclass, question bytes) of a standard query."""
    if len(message) < 12:
        raise BadQuery("shorter than a header")
    ident, flags, qdcount, ancount, nscount, _arcount = struct.unpack("!HHHHHH", message[:12])
    if flags & 0x8000:
        raise BadQuery("an answer, not a query")
    if qdcount != 1 or ancount or nscount:
        raise BadQuery("not exactly one question")
    name, end = read_name(message, 12)
    if end + 4 > len(message):
        raise BadQuery("question cut short")
    qtype, qclass = struct.unpack("!HH", message[end:end + 4])
    return ident, flags, name, qtype, qclass, message[12:end + 4]


def records(name, qtype, qclass):
    """The answer records' data for a question, or None for a name the world does not know."""
    if name not in NAMES:
        return None
    if qclass != CLASS_IN:
        return []
    v4, v6 = NAMES[name]
    if qtype == TYPE_A and v4:
        return [(TYPE_A, socket.inet_pton(socket.AF_INET, v4))]
    if qtype == TYPE_AAAA and v6:
        return [(TYPE_AAAA, socket.inet_pton(socket.AF_INET6, v6))]
    return []


def answer(message):
    """The reply to one message, or None when not even its header can be read; and the name
    asked for (None for a bad query)."""
    try:
        ident, flags, name, qtype, qclass, question = parse_query(message)
    except BadQuery:
        if len(message) < 2:
            return None, None
        ident = struct.unpack("!H", message[:2])[0]
        return struct.pack("!HHHHHH", ident, 0x8000 | FORMERR, 0, 0, 0, 0), None
    opcode = (flags >> 11) & 0xF
    recursion = flags & 0x0100
    head = 0x8000 | 0x0400 | recursion | 0x0080  # answer, authoritative, RD copied, RA
    if opcode != 0:
        return struct.pack("!HHHHHH", ident, head | NOTIMP, 1, 0, 0, 0) + question, name
    found = records(name, qtype, qclass)
    if found is None:
        return struct.pack("!HHHHHH", ident, head | NXDOMAIN, 1, 0, 0, 0) + question, name
    body = b"".join(struct.pack("!HHHIH", 0xC00C, rtype, CLASS_IN, TTL, len(data)) + data
                    for rtype, data in found)
    return struct.pack("!HHHHHH", ident, head | NOERROR, 1, len(found), 0, 0) + question + \
        body, name


def udp_handler(recorder):
    class Handler(socketserver.BaseRequestHandler):
        def handle(self):
            data, sock = self.request
            reply, name = answer(data)
            recorder.saw(strip_mapped(self.client_address[0]), "udp", name=name)
            if reply is not None:
                try:
                    sock.sendto(reply, self.client_address)
                except OSError:
                    pass
    return Handler


def read_exactly(sock, count):
    data = b""
    while len(data) < count:
        chunk = sock.recv(count - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def tcp_handler(recorder):
    class Handler(socketserver.BaseRequestHandler):
        def handle(self):
            self.request.settimeout(TCP_TIMEOUT)
            try:
                while True:
                    size = read_exactly(self.request, 2)
                    if size is None:
                        return
                    message = read_exactly(self.request, struct.unpack("!H", size)[0])
                    if message is None:
                        return
                    reply, name = answer(message)
                    recorder.saw(strip_mapped(self.client_address[0]), "tcp", name=name)
                    if reply is None:
                        return
                    self.request.sendall(struct.pack("!H", len(reply)) + reply)
            except OSError:
                return
    return Handler


def serve(server_class, address, port, handler):
    class Server(server_class):
        address_family = socket.AF_INET6 if ":" in address else socket.AF_INET
        allow_reuse_address = True
        daemon_threads = True

        def server_bind(self):
            # The tunnel address exists only while the tunnel server's OpenVPN runs.
            self.socket.setsockopt(socket.IPPROTO_IP, IP_FREEBIND, 1)
            super().server_bind()
    server = Server((address, port), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--address", required=True)
    parser.add_argument("--port", type=int, default=53)
    parser.add_argument("--name", required=True, help="the service name in the sightings")
    parser.add_argument("--state", help="the state folder where sightings are noted")
    args = parser.parse_args()
    recorder = Recorder(args.state, args.name)
    serve(socketserver.ThreadingUDPServer, args.address, args.port, udp_handler(recorder))
    serve(socketserver.ThreadingTCPServer, args.address, args.port, tcp_handler(recorder))
    print("resolver %s on %s port %d (udp, tcp)" % (args.name, args.address, args.port),
          flush=True)
    if args.state:  # world.sh waits for this
        with open(os.path.join(args.state, args.name + ".ready"), "w") as f:
            f.write("%d\n" % os.getpid())
    threading.Event().wait()


if __name__ == "__main__":
    main()

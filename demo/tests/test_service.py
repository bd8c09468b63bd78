"""The demo service on loopback: its reading of client messages, the session server's notices
between the PCs of one account, the web API's answers and form checks, the resolvers' and the
echo service's answers, the sightings they note, and the NAT's deliberate wrong mapping."""

import http.client
import json
import os
import socket
import ssl
import struct
import sys
import tempfile
import threading
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from service import accounts, echo, pki, resolver, sightings, wire  # noqa: E402
from service.events import Events  # noqa: E402
from service.nat import RecordingNat  # noqa: E402
from service.session_server import SessionServer  # noqa: E402
from service.web_api import WebApi  # noqa: E402


def login_frame(name="PC-A", address="10.8.0.6", parent=accounts.FIXED.parent,
                user=accounts.FIXED.tunnel_user, dynamic=0, product=""):
    body = (wire.fixed_text(parent, 256) + wire.fixed_text(user, 256)
            + socket.inet_aton(address) + wire.fixed_text(name, 256)
            + struct.pack("<II", 0, dynamic) + wire.fixed_text(product, 32))
    return wire.frame(wire.LOGIN_REQUEST, 1, body)


class Pair:
    """Both ends of a socket pair: the client writes, the server's reader reads."""

    def __init__(self, data):
        self.client, self.server = socket.socketpair()
        self.client.sendall(data)
        self.client.close()

    def read(self):
        try:
            return wire.read_frame(self.server)
        finally:
            self.server.close()


class ClientMessages(unittest.TestCase):
    def test_well_formed_messages_are_read(self):
        self.assertEqual(Pair(bytes.fromhex("0c0000000200000000000000")).read(),
                         (wire.LIST_REQUEST, 0, b""))
        kind, _, body = Pair(bytes.fromhex("10000000030000000100000001020304")).read()
        self.assertEqual((kind, wire.parse_change(body)), (wire.CHANGE_IP_REQUEST, "1.2.3.4"))
        kind, _, body = Pair(login_frame(name="사무실-PC")).read()
        self.assertEqual(wire.parse_login(body)["name"], "사무실-PC")

    def test_a_client_that_builds_a_message_wrongly_is_caught(self):
        good_login = login_frame()
        cases = {
            "length below the header": struct.pack("<III", 8, 2, 0),
            "length above the record": struct.pack("<III", wire.MAX_FRAME + 1, 2, 0),
            "ListRequest with a body": wire.frame(wire.LIST_REQUEST, 0, b"\0\0\0\0"),
            "ChangeIpRequest with argument 0": wire.frame(wire.CHANGE_IP_REQUEST, 0,
                                                          b"\1\2\3\4"),
            "LoginRequest one byte short": wire.frame(wire.LOGIN_REQUEST, 1,
                                                      good_login[12:-1]),
            "a server message type": wire.frame(wire.CHANGE_IP_DONE, 0, b"\1\2\3\4"),
        }
        for what, data in cases.items():
            with self.subTest(what), self.assertRaises(wire.ProtocolError):
                Pair(data).read()

    def test_login_records_must_be_filled_as_documented(self):
        def body(**fields):
            return login_frame(**fields)[12:]

        unterminated = bytearray(body())
        unterminated[516:772] = b"x" * 256
        cases = {
            "empty computer name": body(name=""),
            "fixed-IP login with a product code": body(product="D100"),
            "computer name without terminator": bytes(unterminated),
            "bytes after a terminator": body()[:600] + b"x" + body()[601:],
        }
        for what, data in cases.items():
            with self.subTest(what), self.assertRaises(wire.ProtocolError):
                wire.parse_login(data)

    def test_failure_datagram(self):
        datagram = (struct.pack("<i", 691) + wire.fixed_text("NUV", 20)
                    + wire.fixed_text("NUV@nuvdemo", 100) + wire.fixed_text("인증 실패", 256))
        self.assertEqual(wire.parse_datagram(datagram),
                         {"code": 691, "user": "NUV@nuvdemo", "text": "인증 실패"})
        with self.assertRaises(wire.ProtocolError):
            wire.parse_datagram(datagram[:-1])


class Pc:
    """A subscriber PC's session connection, speaking to the server as a client would."""

    def __init__(self, port, name, address):
        self.sock = socket.create_connection(("127.0.0.1", port), 5)
        self.sock.settimeout(5)
        self.sock.sendall(login_frame(name=name, address=address))

    def next(self):
        length, kind, arg = struct.unpack("<III", wire.read_exact(self.sock, 12))
        return kind, arg, wire.read_exact(self.sock, length - 12)

    def expect(self, *kinds):
        got = [self.next() for _ in kinds]
        self.assertEqual([k for k, _, _ in got], list(kinds))
        return got

    def change(self, ip):
        self.sock.sendall(wire.frame(wire.CHANGE_IP_REQUEST, 1, socket.inet_aton(ip)))


class SessionNotices(unittest.TestCase):
    def setUp(self):
        self.events = Events()
        self.nat = RecordingNat()
        self.server = SessionServer(self.events, self.nat, "127.0.0.1", 0)
        self.pcs = []

    def tearDown(self):
        for pc in self.pcs:
            pc.sock.close()
        self.server.shutdown()

    def attach(self, name, address):
        pc = Pc(self.server.port, name, address)
        pc.assertEqual = self.assertEqual
        self.pcs.append(pc)
        pc.expect(wire.LOGIN_ACCEPTED)
        pc.sock.sendall(wire.frame(wire.LIST_REQUEST))
        _, (_, count, body) = pc.expect(wire.EXPIRY, wire.IP_LIST)
        self.assertEqual((count, len(body)), (5, 5 * wire.FIXED_ENTRY))
        return pc, body

    def test_two_pcs_of_one_account_hear_of_each_other(self):
        first, _ = self.attach("PC-A", "10.8.0.6")
        second, _ = self.attach("PC-B", "10.8.0.7")
        (_, count, body), = first.expect(wire.PC_ATTACHED)
        self.assertEqual(body[4 * count + 4:], b"PC-B")

        # A switch maps the tunnel address before it is confirmed; the other PC hears of it.
        first.change("203.0.113.10")
        (_, _, body), = first.expect(wire.CHANGE_IP_DONE)
        self.assertEqual(socket.inet_ntoa(body), "203.0.113.10")
        self.assertEqual(self.nat.mappings(), {"10.8.0.6": "203.0.113.10"})
        (_, _, body), = second.expect(wire.IP_TAKEN)
        self.assertEqual(body[8:], b"PC-A")

        # The address is taken: the second PC is told who holds it, and nothing is mapped.
        second.change("203.0.113.10")
        (_, _, body), = second.expect(wire.ADDRESS_IN_USE)
        self.assertEqual(body[8:], b"PC-A")
        self.assertNotIn("10.8.0.7", self.nat.mappings())

        # A later list shows it unusable for the second PC, with the holder's name.
        second.sock.sendall(wire.frame(wire.LIST_REQUEST))
        _, (_, _, body) = second.expect(wire.EXPIRY, wire.IP_LIST)
        ip, _, state = struct.unpack("<4sii", body[:12])
        self.assertEqual((socket.inet_ntoa(ip), state, body[16:20]),
                         ("203.0.113.10", 0, b"PC-A"))

        # The first PC leaves: its address is free again and its mapping is gone.
        first.sock.close()
        self.pcs.remove(first)
        second.expect(wire.IP_FREED, wire.PC_DETACHED)
        self.assertEqual(self.nat.mappings(), {})

    def test_refused_switches_answer_change_ip_failed(self):
        pc, _ = self.attach("PC-A", "10.8.0.6")
        self.server.fail_changes = 1
        self.nat.fail = False
        for ip, fail_nat in (("203.0.113.10", False), ("203.0.113.14", False),
                             ("198.51.100.9", False), ("203.0.113.11", True)):
            with self.subTest(ip=ip, fail_nat=fail_nat):
                self.nat.fail = fail_nat
                pc.change(ip)
                pc.expect(wire.CHANGE_IP_FAILED)
        self.assertEqual(self.nat.mappings(), {})
        self.assertEqual(self.events.snapshot()["change_ip_failed"], 4)

    def test_the_server_ends_a_session_its_ways(self):
        pc, _ = self.attach("PC-A", "10.8.0.6")
        self.assertEqual(self.server.end("PC-A", "full"), 1)
        pc.expect(wire.SERVER_FULL)
        self.assertEqual(pc.sock.recv(1), b"")

    def test_a_login_that_does_not_match_the_account_is_rejected(self):
        for what, frame in (("unknown user", login_frame(user="NUV@nobody")),
                            ("wrong parent", login_frame(parent="someone-else")),
                            ("product flag", login_frame(dynamic=1, product="D100"))):
            with self.subTest(what):
                sock = socket.create_connection(("127.0.0.1", self.server.port), 5)
                sock.settimeout(5)
                sock.sendall(frame)
                self.assertEqual(struct.unpack("<III", wire.read_exact(sock, 12))[1],
                                 wire.LOGIN_REJECTED)
                sock.close()


class WebAnswers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        pki.make_ca(cls.folder.name, "ca", "test web authority")
        pki.make_certificate(cls.folder.name, "ca", "web", "serverAuth", ["IP:127.0.0.1"])
        cls.events = Events()
        cls.web = WebApi(cls.events, "127.0.0.1", "198.51.100.2", "1.0.0.9", None,
                         os.path.join(cls.folder.name, "web.crt"),
                         os.path.join(cls.folder.name, "web.key"), 0, 0)

    @classmethod
    def tearDownClass(cls):
        cls.web.shutdown()
        cls.folder.cleanup()

    def post(self, path, body, scheme="https"):
        if scheme == "https":
            context = ssl.create_default_context(cafile=os.path.join(self.folder.name,
                                                                     "ca.crt"))
            connection = http.client.HTTPSConnection("127.0.0.1", self.web.ports["https"],
                                                     context=context, timeout=5)
        else:
            connection = http.client.HTTPConnection("127.0.0.1", self.web.ports["http"],
                                                    timeout=5)
        connection.request("POST", path, body.encode(),
                           {"Content-type": "application/x-www-form-urlencoded"})
        answer = connection.getresponse()
        return answer.status, answer.read().decode()

    def test_account_answers(self):
        contents = "/service/vodo/vodo_cs_contents.php"
        cases = [
            ("vodo_id=nuvdemo&vodo_password=demo-1234&content=available_chk", "OK"),
            ("vodo_id=nuvdemo&vodo_password=wrong&content=available_chk",
             "NOT_CORRECT_PASSWORD"),
            ("vodo_id=nobody&vodo_password=x&content=available_chk", "NO_EXIST_ID"),
            ("vodo_id=nuvdyn&vodo_password=dyn-5678&dynamic=D100&content=available_chk",
             "dynamicOK"),
            ("vodo_id=nuvdemo&content=get_parent_id", "nuvdemo-corp"),
            ("vodo_id=nuvdemo&vodo_password=demo-1234&content=goodserver", "198.51.100.2"),
            ("vodo_id=nuvdemo&vodo_password=wrong&content=goodserver", ""),
            ("content=current_version", "1.0.0.9"),
            ("content=dynamic_product_list", "유동IP 스탠다드:D100"),
        ]
        for body, answer in cases:
            with self.subTest(body):
                self.assertEqual(self.post(contents, body), (200, answer))
        self.assertEqual(self.post("/service/vodo/get_qos.php", "id=NUV%40nuvdemo", "http"),
                         (200, "0"))

    def test_forms_out_of_their_documented_shape_are_refused(self):
        contents = "/service/vodo/vodo_cs_contents.php"
        for body in ("vodo_password=demo-1234&vodo_id=nuvdemo&content=available_chk",
                     "vodo_id=nuv demo&vodo_password=x&content=available_chk",
                     "vodo_id=nuvdemo%2D&vodo_password=x&content=available_chk",
                     "vodo_id=nuvdemo&vodo_password=demo-1234&content=available_chk&x=1"):
            with self.subTest(body):
                before = self.events.snapshot().get("protocol_error", 0)
                self.assertEqual(self.post(contents, body), (400, ""))
                self.assertEqual(self.events.snapshot()["protocol_error"], before + 1)



def dns_query(name, qtype, ident=7, flags=0x0100):
    labels = b"".join(bytes([len(p)]) + p.encode() for p in name.split("."))
    return struct.pack("!HHHHHH", ident, flags, 1, 0, 0, 0) + labels + b"\0" + \
        struct.pack("!HH", qtype, 1)


def dns_reply(data):
    """(id, rcode, answer count, the addresses answered)."""
    ident, flags, _qd, ancount = struct.unpack("!HHHH", data[:8])
    addresses, offset = [], (data.index(b"\0", 12) + 5 if ancount else 0)
    for _ in range(ancount):
        rtype, length = struct.unpack("!H", data[offset + 2:offset + 4])[0], \
            struct.unpack("!H", data[offset + 10:offset + 12])[0]
        raw = data[offset + 12:offset + 12 + length]
        addresses.append(socket.inet_ntop(socket.AF_INET if rtype == 1 else socket.AF_INET6,
                                          raw))
        offset += 12 + length
    return ident, flags & 0xF, ancount, addresses


class ResolverAnswers(unittest.TestCase):
    def test_known_names_unknown_names_and_malformed_queries(self):
        cases = [  # query, rcode, addresses
            (dns_query("ip.echo.example", resolver.TYPE_A), 0, ["198.51.100.1"]),
            (dns_query("IP.Echo.Example", resolver.TYPE_AAAA), 0, ["2001:db8:100::1"]),
            (dns_query("site.world.example", resolver.TYPE_AAAA), 0, []),
            (dns_query("nothing.example", resolver.TYPE_A), resolver.NXDOMAIN, []),
            (dns_query("ip.echo.example", resolver.TYPE_A, flags=0x2900), resolver.NOTIMP, []),
            (b"\0\7" + bytes(4), resolver.FORMERR, []),  # shorter than a header
            (dns_query("ip.echo.example", 1)[:20], resolver.FORMERR, []),  # cut in the name
            (dns_query("x", 1)[:12] + b"\xc0\x0c" + bytes(4), resolver.FORMERR, []),
            (dns_query("a" * 64, 1), resolver.FORMERR, []),
            (dns_query(".".join(["a" * 60] * 5), 1), resolver.FORMERR, []),  # over 255
            (dns_query("x", 1, flags=0x8000), resolver.FORMERR, []),  # an answer
            (dns_query("x", 1)[:4] + b"\0\2" + dns_query("x", 1)[6:], resolver.FORMERR, []),
        ]
        for query, rcode, addresses in cases:
            with self.subTest(query):
                reply, _name = resolver.answer(query)
                ident, got_rcode, _count, got = dns_reply(reply)
                self.assertEqual((ident, got_rcode, got), (7, rcode, addresses))
        self.assertEqual(resolver.answer(b"\0"), (None, None))

    def test_udp_and_tcp_queries_are_answered_and_noted(self):
        with tempfile.TemporaryDirectory() as state:
            recorder = sightings.Recorder(state, "isp-resolver")
            udp = resolver.serve(socketserver_class("UDP"), "127.0.0.1", 0,
                                 resolver.udp_handler(recorder))
            tcp = resolver.serve(socketserver_class("TCP"), "127.0.0.1", 0,
                                 resolver.tcp_handler(recorder))
            try:
                mark = sightings.mark(state)["mark"]
                with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sock:
                    sock.settimeout(5)
                    sock.sendto(dns_query("ip.echo.example", 1), udp.server_address)
                    self.assertEqual(dns_reply(sock.recv(512))[3], ["198.51.100.1"])
                with socket.create_connection(tcp.server_address, timeout=5) as sock:
                    for name in ("echo.world.example", "nothing.example"):
                        query = dns_query(name, 1)
                        sock.sendall(struct.pack("!H", len(query)) + query)
                        size = struct.unpack("!H", sock.recv(2))[0]
                        data = b""
                        while len(data) < size:
                            data += sock.recv(size - len(data))
                        self.assertEqual(dns_reply(data)[1],
                                         0 if name.startswith("echo") else resolver.NXDOMAIN)
                seen = sightings.seen(state)
                self.assertEqual(seen["isp-resolver"]["127.0.0.1"]["count"], 3)
                self.assertEqual(sorted(seen["isp-resolver"]["127.0.0.1"]["how"]),
                                 ["tcp", "udp"])
                sightings.mark(state)
                self.assertEqual(sightings.seen(state), {})
                self.assertEqual(sightings.seen(state, mark)["isp-resolver"]["127.0.0.1"]
                                 ["count"], 3)
            finally:
                for server in (udp, tcp):
                    server.shutdown()
                    server.server_close()
                recorder.close()


def socketserver_class(kind):
    import socketserver
    return getattr(socketserver, "Threading%sServer" % kind)


class EchoAnswers(unittest.TestCase):
    def test_tcp_udp_and_https_tell_the_caller_its_address(self):
        with tempfile.TemporaryDirectory() as state:
            pki.make_ca(state, "ca", "test authority")
            pki.make_certificate(state, "ca", "echo", "serverAuth", ["DNS:ip.echo.example",
                                                                     "IP:127.0.0.1"])
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(os.path.join(state, "echo.crt"),
                                    os.path.join(state, "echo.key"))
            recorder = sightings.Recorder(state, "echo")
            servers = [echo.serve(socketserver_class("TCP"), "127.0.0.1", 0,
                                  echo.tcp_handler(recorder)),
                       echo.serve(socketserver_class("UDP"), "127.0.0.1", 0,
                                  echo.udp_handler(recorder)),
                       echo.serve(socketserver_class("TCP"), "127.0.0.1", 0,
                                  echo.https_handler(recorder, context))]
            try:
                self.assertEqual(echo.ask("127.0.0.1", servers[0].server_address[1]),
                                 "127.0.0.1")
                with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sock:
                    sock.settimeout(5)
                    sock.sendto(b"x", servers[1].server_address)
                    self.assertEqual(sock.recv(64), b"127.0.0.1\n")
                client = ssl.create_default_context(cafile=os.path.join(state, "ca.crt"))
                for method, path, status, body in (("GET", "/", 200, "127.0.0.1\n"),
                                                   ("GET", "/x", 404, "not found\n"),
                                                   ("POST", "/", 405, "only GET\n")):
                    with self.subTest(method + " " + path):
                        connection = http.client.HTTPSConnection(
                            "127.0.0.1", servers[2].server_address[1], context=client,
                            timeout=5)
                        connection.request(method, path)
                        answer = connection.getresponse()
                        self.assertEqual((answer.status, answer.read().decode()),
                                         (status, body))
                        connection.close()
                # A caller that speaks no TLS, or sends endless headers, ends only its own
                # connection.
                with socket.create_connection(servers[2].server_address, timeout=5) as sock:
                    sock.sendall(b"GET / HTTP/1.1\r\n\r\n")
                    try:
                        self.assertEqual(sock.recv(64), b"")
                    except ConnectionResetError:
                        pass
                self.assertIsNone(echo.read_request_head(FakeStream(b"X: y\r\n" * 2000)))
                seen = sightings.seen(state)["echo"]["127.0.0.1"]
                self.assertEqual(sorted(seen["how"]), ["https", "tcp", "udp"])
            finally:
                for server in servers:
                    server.shutdown()
                    server.server_close()
                recorder.close()


class FakeStream:
    def __init__(self, data):
        self.data = data

    def recv(self, size):
        chunk, self.data = self.data[:size], self.data[size:]
        return chunk


class WrongNat(unittest.TestCase):
    def test_a_wrong_nat_maps_another_pool_address(self):
        nat = RecordingNat()
        nat.map("10.8.0.6", "203.0.113.10")
        nat.wrong = True
        nat.map("10.8.0.6", "203.0.113.11")
        mapped = nat.mappings()["10.8.0.6"]
        self.assertIn(mapped, accounts.POOL)
        self.assertNotEqual(mapped, "203.0.113.11")
        self.assertEqual(json.loads(json.dumps(nat.mappings())), nat.mappings())


if __name__ == "__main__":
    unittest.main()

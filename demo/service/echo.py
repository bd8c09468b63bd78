"""The Internet host's echo service: tells every caller the address it came from.

Over TCP each connection gets one line, the caller's address, and is closed; over UDP each
datagram is answered with that line; over HTTPS (when given a certificate) `GET /` answers it
as a one-line text body. So the answer is the public address that the rest of the world sees
for that caller. It listens on every address it is given, IPv4 and IPv6, and notes each
caller in the state folder's sightings (service "echo"), for the control command "seen".
"""

import argparse
import os
import socket
import socketserver
import ssl
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from service.sightings import Recorder, strip_mapped  # noqa: E402

MAX_REQUEST = 8192  # bytes of request line and headers an HTTPS caller may send
CALLER_TIMEOUT = 5  # seconds a caller may take to say what it wants


def caller(address):
    return strip_mapped(address[0])


def tcp_handler(recorder):
    class Handler(socketserver.BaseRequestHandler):
        def handle(self):
            recorder.saw(caller(self.client_address), "tcp", port=self.server.port)
            self.request.sendall(caller(self.client_address).encode() + b"\n")
    return Handler


def udp_handler(recorder):
    class Handler(socketserver.BaseRequestHandler):
        def handle(self):
            _data, sock = self.request
            recorder.saw(caller(self.client_address), "udp", port=self.server.port)
            try:
                sock.sendto(caller(self.client_address).encode() + b"\n", self.client_address)
            except OSError:
                pass  # the caller's side refuses answers: it was seen all the same
    return Handler


def read_request_head(stream):
    """The request line of an HTTP request, once its headers are read; None for a request
    that is too long, cut short or not text."""
    head = b""
    while b"\r\n\r\n" not in head and b"\n\n" not in head:
        chunk = stream.recv(1024)
        if not chunk:
            return None
        head += chunk
        if len(head) > MAX_REQUEST:
            return None
    try:
        return head.split(b"\n", 1)[0].decode("ascii").strip()
    except UnicodeDecodeError:
        return None


def http_answer(request_line, address):
    """The status and body for one request line."""
    words = (request_line or "").split()
    if len(words) != 3 or not words[2].startswith("HTTP/1."):
        return 400, "bad request\n"
    if words[0] != "GET":
        return 405, "only GET\n"
    if words[1] != "/":
        return 404, "not found\n"
    return 200, address + "\n"


REASONS = {200: "OK", 400: "Bad Request", 404: "Not Found", 405: "Method Not Allowed"}


def https_handler(recorder, context):
    class Handler(socketserver.BaseRequestHandler):
        def handle(self):
            self.request.settimeout(CALLER_TIMEOUT)
            try:
                stream = context.wrap_socket(self.request, server_side=True)
            except (ssl.SSLError, OSError):
                return  # no TLS, a wrong authority on the caller's side, or it went away
            address = caller(self.client_address)
            recorder.saw(address, "https", port=self.server.port)
            with stream:  # wrapping took the connection over from the server's socket
                try:
                    status, body = http_answer(read_request_head(stream), address)
                    stream.sendall(("HTTP/1.1 %d %s\r\nContent-Type: text/plain\r\n"
                                    "Content-Length: %d\r\nConnection: close\r\n\r\n%s"
                                    % (status, REASONS[status], len(body), body)).encode())
                    stream.unwrap()
                except (ssl.SSLError, OSError):
                    pass
    return Handler


def family_of(address):
    return socket.AF_INET6 if ":" in address else socket.AF_INET


def serve(server_class, address, port, handler):
    class Server(server_class):
        address_family = family_of(address)
        allow_reuse_address = True
        daemon_threads = True
    server = Server((address, port), handler)
    server.port = port
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--address", action="append", default=[],
                        help="an address to listen on (may repeat)")
    parser.add_argument("--port", type=int, default=7777)
    parser.add_argument("--https-port", type=int, default=443)
    parser.add_argument("--https-address", action="append", default=[],
                        help="an address for HTTPS (may repeat; needs --certificate)")
    parser.add_argument("--certificate", help="PEM certificate chain for HTTPS")
    parser.add_argument("--key", help="its PEM key")
    parser.add_argument("--state", help="the state folder where sightings are noted")
    args = parser.parse_args()
    recorder = Recorder(args.state, "echo")
    servers = []
    for address in args.address or ["0.0.0.0"]:
        servers.append(serve(socketserver.ThreadingTCPServer, address, args.port,
                             tcp_handler(recorder)))
        servers.append(serve(socketserver.ThreadingUDPServer, address, args.port,
                             udp_handler(recorder)))
        print("echo service on %s port %d (tcp, udp)" % (address, args.port), flush=True)
    if args.https_address:
        if not (args.certificate and args.key):
            sys.exit("--https-address needs --certificate and --key")
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.certificate, args.key)
        for address in args.https_address:
            servers.append(serve(socketserver.ThreadingTCPServer, address, args.https_port,
                                 https_handler(recorder, context)))
            print("echo service on %s port %d (https)" % (address, args.https_port), flush=True)
    threading.Event().wait()


def ask(address, port=7777, timeout=5):
    """The address the echo service saw for this caller."""
    with socket.create_connection((address, port), timeout=timeout) as sock:
        data = b""
        while not data.endswith(b"\n"):
            chunk = sock.recv(64)
            if not chunk:
                break
            data += chunk
    return data.decode().strip()


if __name__ == "__main__":
    main()

"""The Internet host's echo service: answers every TCP caller with the caller's address.

Each connection gets one line, the address the caller came from, and is closed; so the
answer is the public address that the rest of the world sees for that caller.
"""

import argparse
import socket
import socketserver


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        self.request.sendall(self.client_address[0].encode() + b"\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--address", default="0.0.0.0")
    parser.add_argument("--port", type=int, default=7777)
    args = parser.parse_args()
    socketserver.ThreadingTCPServer.allow_reuse_address = True
    with socketserver.ThreadingTCPServer((args.address, args.port), Handler) as server:
        server.daemon_threads = True
        print("echo service on %s:%d" % (args.address, args.port), flush=True)
        server.serve_forever()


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

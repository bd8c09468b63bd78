"""A web site on the "Internet" that subscribers keep connections open to, as a browser does.

Each caller gets one line, the address it came from, and the connection then stays open until
the caller closes it (or it is reset): so a connection made before a switch still carries the
old address, which is why the client has the tunnel service reset them after each switch.
"""

import argparse
import socketserver


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        self.request.sendall(self.client_address[0].encode() + b"\n")
        try:
            while self.request.recv(4096):
                pass
        except OSError:
            pass  # reset by the caller's side: the connection is simply gone


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--address", required=True)
    parser.add_argument("--port", type=int, default=443)
    args = parser.parse_args()
    socketserver.ThreadingTCPServer.allow_reuse_address = True
    with socketserver.ThreadingTCPServer((args.address, args.port), Handler) as server:
        server.daemon_threads = True
        print("site on %s:%d" % (args.address, args.port), flush=True)
        server.serve_forever()


if __name__ == "__main__":
    main()

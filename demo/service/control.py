"""The demo service's control channel: one command line in, one JSON answer out, over a Unix
socket. Tests and scripts drive the world through it (demo/README.md lists the commands)."""

import json
import os
import socket
import socketserver
import threading


class ControlServer:
    def __init__(self, path, commands):
        """`commands` maps a command word to a function of the remaining words that returns
        something JSON can write; an exception gives an error answer."""
        self.path = path
        self.commands = commands
        if os.path.exists(path):
            os.remove(path)
        control = self

        class Handler(socketserver.StreamRequestHandler):
            def handle(self):
                line = self.rfile.readline().decode("utf-8").strip()
                self.wfile.write((json.dumps(control.run(line), ensure_ascii=False) + "\n")
                                 .encode("utf-8"))

        self._server = socketserver.ThreadingUnixStreamServer(path, Handler)
        self._server.daemon_threads = True
        os.chmod(path, 0o600)
        threading.Thread(target=self._server.serve_forever, daemon=True).start()

    def run(self, line):
        words = line.split()
        if not words or words[0] not in self.commands:
            return {"ok": False, "error": "commands: " + ", ".join(sorted(self.commands))}
        try:
            return {"ok": True, "result": self.commands[words[0]](*words[1:])}
        except Exception as error:  # noqa: BLE001 - every failure becomes an answer
            return {"ok": False, "error": "%s: %s" % (type(error).__name__, error)}

    def shutdown(self):
        self._server.shutdown()
        self._server.server_close()
        try:
            os.remove(self.path)
        except FileNotFoundError:
            pass


def ask(path, line, timeout=60):
    """Sends one command to a control socket and returns its decoded answer."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as sock:
        sock.settimeout(timeout)
        sock.connect(path)
        sock.sendall(line.encode("utf-8") + b"\n")
        data = b""
        while not data.endswith(b"\n"):
            chunk = sock.recv(65536)
            if not chunk:
                break
            data += chunk
    return json.loads(data.decode("utf-8"))


if __name__ == "__main__":
    import sys
    if len(sys.argv) < 3:
        sys.exit("usage: control.py SOCKET COMMAND [WORD...]")
    answer = ask(sys.argv[1], " ".join(sys.argv[2:]))
    print(json.dumps(answer.get("result") if answer.get("ok") else answer, ensure_ascii=False,
                     indent=1))
    sys.exit(0 if answer.get("ok") else 1)

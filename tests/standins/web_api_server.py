#!/usr/bin/env python3
"""Stand-in of the service's web host for tests: HTTPS and plain HTTP on one loopback port.

The first byte of each connection decides: a TLS handshake record (0x16) is served over TLS
with the certificate in --pki, anything else as plain HTTP. Deployments write the web host
once ("127.0.0.1:<port>") and form both https:// and http:// addresses with it, so one port
serves both schemes.

Control, kept to files so that any test program can drive it:
  --script FILE   JSON, read anew for every request (write it atomically with a rename):
                  {"rules": [ rule, ... ]}; the first rule that matches answers. A rule:
                    "method"          optional, e.g. "POST"
                    "path"            matches the request target's path, or path and query
                    "body"            optional, the exact request body (UTF-8 text),
                                      or "body_hex" the exact body bytes as hex
                    "times"           optional, the rule is used this many times, then skipped
                    "status"          default 200
                    "reason"          default from the status
                    "answer"          body as UTF-8 text, or "answer_hex" as hex bytes,
                                      or "file" a path whose bytes are sent
                    "content_length"  default true; false sends no Content-Length and ends
                                      the body by closing the connection
                    "headers"         optional list of [name, value] added to the answer
                    "delay_ms"        wait this long before answering
                    "close"           true: close the connection without any answer
                  Unmatched requests get 404 with the body "no rule".
  --record FILE   one JSON line per request, written before it is answered:
                    {"tls", "head_b64" (request line and headers, exact bytes),
                     "body_b64", "method", "target", "version", "headers": [[name, value]]}
  --pki DIR       ca.crt, ca.key, server.crt, server.key; made with the openssl command
                  line when missing (server certificate for 127.0.0.1 and localhost).
  --pki-only      make the files in --pki and exit (a second authority for tests).

On start it prints one line, {"port": N}, on standard output.
"""

import argparse
import base64
import hashlib
import json
import os
import socket
import socketserver
import ssl
import subprocess
import sys
import threading
import time

REASONS = {200: "OK", 301: "Moved Permanently", 302: "Found", 400: "Bad Request",
           403: "Forbidden", 404: "Not Found", 500: "Internal Server Error",
           503: "Service Unavailable"}
MAX_HEAD = 64 * 1024


def make_pki(folder):
    os.makedirs(folder, exist_ok=True)
    ca_crt = os.path.join(folder, "ca.crt")
    ca_key = os.path.join(folder, "ca.key")
    srv_crt = os.path.join(folder, "server.crt")
    srv_key = os.path.join(folder, "server.key")
    if all(os.path.exists(p) for p in (ca_crt, ca_key, srv_crt, srv_key)):
        return

    def run(*args):
        subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE)

    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    # The subject names the folder so that two authorities never look alike.
    tag = hashlib.sha1(os.path.abspath(folder).encode()).hexdigest()[:8]
    run("req", "-x509", *ec, "-keyout", ca_key, "-out", ca_crt, "-days", "30",
        "-subj", "/CN=Web Stand-in CA " + tag,
        "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    csr = os.path.join(folder, "server.csr")
    run("req", *ec, "-keyout", srv_key, "-out", csr, "-subj", "/CN=127.0.0.1")
    ext = os.path.join(folder, "server.ext")
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                "basicConstraints=CA:FALSE\n"
                "keyUsage=critical,digitalSignature\n"
                "extendedKeyUsage=serverAuth\n")
    run("x509", "-req", "-in", csr, "-CA", ca_crt, "-CAkey", ca_key, "-CAcreateserial",
        "-out", srv_crt, "-days", "30", "-extfile", ext)


class Script:
    """Reads the rule file per request; use counts restart whenever the file changes."""

    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()
        self.digest = None
        self.used = {}

    def pick(self, method, target, body):
        try:
            with open(self.path, "rb") as f:
                raw = f.read()
        except OSError:
            raw = b'{"rules": []}'
        with self.lock:
            digest = hashlib.sha256(raw).digest()
            if digest != self.digest:
                self.digest, self.used = digest, {}
            try:
                rules = json.loads(raw.decode("utf-8")).get("rules", [])
            except ValueError:
                rules = []
            path = target.split("?", 1)[0]
            for i, rule in enumerate(rules):
                if rule.get("method") not in (None, method):
                    continue
                if rule.get("path") not in (None, target, path):
                    continue
                if "body" in rule and rule["body"].encode("utf-8") != body:
                    continue
                if "body_hex" in rule and bytes.fromhex(rule["body_hex"]) != body:
                    continue
                if "times" in rule and self.used.get(i, 0) >= rule["times"]:
                    continue
                self.used[i] = self.used.get(i, 0) + 1
                return rule
        return {"status": 404, "answer": "no rule"}


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        conn = self.request
        conn.settimeout(15)
        try:
            first = conn.recv(1, socket.MSG_PEEK)
        except OSError:
            return
        tls = first == b"\x16"
        if tls:
            try:
                conn = self.server.tls.wrap_socket(conn, server_side=True)
            except (ssl.SSLError, OSError):
                return  # the client refused our certificate, or went away
        try:
            self.serve(conn, tls)
        except (OSError, ssl.SSLError):
            pass
        finally:
            try:
                conn.close()
            except OSError:
                pass

    def serve(self, conn, tls):
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = conn.recv(4096)
            if not chunk:
                return
            data += chunk
            if len(data) > MAX_HEAD:
                return
        head, rest = data.split(b"\r\n\r\n", 1)
        lines = head.split(b"\r\n")
        parts = lines[0].split(b" ")
        if len(parts) != 3:
            return
        method, target, version = (p.decode("latin-1") for p in parts)
        headers = []
        length = 0
        for line in lines[1:]:
            name, _, value = line.partition(b":")
            name, value = name.decode("latin-1"), value.strip().decode("latin-1")
            headers.append([name, value])
            if name.lower() == "content-length":
                length = int(value)
        body = rest
        while len(body) < length:
            chunk = conn.recv(65536)
            if not chunk:
                break
            body += chunk
        body = body[:length]

        # A proxy request carries an absolute address; answer it by its path.
        route = target
        if "://" in target:
            route = "/" + target.split("://", 1)[1].partition("/")[2]
        self.server.record(tls, head + b"\r\n\r\n", body, method, target, version, headers)
        rule = self.server.script.pick(method, route, body)
        if rule.get("delay_ms"):
            time.sleep(rule["delay_ms"] / 1000.0)
        if rule.get("close"):
            return
        self.answer(conn, rule)

    def answer(self, conn, rule):
        if "file" in rule:
            with open(rule["file"], "rb") as f:
                payload = f.read()
        elif "answer_hex" in rule:
            payload = bytes.fromhex(rule["answer_hex"])
        else:
            payload = rule.get("answer", "").encode("utf-8")
        status = int(rule.get("status", 200))
        reason = rule.get("reason", REASONS.get(status, "Status"))
        out = ["HTTP/1.0 %d %s" % (status, reason), "Connection: close"]
        if rule.get("content_length", True):
            out.append("Content-Length: %d" % len(payload))
        out.append("Content-Type: text/html; charset=utf-8")
        for name, value in rule.get("headers", []):
            out.append("%s: %s" % (name, value))
        conn.sendall(("\r\n".join(out) + "\r\n\r\n").encode("latin-1"))
        # Pieces, so that a client sees the body arrive in several reads.
        for i in range(0, len(payload), 16384):
            conn.sendall(payload[i:i + 16384])
        if isinstance(conn, ssl.SSLSocket):
            try:
                conn.unwrap()
            except (ssl.SSLError, OSError):
                pass


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, args):
        super().__init__(("127.0.0.1", 0), Handler)
        self.script = Script(args.script)
        self.record_path = args.record
        self.record_lock = threading.Lock()
        self.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.tls.load_cert_chain(os.path.join(args.pki, "server.crt"),
                                 os.path.join(args.pki, "server.key"))

    def record(self, tls, head, body, method, target, version, headers):
        line = json.dumps({
            "tls": tls,
            "head_b64": base64.b64encode(head).decode(),
            "body_b64": base64.b64encode(body).decode(),
            "method": method, "target": target, "version": version, "headers": headers,
        })
        with self.record_lock, open(self.record_path, "a") as f:
            f.write(line + "\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pki", required=True)
    parser.add_argument("--pki-only", action="store_true")
    parser.add_argument("--script")
    parser.add_argument("--record")
    args = parser.parse_args()
    try:
        make_pki(args.pki)
    except subprocess.CalledProcessError as e:
        sys.stderr.write("openssl failed: %s\n" % e.stderr.decode(errors="replace"))
        return 1
    if args.pki_only:
        return 0
    if not args.script or not args.record:
        parser.error("--script and --record are required")
    server = Server(args)
    print(json.dumps({"port": server.server_address[1]}), flush=True)
    server.serve_forever()
    return 0


if __name__ == "__main__":
    sys.exit(main())

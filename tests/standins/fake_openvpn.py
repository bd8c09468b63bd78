#!/usr/bin/env python3
"""Stand-in of OpenVPN 2.6 on Linux, installed as nuv_openvpn for end-to-end runs of the client.

It plays what the real program does with the client's options, without a network: it opens
the management socket given by "--management PATH unix", asks for the credentials the way
"--management-query-passwords" does, checks them against NUV_STANDIN_OVPN_USER and
NUV_STANDIN_OVPN_PASSWORD (when set), and prints the log lines OpenVPN prints on standard
output, each behind a time stamp. It runs until SIGTERM (or the management command
"signal SIGTERM"), which ends it with status 0 as OpenVPN does.

NUV_STANDIN_OVPN_CREDENTIALS, when set, names a file with the expected user name and password
on two lines; it takes the place of the two variables, so a test that looks for the password
in every process's environment finds none of its own making.

NUV_STANDIN_OVPN_RECORD, when set, names a file that receives the argument list (one argument
a line) so that a test can check that no secret reached the command line.

With "--management-up-down" it reports the device's coming up on the management socket as
OpenVPN does (">UPDOWN:UP", the variables, ">UPDOWN:ENV,END"), the variables in OpenVPN's
order: the device (NUV_STANDIN_OVPN_DEV, else tun0), then the options the server pushed, one a
line in NUV_STANDIN_OVPN_PUSH, as foreign_option_N from the last to the first.
"""

import os
import signal
import socket
import sys
import threading
import time

stop = threading.Event()


def log(text):
    stamp = time.strftime("%Y-%m-%d %H:%M:%S")
    sys.stdout.write("%s %s\n" % (stamp, text))
    sys.stdout.flush()


def option(args, name, count=1):
    if name not in args:
        return None
    i = args.index(name)
    values = args[i + 1:i + 1 + count]
    return values if count > 1 else (values[0] if values else None)


def unquote(value):
    """A management-interface argument: "quoted" with backslash escapes, or a bare word."""
    value = value.strip()
    if not value.startswith('"'):
        return value
    out, i = [], 1
    while i < len(value):
        c = value[i]
        if c == "\\" and i + 1 < len(value):
            out.append(value[i + 1])
            i += 2
            continue
        if c == '"':
            break
        out.append(c)
        i += 1
    return "".join(out)


def ask_credentials(path):
    """Listens on the management socket and returns (user, password) the client answers."""
    if os.path.exists(path):
        os.unlink(path)
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(path)
    server.listen(1)
    server.settimeout(30)
    conn, _ = server.accept()
    conn.settimeout(30)
    conn.sendall(b">INFO:OpenVPN Management Interface Version 5 -- type 'help' for more info\r\n")
    conn.sendall(b">PASSWORD:Need 'Auth' username/password\r\n")
    user = password = None
    buffer = b""
    while user is None or password is None:
        chunk = conn.recv(4096)
        if not chunk:
            break
        buffer += chunk
        while b"\n" in buffer:
            line, buffer = buffer.split(b"\n", 1)
            text = line.decode("utf-8", "replace").rstrip("\r")
            if text.startswith("username "):
                user = unquote(text.split(" ", 2)[2])
                conn.sendall(b"SUCCESS: 'Auth' username entered, but not yet verified\r\n")
            elif text.startswith("password "):
                password = unquote(text.split(" ", 2)[2])
                conn.sendall(b"SUCCESS: 'Auth' password entered, but not yet verified\r\n")
            elif text == "signal SIGTERM":
                stop.set()
                return conn, None, None
    return conn, user, password


def watch_management(conn):
    """Serves "signal SIGTERM" on the management connection while the tunnel is up."""
    conn.settimeout(None)
    buffer = b""
    while not stop.is_set():
        try:
            chunk = conn.recv(4096)
        except OSError:
            return
        if not chunk:
            return
        buffer += chunk
        while b"\n" in buffer:
            line, buffer = buffer.split(b"\n", 1)
            if line.strip() == b"signal SIGTERM":
                conn.sendall(b"SUCCESS: signal SIGTERM thrown\r\n")
                stop.set()


def report_up(conn):
    device = os.environ.get("NUV_STANDIN_OVPN_DEV", "tun0")
    pushed = [o for o in os.environ.get("NUV_STANDIN_OVPN_PUSH", "").split("\n") if o]
    lines = [">UPDOWN:UP", ">UPDOWN:ENV,dev_type=tun", ">UPDOWN:ENV,dev=%s" % device,
             ">UPDOWN:ENV,ifconfig_local=10.8.0.6"]
    for n in range(len(pushed), 0, -1):
        lines.append(">UPDOWN:ENV,foreign_option_%d=%s" % (n, pushed[n - 1]))
    lines.append(">UPDOWN:ENV,END")
    conn.sendall("".join(line + "\r\n" for line in lines).encode("utf-8", "surrogateescape"))


def main():
    args = sys.argv[1:]
    record = os.environ.get("NUV_STANDIN_OVPN_RECORD")
    if record:
        with open(record, "w", encoding="utf-8") as f:
            f.write("\n".join(args) + "\n")

    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    log("OpenVPN 2.6.14 x86_64-pc-linux-gnu [SSL (OpenSSL)] (stand-in)")

    management = option(args, "--management", 2)
    if not management or management[1] != "unix":
        log("Options error: the stand-in needs --management PATH unix")
        return 1
    conn, user, password = ask_credentials(management[0])
    if stop.is_set():
        log("SIGTERM[hard,] received, process exiting")
        return 0

    remote = option(args, "--remote", 2) or ["0.0.0.0", "1194"]
    log("TCP connection established with [AF_INET]%s:%s" % (remote[0], remote[1]))
    expected_user = os.environ.get("NUV_STANDIN_OVPN_USER")
    expected_password = os.environ.get("NUV_STANDIN_OVPN_PASSWORD")
    credentials = os.environ.get("NUV_STANDIN_OVPN_CREDENTIALS")
    if credentials:
        with open(credentials, encoding="utf-8") as f:
            lines = f.read().split("\n")
        expected_user, expected_password = lines[0], lines[1]
    if (expected_user is not None and user != expected_user) or (
            expected_password is not None and password != expected_password):
        log("AUTH: Received control message: AUTH_FAILED")
        conn.sendall(b">PASSWORD:Verification Failed: 'Auth'\r\n")
        log("SIGTERM[soft,auth-failure] received, process exiting")
        return 0

    log("VERIFY OK: depth=1, CN=TestCA")
    log("TUN/TAP device tun0 opened")
    log("net_iface_up: set tun0 up")
    log("net_addr_v4_add: 10.8.0.6/24 dev tun0")
    if "--management-up-down" in args:
        report_up(conn)
    log("net_route_v4_add: 10.99.0.0/24 via 10.8.0.1 dev [NULL] table 0 metric -1")
    log("Initialization Sequence Completed")

    threading.Thread(target=watch_management, args=(conn,), daemon=True).start()
    while not stop.wait(0.1):
        pass
    log("Closing TUN/TAP interface")
    log("SIGTERM[hard,] received, process exiting")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Probes for firewall tests inside network namespaces the test made.

serve TCPPORTS UDPPORTS UDPADDRESSES
                          accept TCP on every address; echo UDP on each of the addresses
                          (bound to each, so that the echo comes from the address asked)
tcp ADDRESS PORT          exit 0 when a connection is made, 1 when refused or no answer
udp ADDRESS PORT          exit 0 when the datagram is echoed, 1 otherwise
"""
import select
import socket
import sys

WAIT = 3.0  # bounds a probe whose packets are dropped silently


def serve(tcp_ports, udp_ports, udp_addresses):
    listeners = []
    for port in tcp_ports:
        s = socket.socket(socket.AF_INET6, socket.SOCK_STREAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
        s.bind(("::", port))
        s.listen(64)
        listeners.append(("tcp", s))
    for address in udp_addresses:
        for port in udp_ports:
            s = socket.socket(family(address), socket.SOCK_DGRAM)
            s.bind((address, port))
            listeners.append(("udp", s))
    print("ready", flush=True)
    while True:
        ready, _, _ = select.select([s for _, s in listeners], [], [])
        for kind, s in listeners:
            if s not in ready:
                continue
            if kind == "tcp":
                conn, _ = s.accept()
                conn.close()
            else:
                data, peer = s.recvfrom(2048)
                s.sendto(data, peer)


def family(address):
    return socket.AF_INET6 if ":" in address else socket.AF_INET


def probe_tcp(address, port):
    s = socket.socket(family(address), socket.SOCK_STREAM)
    s.settimeout(WAIT)
    try:
        s.connect((address, port))
        return 0
    except OSError:
        return 1


def probe_udp(address, port):
    s = socket.socket(family(address), socket.SOCK_DGRAM)
    try:
        s.connect((address, port))
        s.send(b"probe")
        ready, _, _ = select.select([s], [], [], WAIT)
        return 0 if ready and s.recv(2048) == b"probe" else 1
    except OSError:
        return 1


def ports(text):
    return [int(p) for p in text.split(",") if p]


if __name__ == "__main__":
    if sys.argv[1] == "serve":
        serve(ports(sys.argv[2]), ports(sys.argv[3]), [a for a in sys.argv[4].split(",") if a])
    elif sys.argv[1] == "tcp":
        sys.exit(probe_tcp(sys.argv[2], int(sys.argv[3])))
    elif sys.argv[1] == "udp":
        sys.exit(probe_udp(sys.argv[2], int(sys.argv[3])))
    sys.exit(2)

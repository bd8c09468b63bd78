"""What left the subscriber PC on its physical link: tcpdump on the link, inside the PC.

Only outgoing packets are kept (the ones the PC sent); packets a firewall of the PC refused
never reach the device and so never show. The file is read back here (classic pcap,
Ethernet) into one record per IP packet: time, destination, protocol, ports, ICMPv6 type.
"""

import ipaddress
import os
import signal
import struct
import subprocess

LINK = "internet"  # the PC's physical link in demo/world.sh


class Packet:
    __slots__ = ("time", "source", "destination", "protocol", "source_port", "port",
                 "icmp6_type")

    def __init__(self, when, source, destination, protocol, source_port=None, port=None,
                 icmp6_type=None):
        self.time, self.source, self.destination = when, source, destination
        self.protocol, self.source_port, self.port = protocol, source_port, port
        self.icmp6_type = icmp6_type

    def __repr__(self):
        what = {6: "tcp", 17: "udp", 1: "icmp", 58: "icmpv6"}.get(self.protocol,
                                                                  str(self.protocol))
        return "%.3f %s -> %s %s %s" % (self.time, self.source, self.destination, what,
                                        self.port if self.port is not None
                                        else self.icmp6_type or "")


class Capture:
    def __init__(self, world, path, link=LINK):
        self.path = path
        self.process = subprocess.Popen(
            world.command_in("pc", "tcpdump", "-i", link, "-Q", "out", "-n", "-U", "-s", "128",
                             "-Z", "root", "-w", path),
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, start_new_session=True)
        # tcpdump says "listening on ..." once the capture runs.
        line = self.process.stderr.readline().decode(errors="replace")
        if "listening" not in line:
            self.process.kill()
            raise AssertionError("tcpdump did not start: %s" % line)

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stderr.close()
        return read_pcap(self.path)


def _transport(protocol, payload):
    if protocol in (6, 17) and len(payload) >= 4:
        return struct.unpack("!HH", payload[:4]) + (None,)
    if protocol == 58 and payload:
        return None, None, payload[0]
    return None, None, None


def parse_frame(when, frame):
    """The IP packet of one Ethernet frame, or None (ARP, or too short to read)."""
    if len(frame) < 14:
        return None
    ethertype = struct.unpack("!H", frame[12:14])[0]
    data = frame[14:]
    if ethertype == 0x0800 and len(data) >= 20:
        header = (data[0] & 0x0F) * 4
        protocol = data[9]
        source = str(ipaddress.IPv4Address(data[12:16]))
        destination = str(ipaddress.IPv4Address(data[16:20]))
        return Packet(when, source, destination, protocol, *_transport(protocol, data[header:]))
    if ethertype == 0x86DD and len(data) >= 40:
        protocol, offset = data[6], 40
        source = str(ipaddress.IPv6Address(data[8:24]))
        destination = str(ipaddress.IPv6Address(data[24:40]))
        # Hop-by-hop, routing and destination options come before the transport (MLD
        # reports carry a hop-by-hop header).
        while protocol in (0, 43, 60) and offset + 2 <= len(data):
            protocol, offset = data[offset], offset + (data[offset + 1] + 1) * 8
        return Packet(when, source, destination, protocol, *_transport(protocol, data[offset:]))
    return None


def read_pcap(path):
    """The IP packets of a classic pcap file (microsecond or nanosecond times)."""
    packets = []
    if not os.path.exists(path):
        return packets
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 24:
        return packets
    magic = data[:4]
    endian = {b"\xd4\xc3\xb2\xa1": "<", b"\xa1\xb2\xc3\xd4": ">",
              b"\x4d\x3c\xb2\xa1": "<", b"\xa1\xb2\x3c\x4d": ">"}.get(magic)
    if endian is None:
        raise AssertionError("%s is not a pcap file" % path)
    divisor = 1e9 if magic in (b"\x4d\x3c\xb2\xa1", b"\xa1\xb2\x3c\x4d") else 1e6
    offset = 24
    while offset + 16 <= len(data):
        seconds, fraction, kept, _length = struct.unpack(endian + "IIII",
                                                         data[offset:offset + 16])
        frame = data[offset + 16:offset + 16 + kept]
        offset += 16 + kept
        packet = parse_frame(seconds + fraction / divisor, frame)
        if packet is not None:
            packets.append(packet)
    return packets


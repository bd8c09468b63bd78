#!/usr/bin/python3
"""Writes the seed corpora of the fuzz targets (fuzz/corpus/<target>/): a few real inputs of
each format, laid out as each target reads its input (see the comment at the top of each
target). Inputs that fuzzing found are added to the corpus by hand and are not made here.

    fuzz/make_seeds.py     rewrites the seed files, leaving other files of the corpus alone
"""
import hashlib
import os
import struct
import subprocess

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def seed(target, name, data):
    folder = os.path.join(ROOT, target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    with open(os.path.join(folder, "seed-" + name), "wb") as f:
        f.write(data)


def ip(text):
    return bytes(int(p) for p in text.split("."))


def fixed(text, size):
    raw = text.encode("cp949")[: size - 1]
    return raw + b"\0" * (size - len(raw))


def counted(text):
    raw = text.encode("cp949")
    return struct.pack("<I", len(raw)) + raw


def frame(kind, arg, body=b""):
    return struct.pack("<III", 12 + len(body), kind, arg) + body


def fixed_entry(address, slot, state, days, pc):
    return ip(address) + struct.pack("<iIi", slot, state, days) + fixed(pc, 256)


def dynamic_entry(address, tag):
    return tag.ljust(64, b"\0") + ip(address)


# Session frames: steering byte (bit 0 dynamic product, the rest the piece size), then frames.
FIXED, DYNAMIC, BYTEWISE = 0xFE, 0xFF, 0x00
fixed_list = [fixed_entry("1.2.3.4", 1, 2, 30, "사무실PC"), fixed_entry("1.2.3.5", 2, 1, 0, ""),
              fixed_entry("1.2.3.6", 0, 0, 5, "")]
sessions = {
    "login": (FIXED, frame(7, 0) + frame(9, 0, struct.pack("<q", 1798761600))),
    "rejected": (FIXED, frame(8, 0)),
    "fixed-list": (FIXED, frame(10, 3, b"".join(fixed_list))),
    "fixed-update": (FIXED, frame(11, 1, fixed_list[0])),
    "dynamic-list": (DYNAMIC, frame(10, 2, dynamic_entry("5.6.7.8", b"KT") +
                                    dynamic_entry("5.6.7.9", b"SK"))),
    "dynamic-replace": (DYNAMIC, frame(31, 1, dynamic_entry("9.9.9.9", b"LG"))),
    "change": (FIXED, frame(12, 0, ip("1.2.3.5")) + frame(13, 0) + frame(12, 0)),
    "notices": (FIXED, frame(14, 0, ip("1.2.3.4") + counted("집PC")) +
                frame(15, 0, ip("1.2.3.5") + counted("노트북")) + frame(16, 0, ip("1.2.3.6"))),
    "pc": (FIXED, frame(17, 2, ip("1.2.3.4") + ip("1.2.3.5") + counted("PC-01")) +
           frame(18, 1, ip("1.2.3.4") + counted(""))),
    "server-ends": (FIXED, frame(19, 0) + frame(20, 0) + frame(21, 0) + frame(22, 0) +
                    frame(23, 0)),
    "reported": (FIXED, frame(25, 2, ip("1.2.3.4") + ip("1.2.3.6"))),
    "memos": (FIXED, frame(28, 2, struct.pack("<i", 1) + fixed("게임용", 256) +
                           struct.pack("<i", 2) + fixed("it\\'s", 256))),
    "unknown-types": (FIXED, frame(0, 0) + frame(30, 5, b"xyz") + frame(99, 1)),
    "split": (BYTEWISE, frame(16, 0, ip("10.0.0.1")) + frame(12, 0, ip("10.0.0.2"))),
    "short-list": (FIXED, frame(10, 3, fixed_list[0])),
    "bad-length": (FIXED, struct.pack("<III", 491533, 10, 0)),
}
for name, (steer, stream) in sessions.items():
    seed("session_frames", name, bytes([steer]) + stream)

# Settings file: key to write (bit 7 a value kept as is), key to compare, value, NUL, content.
created = ("[Option]\r\nRedialSeconds=30\r\nRedialOnLinkFailure=1\r\nBootStart=0\r\nUseHotKey=0\r\n"
           "HotKey=80\r\n[Entry]\r\nServiceType=1\r\nIsPPTP=1\r\nPharamSave=0\r\nID=\r\nSERVER=\r\n"
           "LastUsedIP=\r\nCheckedIP=\r\nIsAutoChange=0\r\nAutoChangeSec=300\r\n")
in_use = created.replace("ServiceType=1", "ServiceType=2").replace("SERVER=", "SERVER=vpn3.nuvzone") \
    + "DynamicProductName=프리미엄\r\nDynamicProductList=일반:D1,프리미엄:D2\r\n"
edited = ("; hand-edited\n[option]\n  redialcount = -3x \n hotkey=\"81\"\n\n[Entry]\nIsPPTP=+3\n"
          "ServiceType\nLastUsedIP = \"1.2.3.4\"\n[Entry]\nID=second\n[Other\nID=x")
seed("ini_file", "created", bytes([0x80 | 11, 16]) + b"1.2.3.4\0" + created.encode("cp949"))
seed("ini_file", "in-use", bytes([16, 15]) + "A:1,B:2".encode("utf-16-le") + b"\0" +
     in_use.encode("cp949"))
seed("ini_file", "edited", bytes([0x80 | 0, 5]) + b"5\0" + edited.encode("cp949"))
seed("ini_file", "new-key", bytes([0x80 | 15, 4]) + "누브존".encode("utf-8") + b"\0" +
     b"[Option]\r\nHotKey=80")
seed("ini_file", "empty", bytes([0x80 | 9, 9]) + b"user\0")


# History files: address, time, then the content both files start with.
def record(address, time, reserved=b"\0\0\0\0"):
    return ip(address) + reserved + struct.pack("<q", time)


uses = record("5.6.7.8", 1700000000) + record("5.6.7.9", 1700000100)
seed("history_files", "two-uses", ip("5.6.7.8") + struct.pack("<q", 1700000200) + uses)
seed("history_files", "torn", ip("1.1.1.1") + struct.pack("<q", -1) + uses + b"\x05")
seed("history_files", "repeated", ip("5.6.7.8") + struct.pack("<q", 1) +
     record("5.6.7.8", 10, b"abcd") + record("5.6.7.8", 20))
seed("history_files", "checked", ip("255.255.255.255") + struct.pack("<q", 0) +
     ip("1.2.3.4") * 2 + ip("1.2.3.5"))


# Vault: the file of a saved password, and a serialised text as plaintext.
def serialise(text):
    units = text.encode("utf-16-le")
    n = len(units) // 2
    head = b"\xff\xfe\xff" + (bytes([n]) if n < 0xFF else b"\xff" + struct.pack("<H", n))
    return head + units


key = hashlib.md5("KZQ".encode("utf-16-le")).hexdigest()
for name, text in {"password": "pass1234", "korean": "비밀번호!", "empty": ""}.items():
    cipher = subprocess.run(
        ["openssl", "enc", "-rc2-cbc", "-K", key, "-iv", "0" * 16, "-provider", "legacy",
         "-provider", "default"], input=serialise(text), capture_output=True, check=True).stdout
    seed("vault_decrypt", "file-" + name, cipher)
seed("vault_decrypt", "plain-text", serialise("secret"))
seed("vault_decrypt", "plain-long", serialise("x" * 300))

# OpenVPN output: piece size, then output as it arrives.
linux = """2026-01-01 10:00:00 TCP connection established with [AF_INET]192.168.77.1:1194
2026-01-01 10:00:00 VERIFY OK: depth=1, CN=TestCA
2026-01-01 10:00:01 TUN/TAP device tun0 opened
2026-01-01 10:00:01 net_iface_up: set tun0 up
2026-01-01 10:00:01 net_addr_v4_add: 10.8.0.2/24 dev tun0
2026-01-01 10:00:01 net_route_v4_add: 10.99.0.0/24 via 10.8.0.1 dev [NULL] table 0 metric -1
2026-01-01 10:00:01 Initialization Sequence Completed
2026-01-01 10:05:00 SIGTERM[hard,] received, process exiting
"""
windows = ("Mon Jan 01 10:00:00 2026 Notified TAP-Windows driver to set a DHCP IP/netmask of "
           "10.8.0.6/255.255.255.252 on interface\r\nroute.exe ADD 0.0.0.0 MASK 128.0.0.0\r\n"
           "Initialization Sequence Completed With Errors\r\n")
failures = ("TCP: connect to [AF_INET]192.168.77.1:1195 failed: Connection refused\n"
            "AUTH: Received control message: AUTH_FAILED\n"
            "ERROR:  This version of OpenVPN requires a TAP-Windows driver\n"
            "ERROR: Cannot open TUN/TAP dev /dev/net/tun: No such file or directory (errno=2)\n"
            "ERROR: Cannot ioctl TUNSETIFF tun: Operation not permitted (errno=1)\n"
            "net_addr_ptp_v4_add: 10.9.0.6 peer 10.9.0.5 dev tun0\n연결 실패\n")
seed("ovpn_output", "linux", b"\xff" + linux.encode())
seed("ovpn_output", "linux-split", b"\x06" + linux.encode())
seed("ovpn_output", "windows", b"\x40" + windows.encode())
seed("ovpn_output", "failures", b"\x1f" + failures.encode("cp949"))

# Management interface: user name, NUL, password, NUL, lines.
hello = (">INFO:OpenVPN Management Interface Version 5 -- type 'help' for more info\n"
         ">PASSWORD:Need 'Auth' username/password\n>PASSWORD:Verification Failed: 'Auth'\n"
         "SUCCESS: 'Auth' username entered, but not yet verified\n")
seed("ovpn_management", "login", b"NUV@user01\0pass1234\0" + hello.encode())
seed("ovpn_management", "quotes", b'NUV@a"b\\c\0p\nass\r\0  >PASSWORD:Need \'Auth\' '
     b'username/password  \r\n>PASSWORD:Need \'Auth\' username/password')
seed("ovpn_management", "korean", "NUV@사용자".encode("cp949") + b"\0\0" +
     b">PASSWORD:Need 'Auth' username/password\n")

# pppd and xl2tpd output: piece size, then output.
pppd = ("Using interface ppp0\nConnect: ppp0 <--> /dev/pts/3\nCHAP authentication succeeded\n"
        "local  IP address 10.0.0.5\nremote IP address 10.0.0.1\nModem hangup\n"
        "Connection terminated.\n")
seed("pppd_output", "dial", b"\xff" + pppd.encode())
seed("pppd_output", "crlf-split", b"\x04" + pppd.replace("\n", "\r\n").encode())
seed("pppd_output", "refused", b"\x20" + b"Using interface ppp1\r\nConnect: ppp1 <--> /dev/pts/0\n"
     b"MS-CHAP authentication failed: E=691 Authentication failure\nlocal  IP address")
xl2tpd = ("xl2tpd version xl2tpd-1.3.18 started on test PID:1234\n"
          "Listening on IP address 0.0.0.0, port 1701\n"
          "Connection established to 10.0.0.1, 1701.  Local: 1, Remote: 2 (ref=0/0).\n"
          "Call established with 10.0.0.1, Local: 3, Remote: 4, Serial: 1 (ref=0/0)\n"
          "pppd exited for call 4 with code 19\n")
seed("xl2tpd_output", "call", b"\xff" + xl2tpd.encode())
seed("xl2tpd_output", "retries", b"\x08" + b"Listening on IP address 0.0.0.0, port 1701\r\n"
     b"Maximum retries exceeded for tunnel 1.  Closing.\r\n")
seed("xl2tpd_output", "big-code", b"\x10" + b"pppd exited for call 1 with code 99999999999\n"
     b"pppd exited for call  code 7")

# Web answers, as their UTF-8 bodies.
for name, answer in {"ok": "OK", "dynamic-ok": "dynamicOK", "no-id": "NO_EXIST_ID",
                     "logged-in": "ALEADY_LOGGED_IN:sid=77&ip=1.2.3.4",
                     "dynamic-logged-in": "DYNAMIC_ALEADY_LOGGED_IN",
                     "password": "NOT_CORRECT_PASSWORD", "premium": "PREMIUM_NO_IP",
                     "qos": " 10Mbps", "qos-negative": "-1", "version": "1.0.0.10",
                     "version-short": " 2 ", "korean": "점검중입니다"}.items():
    seed("account_answers", name, answer)

# Product list: saved name, NUL, the list answer.
seed("product_list", "list", "프리미엄\0일반:D1,프리미엄:D2".encode())
seed("product_list", "odd-items", "A\0A:1,B:2,,A:3,:X,C:,D:4:extra,E".encode())
seed("product_list", "empty", b"\0")

# Update file list answers.
seed("update_file_list", "list", "https://www.nuvzone.example/nuv/NuvClient,"
     "https://www.nuvzone.example/nuv/NuvUpdate,,https://www.nuvzone.example/nuv/client.ovpn")
seed("update_file_list", "bad-names", "http://h/a/..,http://h/x,http://h/x.tmp,http://h/,.")
seed("update_file_list", "korean", "http://h/누브존.txt,http://h/d/devcon64")

# Code page 949: field size, then bytes.
seed("cp949", "korean", b"\x20" + "누브존 아이피 '변경' \\ 완료".encode("cp949"))
seed("cp949", "invalid", b"\x07" + b"\x81\x41\xff\xfe\x80\x5c\xc9\xa1\x81")
seed("cp949", "utf16", b"\x0b" + "it's a \\ 테스트 \U0001F600".encode("utf-16-le") + b"\x00\xd8")

# Tunnel service frames: steering byte (the piece size minus one), then the stream of frames.
def tunnel_string(text):
    raw = text.encode("utf-8") if isinstance(text, str) else text
    return struct.pack(">H", len(raw)) + raw


def tunnel_frame(kind, fields=b""):
    body = bytes([1, kind]) + fields
    return struct.pack(">I", len(body)) + body


openvpn_up = tunnel_frame(0x10, b"".join(tunnel_string(t) for t in
                                         ("10.0.0.1", "131072", "김철수", "pa ss\"\\w")))
tunnel_streams = {
    "requests": (0xff, openvpn_up + tunnel_frame(0x21) + tunnel_frame(0x22) + tunnel_frame(0x20)),
    "ppp": (0x03, tunnel_frame(0x11, tunnel_string("vpn.example") + tunnel_string("kim") +
                               tunnel_string("")) +
            tunnel_frame(0x12, tunnel_string("1.2.3.4") + tunnel_string("kim") +
                         tunnel_string("pw") + b"\x01")),
    "events": (0x10, tunnel_frame(0x80, b"\x10" + struct.pack(">I", 6) + tunnel_string("busy")) +
               tunnel_frame(0x81, struct.pack(">I", 5)) +
               tunnel_frame(0x82, struct.pack(">II", 8192, 691)) +
               tunnel_frame(0x83, tunnel_string("10.8.0.6")) +
               tunnel_frame(0x84, struct.pack(">I", 0) + tunnel_string("ended")) +
               tunnel_frame(0x85, bytes([2, 2, 1]) + tunnel_string("10.8.0.6") +
                            struct.pack(">QQ", 1, 2))),
    "bad-fields": (0x00, tunnel_frame(0x10, b"".join(tunnel_string(t) for t in
                                                     ("a b", "1k", "u\n", "p"))) +
                   tunnel_frame(0x20, tunnel_string("/tmp/x.ovpn")) +
                   tunnel_frame(0x10, tunnel_string("1.2.3.4") + b"\x00\x05\xff\xfe")),
    "zero-length": (0x07, tunnel_frame(0x21) + struct.pack(">I", 0)),
    "too-large": (0x07, struct.pack(">I", 16 << 20) + b"x" * 32),
}
for name, (steer, stream) in tunnel_streams.items():
    seed("tunnel_frames", name, bytes([steer]) + stream)

# Answers of strongSwan's control socket: the message's elements (1 section start, 2 end,
# 3 key and value, 4 list start, 5 item, 6 list end; one-byte names, two-byte values).
def vici_name(text):
    return bytes([len(text)]) + text.encode()


def vici_value(text):
    return struct.pack(">H", len(text)) + text.encode()


seed("vici_message", "success", b"\x03" + vici_name("success") + vici_value("yes"))
seed("vici_message", "failure", b"\x03" + vici_name("success") + vici_value("no") +
     b"\x03" + vici_name("errmsg") + vici_value("establishing CHILD_SA 'x' failed"))
seed("vici_message", "nested", b"\x01" + vici_name("conn") + b"\x04" + vici_name("remote_addrs") +
     b"\x05" + vici_value("198.51.100.7") + b"\x06\x02" + b"\x04" + vici_name("l") +
     b"\x05" + vici_value("a") + b"\x06")

"""The session protocol as the server speaks it: frames, records and the failure datagram.

A frame is three little-endian 32-bit words (total length, type, argument) and a body. Texts
are code page 949, zero-terminated in fixed fields or length-counted. Everything a client
sends is checked against its exact layout, so a client that builds a message wrongly is
caught here instead of being understood by luck.
"""

import re
import socket
import struct

HEADER = struct.Struct("<III")
MAX_FRAME = 491532  # 12 header bytes and the receiver's 491520-byte body area

# Client to server.
LOGIN_REQUEST = 1
LIST_REQUEST = 2
CHANGE_IP_REQUEST = 3
REPORTED_LIST_REQUEST = 24
BAD_IP_REPORT = 26
MEMO_LIST_REQUEST = 27
MEMO_SAVE = 29

# Server to client.
LOGIN_ACCEPTED = 7
LOGIN_REJECTED = 8
EXPIRY = 9
IP_LIST = 10
IP_LIST_UPDATE = 11
CHANGE_IP_DONE = 12
CHANGE_IP_FAILED = 13
ADDRESS_IN_USE = 14
IP_TAKEN = 15
IP_FREED = 16
PC_ATTACHED = 17
PC_DETACHED = 18
IP_ADDED = 19
SERVER_FULL = 20
NO_DYNAMIC_PRODUCT = 21
SERVER_CLOSED = 22
DUPLICATE_LOGIN = 23
REPORTED_LIST = 25
MEMO_LIST = 28
DYNAMIC_LIST_REPLACE = 31

LOGIN_BODY = 812
REPORT_BODY = 8200
MEMO_ENTRY = 260
FIXED_ENTRY = 272
DYNAMIC_ENTRY = 68
DATAGRAM_SIZE = 380

# What every client message must look like: (argument, body size).
CLIENT_LAYOUT = {
    LOGIN_REQUEST: (1, LOGIN_BODY),
    LIST_REQUEST: (0, 0),
    CHANGE_IP_REQUEST: (1, 4),
    REPORTED_LIST_REQUEST: (0, 0),
    BAD_IP_REPORT: (1, REPORT_BODY),
    MEMO_LIST_REQUEST: (0, 0),
    MEMO_SAVE: (1, MEMO_ENTRY),
}

NAMES = {
    LOGIN_REQUEST: "LoginRequest", LIST_REQUEST: "ListRequest",
    CHANGE_IP_REQUEST: "ChangeIpRequest", REPORTED_LIST_REQUEST: "ReportedListRequest",
    BAD_IP_REPORT: "BadIpReport", MEMO_LIST_REQUEST: "MemoListRequest", MEMO_SAVE: "MemoSave",
    LOGIN_ACCEPTED: "LoginAccepted", LOGIN_REJECTED: "LoginRejected", EXPIRY: "Expiry",
    IP_LIST: "IpListMessage", IP_LIST_UPDATE: "IpListUpdate", CHANGE_IP_DONE: "ChangeIpDone",
    CHANGE_IP_FAILED: "ChangeIpFailed", ADDRESS_IN_USE: "AddressInUse", IP_TAKEN: "IpTaken",
    IP_FREED: "IpFreed", PC_ATTACHED: "PcAttached", PC_DETACHED: "PcDetached",
    IP_ADDED: "IpAdded", SERVER_FULL: "ServerFull", NO_DYNAMIC_PRODUCT: "NoDynamicProduct",
    SERVER_CLOSED: "ServerClosed", DUPLICATE_LOGIN: "DuplicateLogin",
    REPORTED_LIST: "ReportedList", MEMO_LIST: "MemoList",
    DYNAMIC_LIST_REPLACE: "DynamicListReplace",
}


class ProtocolError(Exception):
    """A client message that breaks the protocol's layout."""


# ---- texts and addresses ----------------------------------------------------------------

def ip_bytes(dotted):
    return socket.inet_aton(dotted)


def ip_text(raw):
    return socket.inet_ntoa(raw)


def fixed_text(text, size):
    """`text` in code page 949 in a zero-padded field of `size` bytes (one kept for the
    terminator); a longer text is cut at a character boundary."""
    raw = text.encode("cp949", "replace")
    while len(raw) > size - 1:
        text = text[:-1]
        raw = text.encode("cp949", "replace")
    return raw.ljust(size, b"\0")


def read_fixed_text(field, what):
    """The text of a fixed field. It must be terminated inside the field and zero after."""
    end = field.find(b"\0")
    if end < 0:
        raise ProtocolError("%s fills its %d-byte field without a terminator" % (what, len(field)))
    if field[end:].strip(b"\0"):
        raise ProtocolError("%s has bytes after its terminator" % what)
    try:
        return field[:end].decode("cp949")
    except UnicodeDecodeError:
        raise ProtocolError("%s is not code page 949" % what) from None


def counted_text(text):
    raw = text.encode("cp949", "replace")[:255]
    return struct.pack("<I", len(raw)) + raw


# ---- frames -----------------------------------------------------------------------------

def frame(kind, arg=0, body=b""):
    return HEADER.pack(HEADER.size + len(body), kind, arg) + body


def read_exact(sock, n):
    data = bytearray()
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise EOFError("peer closed after %d of %d bytes" % (len(data), n))
        data += chunk
    return bytes(data)


def read_frame(sock):
    """(type, arg, body) of the next client frame; EOFError when the client closed."""
    (length,) = struct.unpack("<I", read_exact(sock, 4))
    if length < HEADER.size or length > MAX_FRAME:
        raise ProtocolError("frame length %d outside 12..%d" % (length, MAX_FRAME))
    rest = read_exact(sock, length - 4)
    kind, arg = struct.unpack("<II", rest[:8])
    body = rest[8:]
    layout = CLIENT_LAYOUT.get(kind)
    if layout is None:
        raise ProtocolError("type %d is no client message" % kind)
    want_arg, want_size = layout
    if arg != want_arg or len(body) != want_size:
        raise ProtocolError("%s with argument %d and %d body bytes; expected %d and %d"
                            % (NAMES[kind], arg, len(body), want_arg, want_size))
    return kind, arg, body


# ---- client records ---------------------------------------------------------------------

def parse_login(body):
    parent = read_fixed_text(body[0:256], "the parent ID")
    user = read_fixed_text(body[256:512], "the user ID")
    address = ip_text(body[512:516])
    name = read_fixed_text(body[516:772], "the computer name")
    tunneled, dynamic = struct.unpack("<II", body[772:780])
    product = read_fixed_text(body[780:812], "the product code")
    if tunneled not in (0, 1) or dynamic not in (0, 1):
        raise ProtocolError("login flags %d and %d are not 0 or 1" % (tunneled, dynamic))
    if not dynamic and product:
        raise ProtocolError("a fixed-IP login carries the product code %r" % product)
    if not name:
        raise ProtocolError("the computer name is empty (the tunnel address belongs there)")
    return {"parent": parent, "user": user, "address": address, "name": name,
            "tunneled": tunneled, "dynamic": dynamic, "product": product}


def parse_change(body):
    return ip_text(body)


def unescape(text):
    """A memo or report reason as typed: the client writes ' and \\ with a backslash."""
    return re.sub(r"\\(['\\])", r"\1", text)


def parse_report(body):
    (category,) = struct.unpack("<i", body[0:4])
    if category not in (0, 1, 2, 3):
        raise ProtocolError("report category %d outside 0..3" % category)
    return {"category": category, "address": ip_text(body[4:8]),
            "reason": unescape(read_fixed_text(body[8:], "the report reason"))}


def parse_memo(body):
    (slot,) = struct.unpack("<i", body[0:4])
    return {"slot": slot, "memo": unescape(read_fixed_text(body[4:], "the memo"))}


def parse_datagram(data):
    if len(data) != DATAGRAM_SIZE:
        raise ProtocolError("failure datagram of %d bytes; expected %d" % (len(data),
                                                                           DATAGRAM_SIZE))
    (code,) = struct.unpack("<i", data[0:4])
    product = read_fixed_text(data[4:24], "the product word")
    if product != "NUV":
        raise ProtocolError("the product word is %r" % product)
    return {"code": code, "user": read_fixed_text(data[24:124], "the user ID"),
            "text": read_fixed_text(data[124:380], "the failure text")}


# ---- server messages --------------------------------------------------------------------

def fixed_entry(ip, slot, state, days, pc):
    return ip_bytes(ip) + struct.pack("<iIi", slot, state, days) + fixed_text(pc, 256)


def dynamic_entry(ip, fields=(b"", b"", b"", b"")):
    return b"".join(f.ljust(16, b"\0")[:16] for f in fields) + ip_bytes(ip)


def list_frame(kind, entries):
    return frame(kind, len(entries), b"".join(entries))


def expiry_frame(seconds):
    return frame(EXPIRY, 0, struct.pack("<q", seconds))


def address_frame(kind, ip):
    return frame(kind, 0, ip_bytes(ip))


def address_and_name_frame(kind, ip, name):
    return frame(kind, 0, ip_bytes(ip) + counted_text(name))


def addresses_and_name_frame(kind, ips, name):
    return frame(kind, len(ips), b"".join(ip_bytes(ip) for ip in ips) + counted_text(name))


def addresses_frame(kind, ips):
    return frame(kind, len(ips), b"".join(ip_bytes(ip) for ip in ips))


def memo_entry(slot, memo):
    return struct.pack("<i", slot) + fixed_text(memo, 256)

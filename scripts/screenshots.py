#!/usr/bin/env python3
"""Screenshots of the login window and the main window of the real NuvClient, for the docs.

Runs the program twice under its own Xvfb display with a Korean font, against the web and
session stand-ins of the tests and the OpenVPN stand-in installed as nuv_openvpn:
  1. no arguments: the login window with the notice pane filled; captured;
     then the pointer rests on the line-check button: its hover picture and its tip;
  2. "boot" after a saved login: the automatic login, the tunnel and the first IP change; the
     main window with its fixed-IP list and the address the echo saw is captured; then the memo button opens the memo pane
     with the stand-in's memos (captured together with the window), and the report button
     opens the bad-IP report window, which gets a category and a reason and is captured; then
     the pointer on IP변경 (its picture
     brightened) and, after a click that the session stand-in leaves unanswered, IP변경
     greyed while the switch is under way;
  3. the dynamic-IP product: the login window opens with the saved login, Enter logs in, and
     the main window with its dynamic list and the controls of that product is captured; then
     the same window at its smallest size and 200 px taller.
After step 2 the main window's "옵션" button opens the options window, which is captured too;
the client's PATH then holds stand-ins of a desktop's system tools (NetworkManager's editor,
gufw, a terminal, systemctl), so their buttons are enabled as on such a desktop.
The pictures go to docs/screenshots/ (login-window.png, main-window.png,
main-window-dynamic.png, main-window-min.png, main-window-taller.png, button-tooltip.png,
button-hover.png, button-disabled.png, options-window.png, main-window-memo.png,
report-window.png).

Usage: scripts/screenshots.py BUILD_FOLDER      (a folder where NuvClient was built)
Needs xvfb, x11-apps (xwd), x11-utils (xwininfo), xdotool, openssl, fonts-nanum; installs what
is missing.
"""

import json
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
STANDINS = os.path.join(ROOT, "tests", "standins")
OUT = os.path.join(ROOT, "docs", "screenshots")
IMAGES = os.path.join(ROOT, "src", "resources", "images")
LINE_CHECK_PICTURE = 191  # "인터넷 회선 점검" of the login window
SWITCH_PICTURE = 199      # "IP변경" of the main window
OPTIONS_PICTURE = 204     # "옵션" of the main window
MEMO_PICTURE = 233        # "IP별 메모" of the main window
REPORT_PICTURE = 237      # "불량IP신고" of the main window
# The report window is the program's own layout: "게임 접속불가" and the reason box, in pixels
# from the top left of its inside.
REPORT_CATEGORY = (290, 49)
REPORT_REASON_BOX = (200, 250)
MEMO_PANE_OVERHANG = 130  # the memo pane reaches this far past the main window's right edge
MEMOS = [(1, "사무실 메인 PC 전용"), (2, "쇼핑몰 관리 - 오전만"), (12, "게임 서버 접속용"),
         (123, "예비 IP")]
REPORT_REASON = "게임 서버 접속이 자주 끊깁니다."
FIXED_CHECKED = ("203.0.113.10", "203.0.113.11", "203.0.113.14")
CONTENTS = "/service/vodo/vodo_cs_contents.php"
ID, PASSWORD = "nuvtester", "pw-1234"
DYNAMIC_PRODUCTS = "유동IP 스탠다드:D100,유동IP 프리미엄:D200"
DYNAMIC_FIRST = "198.51.100.20"  # the last used address, so the first switch goes there
MAIN_WIDTH, MAIN_MIN_HEIGHT = 363, 450  # the main window's fixed width and smallest height


def ensure_tools():
    needed = {"Xvfb": "xvfb", "xwd": "x11-apps", "xwininfo": "x11-utils", "openssl": "openssl",
              "fc-list": "fontconfig", "xdotool": "xdotool", "trayer": "trayer"}
    missing = sorted({pkg for tool, pkg in needed.items() if shutil.which(tool) is None})
    if not os.path.isdir("/usr/share/fonts/truetype/nanum"):
        missing.append("fonts-nanum")
    if missing:
        subprocess.run(["apt-get", "install", "-y", "--no-install-recommends", *missing],
                       check=True, env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("project(") and "VERSION" in line:
                return line.split("VERSION")[1].split()[0]
    return ""


def vault_bytes(password, phrase="KZQ"):
    """The saved-password file as the client writes it: RC2-CBC of the length-prefixed
    UTF-16LE text with the MD5 of the UTF-16LE key phrase, zero IV."""
    text = password.encode("utf-16-le")
    plain = b"\xff\xfe\xff" + bytes([len(password)]) + text
    key = subprocess.run(["openssl", "md5", "-binary"], input=phrase.encode("utf-16-le"),
                         capture_output=True, check=True).stdout.hex()
    return subprocess.run(["openssl", "enc", "-rc2-cbc", "-provider", "legacy", "-provider",
                           "default", "-K", key, "-iv", "0000000000000000"],
                          input=plain, capture_output=True, check=True).stdout


BOARD = """<html><body style="font-size:12px">
<p><b>[공지]</b> 12월 정기 점검 안내 (12/20 02:00~04:00)</p>
<p><b>[공지]</b> 유동IP 신규 상품 출시</p>
<p><b>[안내]</b> OpenVPN 접속 방식 권장 안내</p>
<p><b>[안내]</b> 연말 고객센터 운영 시간</p>
</body></html>"""

FAQ = """<html><body style="font-size:12px">
<p><b>Q.</b> 연결이 안될 때는 어떻게 하나요?</p>
<p><b>Q.</b> IP 자동변경은 어떻게 설정하나요?</p>
<p><b>Q.</b> 비밀번호를 잊어버렸어요.</p>
</body></html>"""


def web_rules(version):
    creds = "vodo_id=%s&vodo_password=%s" % (ID, PASSWORD)
    rule = lambda body, answer: {"path": CONTENTS, "body": body, "answer": answer}
    return {"rules": [
        rule("content=current_version", version),
        rule("content=dynamic_product_list", DYNAMIC_PRODUCTS),
        rule(creds + "&content=available_chk", "OK"),
        rule("vodo_id=%s&content=get_parent_id" % ID, "P77"),
        rule(creds + "&content=goodserver", "127.0.0.1"),
        rule(creds + "&dynamic=D100&content=available_chk", "dynamicOK"),
        rule(creds + "&dynamic=D100&content=goodserver", "127.0.0.1"),
        {"path": "/service/vodo/get_qos.php", "answer": "0"},
        # The address echo that deploy.ini's IpEchoUrl names: the Internet sees the switch.
        {"path": "/ip", "answer": "203.0.113.10\n"},
        {"path": "/latestBoard.php?board_id=notice&cs=y", "answer": BOARD,
         "headers": [["Content-Type", "text/html; charset=utf-8"]]},
        {"path": "/latestBoard.php?board_id=faq&cs=y", "answer": FAQ,
         "headers": [["Content-Type", "text/html; charset=utf-8"]]},
    ]}


def session_script():
    # Each address of a fixed account has its slot number, shown as "@<slot>" in the ID column.
    entry = lambda ip, slot, state, days, pc="": {"ip": ip, "slot": slot, "state": state,
                                                  "days": days, "pc": pc}
    steps = [
        {"expect": "login", "parent_id": "P77", "user_id": "NUV@" + ID, "address": "10.8.0.6",
         "name": socket.gethostname(), "tunneled": 0, "dynamic": 0},
        {"send": {"type": 7}},
        {"expect": "list"},
        {"send": {"type": 9, "expiry": int(time.time()) + 29 * 86400}},
        {"send": {"type": 10, "fixed": [
            entry("203.0.113.10", 1, 1, 29), entry("203.0.113.11", 2, 1, 29),
            entry("203.0.113.12", 12, 2, 29, "OFFICE-PC"), entry("203.0.113.13", 45, 0, 0),
            entry("203.0.113.14", 123, 1, 12)]}},
        {"expect": "change", "address": "203.0.113.10"},
        {"send": {"type": 12, "address": "203.0.113.10"}},
        {"expect": "reported"},
        {"send": {"type": 25, "addresses": ["203.0.113.13"]}},
        {"expect": "memo_list"},
        {"send": {"type": 28, "memos": [{"slot": slot, "memo": memo} for slot, memo in MEMOS]}},
    ]
    # As many addresses as the list shows whole at the window's smallest size.
    dynamic_ips = ["198.51.100.%d" % n for n in (20, 21, 35, 47, 52, 68)]
    dynamic = [
        {"expect": "login", "parent_id": "P77", "user_id": "NUV@" + ID, "address": "10.8.0.6",
         "name": socket.gethostname(), "tunneled": 0, "dynamic": 1, "product": "D100"},
        {"send": {"type": 7}},
        {"expect": "list"},
        {"send": {"type": 9, "expiry": int(time.time()) + 12 * 86400}},
        {"send": {"type": 10, "dynamic": [{"ip": ip} for ip in dynamic_ips]}},
        {"expect": "change", "address": DYNAMIC_FIRST},
        {"send": {"type": 12, "address": DYNAMIC_FIRST}},
        {"expect": "reported"},
    ]
    return {"connections": {"1": steps, "2": dynamic}, "default": []}


def start_json_process(args):
    """Starts a stand-in, returns it with its first JSON line; later lines are kept in
    `process.lines` for a report when something goes wrong."""
    # Standard input stays open: the session stand-in ends when it closes.
    process = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    first = json.loads(process.stdout.readline())
    process.lines = []
    threading.Thread(target=lambda: process.lines.extend(process.stdout), daemon=True).start()
    return process, first


def start_xvfb():
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24",
                             "-nolisten", "tcp", "-noreset", "-wr"], stdout=subprocess.PIPE, text=True)
    display = xvfb.stdout.readline().strip()
    if not display:
        raise RuntimeError("Xvfb did not start")
    return xvfb, ":" + display


def find_window(display, title_part, timeout=30):
    """Id of the largest top-level window whose name contains `title_part`."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        tree = subprocess.run(["xwininfo", "-root", "-children", "-display", display],
                              capture_output=True, text=True).stdout
        best = None
        for line in tree.splitlines():
            line = line.strip()
            if not line.startswith("0x") or title_part not in line:
                continue
            wid = line.split()[0]
            info = subprocess.run(["xwininfo", "-id", wid, "-display", display],
                                  capture_output=True, text=True).stdout
            if "IsViewable" not in info:
                continue
            size = {k.strip(): v.strip() for k, v in
                    (l.split(":", 1) for l in info.splitlines() if ":" in l)}
            area = int(size.get("Width", 0)) * int(size.get("Height", 0))
            if best is None or area > best[1]:
                best = (wid, area)
        if best:
            return best[0]
        time.sleep(0.3)
    raise RuntimeError("no window named like %r appeared" % title_part)


def xwd_pixels(xwd):
    """An X window dump (ZPixmap, 24-bit depth, 24 or 32 bits a pixel) as (width, height,
    rows of RGB bytes)."""
    header = struct.unpack(">25I", xwd[:100])
    header_size, width, height = header[0], header[4], header[5]
    byte_order, bits_per_pixel, bytes_per_line = header[7], header[11], header[12]
    ncolors = header[19]
    if bits_per_pixel not in (24, 32):
        raise RuntimeError("unexpected %d bits a pixel" % bits_per_pixel)
    step = bits_per_pixel // 8
    data = xwd[header_size + ncolors * 12:]
    rows = []
    for y in range(height):
        line = data[y * bytes_per_line:y * bytes_per_line + width * step]
        row = bytearray()
        for x in range(width):
            px = line[x * step:x * step + step]
            b, g, r = (px[0], px[1], px[2]) if byte_order == 0 else (px[-1], px[-2], px[-3])
            row += bytes((r, g, b))
        rows.append(bytes(row))
    return width, height, rows


def write_png(rows, path):
    width, height = len(rows[0]) // 3, len(rows)
    chunk = lambda kind, body: (struct.pack(">I", len(body)) + kind + body +
                                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    raw = b"".join(b"\0" + row for row in rows)
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2,
                                                             0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(png)
    print("wrote", os.path.relpath(path, ROOT))


def dump(display, wid=None):
    """A window's pixels, or the whole screen's without `wid`."""
    which = ["-id", wid] if wid else ["-root"]
    return xwd_pixels(subprocess.run(["xwd", *which, "-silent", "-display", display],
                                     capture_output=True, check=True).stdout)


def capture(display, title_part, path, height=None):
    """Captures the window; with `height`, after giving it that client height first."""
    wid = find_window(display, title_part)
    if height is not None:
        # Without a window manager the window takes exactly this size, with no frame; moved to
        # the screen's top first so that no part of it lies below the screen.
        env = dict(os.environ, DISPLAY=display)
        subprocess.run(["xdotool", "windowmove", "--sync", wid, "0", "0"], env=env, check=True)
        subprocess.run(["xdotool", "windowsize", "--sync", wid, str(MAIN_WIDTH), str(height)],
                       env=env, check=True)
    time.sleep(2.5)  # the panes load and the list fills
    write_png(dump(display, wid)[2], path)
    return wid


def capture_beside(display, wid, overhang, path):
    """The window and what stands up to `overhang` pixels right of it, from the screen."""
    x, y = window_origin(display, wid)
    width, height, _ = dump(display, wid)
    rows = dump(display)[2]
    write_png([row[x * 3:(x + width + overhang) * 3] for row in rows[y:y + height]], path)


def click_button(display, wid, picture):
    """Clicks the image button drawn from `picture`, then moves the pointer away."""
    left, top, width, height = find_button(dump(display, wid)[2], picture)
    x, y = window_origin(display, wid)
    xdotool(display, "mousemove", str(x + left + width // 2), str(y + top + height // 2),
            "click", "1", "mousemove", "0", "0")


def click_at(display, wid, point):
    xdotool(display, "mousemove", "--window", wid, str(point[0]), str(point[1]), "click", "1")


def wait_for_check(session, what, timeout=15):
    """Waits until the session stand-in checked a frame of the client's; false if none came."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        for line in list(session.lines):
            event = json.loads(line)
            if event.get("event") == "check" and event.get("what") == what:
                return event["ok"]
        time.sleep(0.2)
    return False


def window_origin(display, wid):
    info = subprocess.run(["xwininfo", "-id", wid, "-display", display], capture_output=True,
                          text=True, check=True).stdout
    fields = {k.strip(): v.strip() for k, v in
              (l.split(":", 1) for l in info.splitlines() if ":" in l)}
    return int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"])


def png_rgba(path):
    """The pixels of one of the project's button pictures (8-bit RGBA, not interlaced), as
    rows of RGBA bytes."""
    with open(path, "rb") as f:
        data = f.read()
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if (depth, colour) != (8, 6):
                raise RuntimeError("%s is not 8-bit RGBA" % path)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw, rows, stride, previous = zlib.decompress(idat), [], width * 4, bytes(width * 4)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - 4] if i >= 4 else 0
            up, up_left = previous[i], previous[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - up_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - up_left)
                pred = left if pa <= pb and pa <= pc else up if pb <= pc else up_left
                line[i] = (line[i] + pred) & 0xFF
        rows.append(bytes(line))
        previous = line
    return width, height, rows


def find_button(rows, picture):
    """Where the button drawn from `picture` (an id under src/resources/images) sits in a
    window dump, in its normal look: the picture's middle row, corners left out, is searched
    for in the dump's rows."""
    width, height, picture_rows = png_rgba(os.path.join(IMAGES, "%d.png" % picture))
    middle = picture_rows[height // 2]
    needle = b"".join(middle[x * 4:x * 4 + 3] for x in range(4, width - 4))
    for y, row in enumerate(rows):
        at = row.find(needle)
        while at >= 0 and at % 3:
            at = row.find(needle, at + 1)
        if at >= 0:
            return at // 3 - 4, y - height // 2, width, height
    raise RuntimeError("button picture %d is not in the window" % picture)


def xdotool(display, *arguments):
    subprocess.run(["xdotool", *arguments], env=dict(os.environ, DISPLAY=display), check=True)


def windows_above(display, wid):
    """Id and screen rectangle of each shown top-level window stacked above `wid` (tips,
    message boxes), lowest first."""
    tree = subprocess.run(["xwininfo", "-root", "-children", "-display", display],
                          capture_output=True, text=True, check=True).stdout
    above = []
    for line in tree.splitlines():
        line = line.strip()
        if not line.startswith("0x"):
            continue
        if line.split()[0] == wid:
            break
        size = re.search(r"(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)$", line)
        info = subprocess.run(["xwininfo", "-id", line.split()[0], "-display", display],
                              capture_output=True, text=True).stdout
        if size and "IsViewable" in info:
            width, height, x, y = map(int, size.groups())
            above.append((line.split()[0], x, y, width, height))
    return list(reversed(above))


def capture_around(display, wid, top, bottom, path):
    """The window from `top` to `bottom` in its own coordinates, over its whole width, with
    the windows above it (a tip is a window of its own) laid over it as the screen shows
    them. Each window is dumped by itself: Xvfb's screen dump leaves some of them black."""
    rows = [bytearray(row) for row in dump(display, wid)[2]]
    origin_x, origin_y = window_origin(display, wid)
    for other, x, y, width, height in windows_above(display, wid):
        other_rows = dump(display, other)[2]
        for dy in range(height):
            row_y = y - origin_y + dy
            if not 0 <= row_y < len(rows):
                continue
            first = max(0, x - origin_x)
            last = min(len(rows[row_y]) // 3, x - origin_x + width)
            if first < last:
                skip = first - (x - origin_x)
                piece = other_rows[dy][skip * 3:(skip + last - first) * 3]
                rows[row_y][first * 3:last * 3] = piece
    write_png([bytes(row) for row in rows[max(0, top):bottom]], path)


def log_text(home):
    folder = os.path.join(home, "log")
    names = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
    return "".join(open(os.path.join(folder, n), "rb").read().decode("cp949", "replace")
                   for n in names)


def system_tool_standins(work):
    """A folder of stand-ins for a desktop's system tools, for the client's PATH."""
    folder = os.path.join(work, "desktop-bin")
    os.makedirs(folder)
    for name in ("nm-connection-editor", "gufw", "x-terminal-emulator", "systemctl"):
        path = os.path.join(folder, name)
        with open(path, "w") as f:
            f.write("#!/bin/sh\nexit 0\n")
        os.chmod(path, 0o755)
    return folder


def run_client(binary, home, display, arguments, path_first=None):
    env = dict(os.environ, NUV_HOME=home, DISPLAY=display, QT_QPA_PLATFORM="xcb",
               XDG_CONFIG_HOME=os.path.join(home, "config"), LANG="ko_KR.UTF-8")
    if path_first:
        env["PATH"] = path_first + os.pathsep + env.get("PATH", "")
    env.pop("WAYLAND_DISPLAY", None)
    wrapper = os.environ.get("NUV_SHOTS_WRAPPER", "").split()
    return subprocess.Popen([*wrapper, binary, *arguments], env=env)


def wait_for_log(process, home, text, earlier):
    """Waits until the log holds `text` more often than the `earlier` times it did."""
    deadline = time.time() + 60
    while time.time() < deadline:
        if log_text(home).count(text) > earlier:
            return
        time.sleep(0.3)
    process.send_signal(signal.SIGTERM)
    raise RuntimeError("the client never logged %r; its log:\n%s" % (text, log_text(home)))


def stop(process):
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(20)
    except subprocess.TimeoutExpired:
        process.kill()


def write_settings(home, entries):
    """The settings file with start at logon on, reconnection after 30 s, the hot key Alt+P,
    and `entries` as its [Entry] section."""
    with open(os.path.join(home, "NUVClientSetup.ini"), "wb") as f:
        f.write(("[Option]\r\nRedialCount=3\r\nRedialSeconds=30\r\nRedialOnLinkFailure=1\r\n"
                 "BootStart=1\r\nUseHotKey=1\r\nHotKey=80\r\n" + entries).encode("cp949"))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    binary = os.path.join(os.path.abspath(sys.argv[1]), "src", "NuvClient")
    if not os.path.exists(binary):
        sys.exit("no NuvClient in %s" % sys.argv[1])
    ensure_tools()
    os.makedirs(OUT, exist_ok=True)
    work = tempfile.mkdtemp(prefix="nuv-shots-")
    home = os.path.join(work, "home")
    os.makedirs(home)
    children = []
    try:
        with open(os.path.join(work, "web.json"), "w", encoding="utf-8") as f:
            json.dump(web_rules(project_version()), f, ensure_ascii=False)
        web, ready = start_json_process(
            [sys.executable, os.path.join(STANDINS, "web_api_server.py"), "--pki",
             os.path.join(work, "pki"), "--script", os.path.join(work, "web.json"), "--record",
             os.path.join(work, "web-requests.jsonl")])
        children.append(web)
        with open(os.path.join(work, "session.json"), "w", encoding="utf-8") as f:
            json.dump(session_script(), f, ensure_ascii=False)
        session, session_ready = start_json_process(
            [sys.executable, os.path.join(STANDINS, "session_server.py"), "--script",
             os.path.join(work, "session.json")])
        children.append(session)

        with open(os.path.join(home, "deploy.ini"), "w", encoding="utf-8") as f:
            f.write("[Deploy]\nWebHost=127.0.0.1:%d\nCaFile=%s\nSessionPort=%d\n"
                    "ReportHost=127.0.0.1\nReportPort=%d\nOpenVpnPort=1194\n"
                    "IpEchoUrl=https://127.0.0.1:%d/ip\n"
                    % (ready["port"], os.path.join(work, "pki", "ca.crt"),
                       session_ready["tcp"], session_ready["udp"], ready["port"]))
        shutil.copy(os.path.join(STANDINS, "fake_openvpn.py"), os.path.join(home, "nuv_openvpn"))
        os.chmod(os.path.join(home, "nuv_openvpn"), 0o755)
        for tool in ("devcon", "devcon64"):
            shutil.copy(os.path.join(os.path.dirname(binary), tool), os.path.join(home, tool))
        for name in ("client.ovpn", "ca.crt", "cl1.crt", "cl1.key"):
            open(os.path.join(home, name), "w").close()
        write_settings(home, "[Entry]\r\nServiceType=1\r\nIsPPTP=2\r\nPharamSave=1\r\nID=%s\r\n"
                       % ID)
        # The rows IP변경 may switch to are checked (4-byte addresses, network order).
        with open(os.path.join(home, "CheckedIP"), "wb") as f:
            f.write(b"".join(socket.inet_aton(a) for a in FIXED_CHECKED))
        with open(os.path.join(home, "Encrypt.dat"), "wb") as f:
            f.write(vault_bytes(PASSWORD))

        xvfb, display = start_xvfb()
        children.append(xvfb)
        # A tray host, as on a usual desktop: without one the main window gains its menu
        # button in place of the tray icon.
        children.append(subprocess.Popen(
            ["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request",
             "--height", "24", "--SetDockType", "false", "--SetPartialStrut", "false"],
            env=dict(os.environ, DISPLAY=display), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL))

        done = "IP변경 완료"
        # The pointer starts in a corner, away from every button.
        xdotool(display, "mousemove", "0", "0")
        client = run_client(binary, home, display, [])
        login = capture(display, "누브존 - 로그인", os.path.join(OUT, "login-window.png"))
        # The pointer rests on the line-check button past the tip's delay: its own hover
        # picture and its tip. Near the button's top the tip falls into the gap between the
        # two rows, hiding no caption.
        left, top, width, height = find_button(dump(display, login)[2], LINE_CHECK_PICTURE)
        x, y = window_origin(display, login)
        xdotool(display, "mousemove", str(x + left + 10), str(y + top + 4))
        time.sleep(3)
        capture_around(display, login, top - 8, dump(display, login)[1],
                       os.path.join(OUT, "button-tooltip.png"))
        xdotool(display, "mousemove", "0", "0")
        stop(client)

        # Fixed IP: the automatic login at logon with the saved login; then the options window.
        client = run_client(binary, home, display, ["boot"], system_tool_standins(work))
        try:
            wait_for_log(client, home, done, log_text(home).count(done))
        except RuntimeError:
            sys.stderr.write("session stand-in:\n" + "".join(session.lines))
            raise
        time.sleep(2)  # the echo's answer, shown beside the current address
        main_window = capture(display, "누브존", os.path.join(OUT, "main-window.png"))

        # The memo pane beside the list, with the stand-in's memos.
        click_button(display, main_window, MEMO_PICTURE)
        if not wait_for_check(session, "memo_list"):
            raise RuntimeError("the memo button sent no memo list request")
        time.sleep(2)
        capture_beside(display, main_window, MEMO_PANE_OVERHANG,
                       os.path.join(OUT, "main-window-memo.png"))

        # The report window, with a category and a reason; Esc closes it unsent.
        click_button(display, main_window, REPORT_PICTURE)
        report = find_window(display, "불량IP신고", timeout=10)
        time.sleep(1)
        click_at(display, report, REPORT_CATEGORY)
        click_at(display, report, REPORT_REASON_BOX)
        xdotool(display, "type", "--delay", "250", REPORT_REASON)
        capture(display, "불량IP신고", os.path.join(OUT, "report-window.png"))
        xdotool(display, "key", "Escape")
        time.sleep(1)

        # The pointer on IP변경: its picture brightened, as it has no hover picture of its
        # own. Then a click asks for the next address; the stand-in leaves the request
        # unanswered, so the button stays greyed while the switch is under way.
        left, top, width, height = find_button(dump(display, main_window)[2], SWITCH_PICTURE)
        x, y = window_origin(display, main_window)
        xdotool(display, "mousemove", str(x + left + width // 2), str(y + top + height // 2))
        time.sleep(0.7)
        capture_around(display, main_window, top - 8, top + height + 8,
                       os.path.join(OUT, "button-hover.png"))
        xdotool(display, "click", "1", "mousemove", "0", "0")
        time.sleep(1)
        capture_around(display, main_window, top - 8, top + height + 8,
                       os.path.join(OUT, "button-disabled.png"))
        click_button(display, main_window, OPTIONS_PICTURE)
        capture(display, "옵션 설정", os.path.join(OUT, "options-window.png"))
        stop(client)

        # Dynamic IP: the login window opens with the saved login and product; Enter logs in.
        write_settings(home, "[Entry]\r\nServiceType=2\r\nIsPPTP=2\r\nPharamSave=1\r\n"
                       "ID=%s\r\nLastUsedIP=%s\r\nDynamicProductList=%s\r\n"
                       "DynamicProductName=유동IP 스탠다드\r\n"
                       % (ID, DYNAMIC_FIRST, DYNAMIC_PRODUCTS))
        earlier = log_text(home).count(done)
        client = run_client(binary, home, display, [])
        login = find_window(display, "누브존 - 로그인")
        time.sleep(1.5)
        subprocess.run(["xdotool", "windowfocus", "--sync", login], env=dict(
            os.environ, DISPLAY=display), check=True)
        subprocess.run(["xdotool", "key", "Return"], env=dict(os.environ, DISPLAY=display),
                       check=True)
        try:
            wait_for_log(client, home, done, earlier)
        except RuntimeError:
            sys.stderr.write("session stand-in:\n" + "".join(session.lines))
            raise
        capture(display, "누브존 - " + ID, os.path.join(OUT, "main-window-dynamic.png"))
        # The same window at its smallest size and 200 px taller: the list takes the height.
        capture(display, "누브존 - " + ID, os.path.join(OUT, "main-window-min.png"),
                MAIN_MIN_HEIGHT)
        capture(display, "누브존 - " + ID, os.path.join(OUT, "main-window-taller.png"),
                MAIN_MIN_HEIGHT + 200)
        stop(client)
    finally:
        for child in reversed(children):
            child.terminate()
            try:
                child.wait(5)
            except subprocess.TimeoutExpired:
                child.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Screenshots of the login window and the main window of the real NuvClient, for the docs.

Runs the program twice under its own Xvfb display with a Korean font, against the web and
session stand-ins of the tests and the OpenVPN stand-in installed as nuv_openvpn:
  1. no arguments: the login window with the notice pane filled; captured;
  2. "boot" after a saved login: the automatic login, the tunnel and the first IP change; the
     main window with its fixed-IP list is captured; then the memo button opens the memo pane
     with the stand-in's memos (captured together with the window), and the report button
     opens the bad-IP report window, which gets a category and a reason and is captured;
  3. the dynamic-IP product: the login window opens with the saved login, Enter logs in, and
     the main window with its dynamic list and the controls of that product is captured.
The pictures go to docs/screenshots/ (login-window.png, main-window.png, main-window-memo.png,
report-window.png, main-window-dynamic.png).

Usage: scripts/screenshots.py BUILD_FOLDER      (a folder where NuvClient was built)
Needs xvfb, x11-apps (xwd), x11-utils (xwininfo), xdotool, openssl, fonts-nanum; installs what
is missing.
"""

import json
import os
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
CONTENTS = "/service/vodo/vodo_cs_contents.php"
ID, PASSWORD = "nuvtester", "pw-1234"
DYNAMIC_PRODUCTS = "유동IP 스탠다드:D100,유동IP 프리미엄:D200"
DYNAMIC_FIRST = "198.51.100.20"  # the last used address, so the first switch goes there
# Where the subscriber clicks, in pixels from the top left of a window's inside. The main
# window's buttons move when its layout changes: a click that misses makes the run fail with a
# message naming the button.
REPORT_BUTTON = (64, 452)
MEMO_BUTTON = (181, 452)
# The report window is the program's own layout: "게임 접속불가" and the reason box.
REPORT_CATEGORY = (290, 49)
REPORT_REASON_BOX = (200, 250)
MEMO_PANE_OVERHANG = 130  # the memo pane reaches this far past the main window's right edge
MEMOS = [(1, "사무실 메인 PC 전용"), (2, "쇼핑몰 관리 - 오전만"), (3, "게임 서버 접속용"),
         (5, "예비 IP")]
REPORT_REASON = "게임 서버 접속이 자주 끊깁니다."


def ensure_tools():
    needed = {"Xvfb": "xvfb", "xwd": "x11-apps", "xwininfo": "x11-utils", "openssl": "openssl",
              "fc-list": "fontconfig", "xdotool": "xdotool"}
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
        {"path": "/latestBoard.php?board_id=notice&cs=y", "answer": BOARD,
         "headers": [["Content-Type", "text/html; charset=utf-8"]]},
        {"path": "/latestBoard.php?board_id=faq&cs=y", "answer": FAQ,
         "headers": [["Content-Type", "text/html; charset=utf-8"]]},
    ]}


def session_script():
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
            entry("203.0.113.12", 3, 2, 29, "OFFICE-PC"), entry("203.0.113.13", 4, 0, 0),
            entry("203.0.113.14", 5, 1, 12)]}},
        {"expect": "change", "address": "203.0.113.10"},
        {"send": {"type": 12, "address": "203.0.113.10"}},
        {"expect": "reported"},
        {"send": {"type": 25, "addresses": ["203.0.113.13"]}},
        {"expect": "memo_list"},
        {"send": {"type": 28, "memos": [{"slot": slot, "memo": memo} for slot, memo in MEMOS]}},
    ]
    dynamic_ips = ["198.51.100.%d" % n for n in (20, 21, 35, 47, 52, 68, 73)]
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
    # A white root window: the memo pane's picture shows the screen around the window.
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24",
                             "-nolisten", "tcp", "-noreset", "-wr"], stdout=subprocess.PIPE,
                            text=True)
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


def xwd_to_png(xwd, path, box=None):
    """Converts an X window dump (ZPixmap, 24-bit depth, 32 bits a pixel) to a PNG file, or
    the part `box` (x, y, width, height) of it."""
    header = struct.unpack(">25I", xwd[:100])
    header_size, width, height = header[0], header[4], header[5]
    byte_order, bits_per_pixel, bytes_per_line = header[7], header[11], header[12]
    ncolors = header[19]
    if bits_per_pixel not in (24, 32):
        raise RuntimeError("unexpected %d bits a pixel" % bits_per_pixel)
    step = bits_per_pixel // 8
    data = xwd[header_size + ncolors * 12:]
    left, top = 0, 0
    if box:
        left, top, width, height = box
    rows = []
    for y in range(top, top + height):
        line = data[y * bytes_per_line + left * step:y * bytes_per_line + (left + width) * step]
        row = bytearray(b"\0")
        for x in range(width):
            px = line[x * step:x * step + step]
            b, g, r = (px[0], px[1], px[2]) if byte_order == 0 else (px[-1], px[-2], px[-3])
            row += bytes((r, g, b))
        rows.append(bytes(row))
    chunk = lambda kind, body: (struct.pack(">I", len(body)) + kind + body +
                                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2,
                                                             0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(png)


def capture(display, title_part, path):
    wid = find_window(display, title_part)
    time.sleep(2.5)  # the panes load and the list fills
    xwd = subprocess.run(["xwd", "-id", wid, "-silent", "-display", display],
                         capture_output=True, check=True).stdout
    xwd_to_png(xwd, path)
    print("wrote", os.path.relpath(path, ROOT))


def window_box(display, wid):
    """(x, y, width, height) of a window on the screen."""
    info = subprocess.run(["xwininfo", "-id", wid, "-display", display], capture_output=True,
                          text=True, check=True).stdout
    values = {k.strip(): v.strip() for k, v in
              (l.split(":", 1) for l in info.splitlines() if ":" in l)}
    return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
            int(values["Width"]), int(values["Height"]))


def capture_beside(display, wid, overhang, path):
    """The window and what stands up to `overhang` pixels right of it, from the screen."""
    x, y, width, height = window_box(display, wid)
    xwd = subprocess.run(["xwd", "-root", "-silent", "-display", display], capture_output=True,
                         check=True).stdout
    xwd_to_png(xwd, path, (x, y, width + overhang, height))
    print("wrote", os.path.relpath(path, ROOT))


def click(display, wid, point):
    env = dict(os.environ, DISPLAY=display)
    subprocess.run(["xdotool", "mousemove", "--window", wid, str(point[0]), str(point[1]),
                    "click", "1"], env=env, check=True)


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


def log_text(home):
    folder = os.path.join(home, "log")
    names = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
    return "".join(open(os.path.join(folder, n), "rb").read().decode("cp949", "replace")
                   for n in names)


def run_client(binary, home, display, arguments):
    env = dict(os.environ, NUV_HOME=home, DISPLAY=display, QT_QPA_PLATFORM="xcb",
               XDG_CONFIG_HOME=os.path.join(home, "config"), LANG="ko_KR.UTF-8")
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
    """The settings file with start at logon on and `entries` as its [Entry] section."""
    with open(os.path.join(home, "NUVClientSetup.ini"), "wb") as f:
        f.write(("[Option]\r\nBootStart=1\r\n" + entries).encode("cp949"))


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
                    % (ready["port"], os.path.join(work, "pki", "ca.crt"),
                       session_ready["tcp"], session_ready["udp"]))
        shutil.copy(os.path.join(STANDINS, "fake_openvpn.py"), os.path.join(home, "nuv_openvpn"))
        os.chmod(os.path.join(home, "nuv_openvpn"), 0o755)
        for tool in ("devcon", "devcon64"):
            shutil.copy(os.path.join(os.path.dirname(binary), tool), os.path.join(home, tool))
        for name in ("client.ovpn", "ca.crt", "cl1.crt", "cl1.key"):
            open(os.path.join(home, name), "w").close()
        write_settings(home, "[Entry]\r\nServiceType=1\r\nIsPPTP=2\r\nPharamSave=1\r\nID=%s\r\n"
                       % ID)
        with open(os.path.join(home, "Encrypt.dat"), "wb") as f:
            f.write(vault_bytes(PASSWORD))

        xvfb, display = start_xvfb()
        children.append(xvfb)

        done = "IP변경 완료"
        client = run_client(binary, home, display, [])
        capture(display, "누브존 - 로그인", os.path.join(OUT, "login-window.png"))
        stop(client)

        # Fixed IP: the automatic login at logon with the saved login.
        client = run_client(binary, home, display, ["boot"])
        try:
            wait_for_log(client, home, done, log_text(home).count(done))
        except RuntimeError:
            sys.stderr.write("session stand-in:\n" + "".join(session.lines))
            raise
        capture(display, "누브존", os.path.join(OUT, "main-window.png"))

        # The memo pane beside the list, with the stand-in's memos.
        main_window = find_window(display, "누브존")
        click(display, main_window, MEMO_BUTTON)
        if not wait_for_check(session, "memo_list"):
            raise RuntimeError("no memo request: is the memo button still at %r?" % (MEMO_BUTTON,))
        time.sleep(2)
        capture_beside(display, main_window, MEMO_PANE_OVERHANG,
                       os.path.join(OUT, "main-window-memo.png"))

        # The report window, with a category and a reason.
        click(display, main_window, REPORT_BUTTON)
        try:
            report = find_window(display, "불량IP신고", timeout=10)
        except RuntimeError:
            raise RuntimeError("no report window: is its button still at %r?" % (REPORT_BUTTON,))
        time.sleep(1)
        click(display, report, REPORT_CATEGORY)
        click(display, report, REPORT_REASON_BOX)
        subprocess.run(["xdotool", "type", "--delay", "250", REPORT_REASON],
                       env=dict(os.environ, DISPLAY=display), check=True)
        capture(display, "불량IP신고", os.path.join(OUT, "report-window.png"))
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

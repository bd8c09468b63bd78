#!/usr/bin/env python3
"""One switch as the Internet sees it: asks the echo service for the PC's address, presses
Alt+P through XTest, and asks again and again until the echo service sees another address.

Runs inside the subscriber PC's namespace, on the client's display. Prints one JSON object:
the address before and after, the moment of the key press and the moment of the first
connection that left with the new address (seconds since the epoch, the clock of the
service's events), and how many connections it took.

Usage: switch_probe.py DISPLAY [--echo HOST:PORT] [--timeout S]
"""

import argparse
import ctypes
import json
import socket
import sys
import time

X11 = ctypes.CDLL("libX11.so.6")
XTST = ctypes.CDLL("libXtst.so.6")
X11.XOpenDisplay.restype = ctypes.c_void_p
X11.XOpenDisplay.argtypes = [ctypes.c_char_p]
X11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
X11.XStringToKeysym.restype = ctypes.c_ulong
X11.XStringToKeysym.argtypes = [ctypes.c_char_p]
X11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
X11.XCloseDisplay.argtypes = [ctypes.c_void_p]
XTST.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]


def echo(host, port):
    with socket.create_connection((host, port), 5) as sock:
        return sock.makefile().readline().strip()


def press_alt_p(display):
    """Presses Alt+P; the time just before the P key went down."""
    alt = X11.XKeysymToKeycode(display, X11.XStringToKeysym(b"Alt_L"))
    key = X11.XKeysymToKeycode(display, X11.XStringToKeysym(b"p"))
    XTST.XTestFakeKeyEvent(display, alt, 1, 0)
    X11.XSync(display, 0)
    pressed = time.time()
    XTST.XTestFakeKeyEvent(display, key, 1, 0)
    X11.XSync(display, 0)
    XTST.XTestFakeKeyEvent(display, key, 0, 0)
    XTST.XTestFakeKeyEvent(display, alt, 0, 0)
    X11.XSync(display, 0)
    return pressed


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("display")
    parser.add_argument("--echo", default="198.51.100.1:7777")
    parser.add_argument("--timeout", type=float, default=10)
    args = parser.parse_args()
    host, port = args.echo.rsplit(":", 1)
    port = int(port)
    display = X11.XOpenDisplay(args.display.encode())
    if not display:
        sys.exit("cannot open display %s" % args.display)
    before = echo(host, port)
    pressed = press_alt_p(display)
    X11.XCloseDisplay(display)
    tries, now = 0, before
    deadline = pressed + args.timeout
    while now == before and time.time() < deadline:
        began = time.time()
        now = echo(host, port)
        tries += 1
    print(json.dumps({"before": before, "after": now, "pressed": pressed,
                      "seen": began if now != before else None, "connections": tries}))


if __name__ == "__main__":
    main()

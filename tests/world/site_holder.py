"""Holds one connection to a site open, as a browser keeps one, and tells how it ended.

Prints "open ADDRESS" once the site has greeted it (ADDRESS: where the site saw it come from),
then "closed" when the site's end closed, or "reset ERRNO" when the connection was reset or
destroyed under it. Runs in the subscriber PC as whoever starts it: the kernel gives the
connection that user's uid, which is what the tunnel service's reset goes by.

Usage: site_holder.py HOST PORT
"""

import errno
import socket
import sys


def main():
    host, port = sys.argv[1], int(sys.argv[2])
    sock = socket.create_connection((host, port), timeout=10)
    greeting = b""
    while not greeting.endswith(b"\n"):
        chunk = sock.recv(64)
        if not chunk:
            print("closed", flush=True)
            return
        greeting += chunk
    print("open", greeting.decode().strip(), flush=True)
    sock.settimeout(None)
    try:
        while sock.recv(4096):
            pass
        print("closed", flush=True)
    except OSError as error:
        print("reset", errno.errorcode.get(error.errno, str(error.errno)), flush=True)


if __name__ == "__main__":
    main()

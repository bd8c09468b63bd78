#!/usr/bin/env python3
"""OpenVPN's client-connect and client-disconnect script: keeps one file per tunnel address.

The file <leases>/<tunnel address> holds the user name and the client's real address on two
lines while that client is connected; the session server reads it to check a session login.
"""

import os
import sys


def main():
    folder = sys.argv[1]
    tunnel_ip = os.environ.get("ifconfig_pool_remote_ip", "")
    if not tunnel_ip or "/" in tunnel_ip:
        return 0
    path = os.path.join(folder, tunnel_ip)
    if os.environ.get("script_type") == "client-connect":
        with open(path + ".new", "w", encoding="utf-8") as f:
            f.write("%s\n%s\n" % (os.environ.get("username", ""),
                                  os.environ.get("trusted_ip", "")))
        os.replace(path + ".new", path)
    else:
        try:
            os.remove(path)
        except FileNotFoundError:
            pass
    return 0


if __name__ == "__main__":
    sys.exit(main())

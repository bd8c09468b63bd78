#!/usr/bin/env python3
"""OpenVPN's user name and password check: the demo accounts decide.

OpenVPN passes a file with the user name and the password on two lines. The user name is the
tunnel's, "NUV@<id>". Exit 0 accepts, anything else refuses.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from service import accounts  # noqa: E402


def main():
    try:
        with open(sys.argv[1], "rb") as f:
            user, password = f.read().decode("utf-8").split("\n")[:2]
    except (OSError, IndexError, ValueError, UnicodeDecodeError):
        return 1
    account = accounts.by_tunnel_user(user)
    return 0 if account is not None and account.password == password else 1


if __name__ == "__main__":
    sys.exit(main())

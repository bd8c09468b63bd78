#!/usr/bin/env python3
"""Fills an install folder for the demo world as a package would, and saves a demo login.

The folder gets the programs of a build (NuvClient, NuvUpdate, devcon, devcon64), the web API's
authority as web-ca.crt and a deploy.ini that names the world's web host, report endpoint and
ports, and the echo service's HTTPS address, where the client asks after each switch which
address it is seen with (its certificate comes from the same authority). The client tunnels
through the world's tunnel service (world.sh up --build), which holds OpenVPN's files itself;
with --subscriber the folder becomes the subscriber's (owner and group, mode 0700), who runs
the client. Without it, for a program that runs OpenVPN itself as root (demo/bare_road.py), the
folder also gets the system's openvpn as nuv_openvpn and OpenVPN's client.ovpn, ca.crt, cl1.crt
and cl1.key from the world's tunnel server. With --login it also holds what a subscriber leaves
after logging in once with "save" ticked and start at logon on: the settings file, the password
vault and every address of the account checked, so that NuvClient started with "boot" logs in
by itself and the hot key (Alt+P) switches through the addresses.

Usage: install_folder.py --state STATE DIR BUILD [--login fixed|dynamic] [--subscriber]
"""

import argparse
import importlib.util
import os
import shutil
import socket
import sys

sys.dont_write_bytecode = True  # run as root: no root-owned caches in the checkout
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)

from service import accounts  # noqa: E402
from subscriber import Subscriber  # noqa: E402

# What the client itself reads; OpenVPN's port, the site addresses and any key are the
# service's alone.
DEPLOY = """[Deploy]
WebHost=www.nuvzone.example
ReportHost=report.nuvzone.example
ReportPort=18000
SessionPort=10010
CaFile=web-ca.crt
IpEchoUrl=https://ip.echo.example/
"""
OWN_OPENVPN_DEPLOY = "OpenVpnPort=80\n"


def vault_bytes(password):
    """The saved-password file, made the way scripts/screenshots.py makes it for its runs."""
    path = os.path.join(ROOT, "scripts", "screenshots.py")
    spec = importlib.util.spec_from_file_location("nuv_screenshots", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module.vault_bytes(password)


def install_programs(home, build, state, own_openvpn=False):
    """The package's files. `own_openvpn`: for a program that runs OpenVPN itself."""
    programs = os.path.join(build, "src")
    for name in ("NuvClient", "NuvUpdate", "devcon", "devcon64"):
        shutil.copy2(os.path.join(programs, name), os.path.join(home, name))
    shutil.copy2(os.path.join(state, "web", "ca.crt"), os.path.join(home, "web-ca.crt"))
    with open(os.path.join(home, "deploy.ini"), "w", encoding="utf-8") as f:
        f.write(DEPLOY + (OWN_OPENVPN_DEPLOY if own_openvpn else ""))
    if own_openvpn:
        install_openvpn(home, state)


def install_openvpn(home, state):
    openvpn = shutil.which("openvpn", path="/usr/sbin:/usr/bin:/sbin:/bin")
    if not openvpn:
        sys.exit("openvpn is not installed")
    shutil.copy2(openvpn, os.path.join(home, "nuv_openvpn"))
    shutil.copy2(os.path.join(ROOT, "tests", "standins", "openvpn", "client.ovpn"),
                 os.path.join(home, "client.ovpn"))
    for name in ("ca.crt", "cl1.crt", "cl1.key"):
        shutil.copy2(os.path.join(state, "openvpn", name), os.path.join(home, name))
    os.chmod(os.path.join(home, "cl1.key"), 0o600)


def save_login(home, which):
    account = accounts.DYNAMIC if which == "dynamic" else accounts.FIXED
    entry = ["ServiceType=%d" % (2 if account.is_dynamic else 1), "IsPPTP=2", "PharamSave=1",
             "ID=" + account.id, "LastUsedIP=", "IsAutoChange=0", "AutoChangeSec=300"]
    if account.is_dynamic:
        products = ",".join("%s:%s" % p for p in accounts.DYNAMIC_PRODUCTS)
        name = next(n for n, code in accounts.DYNAMIC_PRODUCTS if code == account.dynamic_code)
        entry += ["DynamicProductList=" + products, "DynamicProductName=" + name]
    option = ["RedialSeconds=5", "RedialOnLinkFailure=1", "RedialCount=3", "BootStart=1",
              "UseHotKey=1", "HotKey=80"]
    text = "[Option]\r\n%s\r\n[Entry]\r\n%s\r\n" % ("\r\n".join(option), "\r\n".join(entry))
    with open(os.path.join(home, "NUVClientSetup.ini"), "wb") as f:
        f.write(text.encode("cp949"))
    vault = os.path.join(home, "Encrypt.dat")
    with open(vault, "wb") as f:
        f.write(vault_bytes(account.password))
    os.chmod(vault, 0o600)
    with open(os.path.join(home, "CheckedIP"), "wb") as f:
        f.write(b"".join(socket.inet_aton(a.ip) for a in account.addresses if a.usable))
    return account


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--state", default=os.environ.get("NUV_DEMO_STATE", "/run/nuvdemo"),
                        help="the world's state folder (world.sh passes its own)")
    parser.add_argument("--login", choices=("fixed", "dynamic"))
    parser.add_argument("--subscriber", action="store_true",
                        help="hand the folder to the world's subscriber, who runs the client")
    parser.add_argument("home")
    parser.add_argument("build")
    args = parser.parse_args()
    os.makedirs(args.home, exist_ok=True)
    install_programs(args.home, args.build, args.state, own_openvpn=not args.subscriber)
    if args.login:
        save_login(args.home, args.login)
    if args.subscriber:
        Subscriber(args.state).hand_over(args.home)
    print(args.home)


if __name__ == "__main__":
    main()

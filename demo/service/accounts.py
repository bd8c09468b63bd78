"""The demo service's subscribers: one fixed-IP and one dynamic-IP account.

Every part of the service (web API, OpenVPN login check, session server) asks this module, so
one table decides who may log in and which public addresses each account may use.
"""

import dataclasses

PRODUCT_WORD = "NUV"  # the tunnel's and the session's user name is "NUV@<id>"

# The dynamic-IP products the web API offers: name and code, as the login window lists them.
DYNAMIC_PRODUCTS = [("유동IP 스탠다드", "D100")]


@dataclasses.dataclass(frozen=True)
class Address:
    ip: str
    slot: int = 0  # the address's number within a fixed account; 0 for none
    days: int = 30  # days of use left; 0 is the last day
    usable: bool = True  # False: listed as "불가" (expired or blocked)


@dataclasses.dataclass(frozen=True)
class Account:
    id: str
    password: str
    parent: str
    dynamic_code: str  # "" for the fixed-IP product
    addresses: tuple
    bandwidth_mbit: int = 0  # the get_qos answer; 0 is no limit

    @property
    def is_dynamic(self):
        return bool(self.dynamic_code)

    @property
    def tunnel_user(self):
        return "%s@%s" % (PRODUCT_WORD, self.id)

    def address(self, ip):
        return next((a for a in self.addresses if a.ip == ip), None)


FIXED = Account(
    id="nuvdemo",
    password="demo-1234",
    parent="nuvdemo-corp",
    dynamic_code="",
    addresses=(
        Address("203.0.113.10", slot=1, days=30),
        Address("203.0.113.11", slot=2, days=30),
        Address("203.0.113.12", slot=3, days=12),
        Address("203.0.113.13", slot=4, days=0),
        Address("203.0.113.14", slot=5, days=0, usable=False),
    ),
)

DYNAMIC = Account(
    id="nuvdyn",
    password="dyn-5678",
    parent="nuvdyn",
    dynamic_code="D100",
    addresses=tuple(Address("203.0.113.%d" % n) for n in range(64, 72)),
)

ACCOUNTS = {a.id: a for a in (FIXED, DYNAMIC)}

# Every public address of the pool, in the order the world puts them on the tunnel server.
POOL = [a.ip for account in ACCOUNTS.values() for a in account.addresses]


def by_id(login_id):
    return ACCOUNTS.get(login_id)


def by_tunnel_user(user):
    """The account of a tunnel or session user name "NUV@<id>", or None."""
    prefix = PRODUCT_WORD + "@"
    return by_id(user[len(prefix):]) if user.startswith(prefix) else None


def check_password(login_id, password):
    account = by_id(login_id)
    return account is not None and account.password == password

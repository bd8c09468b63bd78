#!/usr/bin/python3
"""Stand-in for strongSwan's `ipsec` command in tests: no IKE daemon runs here.

It keeps what the daemon would hold (loaded secrets, loaded connections, connections that are
up) in a state file, and reads the configuration the way the starter and the stroke plugin do:
the main ipsec.conf and ipsec.secrets named in the environment, following their `include`
lines (absolute or relative to the including file, shell wildcards allowed, a pattern that
matches nothing ignored). Commands:

  rereadsecrets   load the PSK secrets of ipsec.secrets, replacing those loaded before
  update          load the `conn` sections of ipsec.conf, replacing those loaded before
  up NAME         bring NAME up: it comes up only when NAME is loaded and a loaded PSK whose
                  selectors name its right= peer (or %any) equals the server's key; like the
                  real command it exits 0 either way
  status NAME     an established transport SA for NAME, or one still connecting
  down NAME       take NAME down

Environment:
  FAKE_IPSEC_CONF        the main ipsec.conf
  FAKE_IPSEC_SECRETS     the main ipsec.secrets
  FAKE_IPSEC_STATE       JSON file with the daemon's state (made when missing)
  FAKE_IPSEC_RECORD      receives one JSON line per call:
                         {"argv", "secrets": [loaded keys], "conns": {name: {key: value}}}
  FAKE_IPSEC_SERVER_KEY  the key the server accepts (default: any key)
  FAKE_IPSEC_SERVER_KEY_FILE  or a file that holds it (UTF-8, nothing else), so that the key
                         need not be in any process's environment
"""
import fcntl
import glob
import json
import os
import sys


def expand(pattern, including_file):
    if not pattern.startswith("/"):
        pattern = os.path.join(os.path.dirname(including_file), pattern)
    return sorted(glob.glob(pattern))


def read_lines(path, depth=0):
    """The lines of a configuration file with its includes in place."""
    if depth > 10:
        return []
    try:
        with open(path, encoding="utf-8") as f:
            raw = f.read().splitlines()
    except OSError:
        return []
    lines = []
    for line in raw:
        words = line.split()
        if len(words) == 2 and words[0] == "include":
            for name in expand(words[1].strip('"'), path):
                lines += read_lines(name, depth + 1)
        else:
            lines.append(line)
    return lines


def parse_secret(text):
    text = text.strip()
    if text.startswith("0x"):
        return bytes.fromhex(text[2:]).decode("utf-8", "replace")
    if len(text) >= 2 and text[0] == text[-1] and text[0] in "\"'":
        return text[1:-1]
    return text


def load_secrets(path):
    secrets = []
    for line in read_lines(path):
        if line.lstrip().startswith("#") or " : " not in line:
            continue
        selectors, _, rest = line.partition(" : ")
        kind, _, secret = rest.strip().partition(" ")
        if kind == "PSK":
            secrets.append({"ids": selectors.split(), "key": parse_secret(secret)})
    return secrets


def load_conns(path):
    conns = {}
    current = None
    for line in read_lines(path):
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        if not line[0].isspace():
            words = line.split()
            current = words[1] if words[0] == "conn" and len(words) == 2 else None
            if current:
                conns[current] = {}
        elif current and "=" in line:
            key, _, value = line.strip().partition("=")
            conns[current][key.strip()] = value.strip()
    return conns


def main():
    argv = sys.argv[1:]
    state_path = os.environ["FAKE_IPSEC_STATE"]
    with open(state_path, "a+", encoding="utf-8") as state_file:
        # Calls that the client starts side by side see each other's changes whole.
        fcntl.flock(state_file, fcntl.LOCK_EX)
        state_file.seek(0)
        text = state_file.read()
        state = json.loads(text) if text else {"secrets": [], "conns": {}, "up": []}

        command = argv[0] if argv else ""
        name = argv[1] if len(argv) > 1 else ""
        status = 0
        if command == "rereadsecrets":
            state["secrets"] = load_secrets(os.environ["FAKE_IPSEC_SECRETS"])
        elif command == "update":
            state["conns"] = load_conns(os.environ["FAKE_IPSEC_CONF"])
        elif command == "up":
            conn = state["conns"].get(name)
            accepted = os.environ.get("FAKE_IPSEC_SERVER_KEY")
            if os.environ.get("FAKE_IPSEC_SERVER_KEY_FILE"):
                with open(os.environ["FAKE_IPSEC_SERVER_KEY_FILE"], encoding="utf-8") as f:
                    accepted = f.read()
            if conn and name not in state["up"]:
                for secret in state["secrets"]:
                    named = conn.get("right") in secret["ids"] or "%any" in secret["ids"]
                    if named and accepted in (None, secret["key"]):
                        state["up"].append(name)
                        break
            print("initiating Main Mode IKE_SA %s[1] to %s" % (name, (conn or {}).get("right")))
        elif command == "status":
            if name in state["up"]:
                print("Security Associations (1 up, 0 connecting):")
                print("  %s[1]: ESTABLISHED 2 seconds ago, 192.0.2.2...%s" %
                      (name, state["conns"][name].get("right")))
                print("  %s{1}:  INSTALLED, TRANSPORT, reqid 1, ESP SPIs: c1a2b3c4_i c5d6e7f8_o" %
                      name)
            elif name in state["conns"]:
                print("Security Associations (0 up, 1 connecting):")
                print("  %s[1]: CONNECTING, 192.0.2.2[%%any]...%s[%%any]" %
                      (name, state["conns"][name].get("right")))
        elif command == "down":
            if name in state["up"]:
                state["up"].remove(name)
            print("closing CHILD_SA %s{1}" % name)
        else:
            print("fake_ipsec: unknown command %s" % " ".join(argv), file=sys.stderr)
            status = 1

        state_file.seek(0)
        state_file.truncate()
        state_file.write(json.dumps(state))
        record = os.environ.get("FAKE_IPSEC_RECORD")
        if record:
            with open(record, "a", encoding="utf-8") as f:
                f.write(json.dumps({"argv": argv,
                                    "secrets": [s["key"] for s in state["secrets"]],
                                    "conns": state["conns"]}) + "\n")
    sys.exit(status)


if __name__ == "__main__":
    main()

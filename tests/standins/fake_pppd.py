#!/usr/bin/python3
"""Stand-in for pppd in tests: the kernel here has no ppp support.

It takes pppd's argument list, reads the password the way the passwordfd plugin does (the
whole pipe named by "passwordfd N"), records both, and then plays a script of output lines.

Environment:
  FAKE_PPPD_RECORD  file that receives one JSON line per run: {"pid", "argv", "password"}
  FAKE_PPPD_SCRIPT  file with one command per line (default: "hold"):
      say TEXT      print TEXT on standard output
      exit N        end with status N
      hold          wait for SIGTERM, then print "Connection terminated." and end with 5
      ignore-term   from now on SIGTERM is ignored (a pppd that hangs)
"""
import json
import os
import signal
import sys
import time


def read_password(argv):
    for i, word in enumerate(argv):
        if word == "passwordfd" and i + 1 < len(argv):
            fd = int(argv[i + 1])
            chunks = []
            while True:
                chunk = os.read(fd, 4096)
                if not chunk:
                    break
                chunks.append(chunk)
            os.close(fd)
            return b"".join(chunks).decode("utf-8", "replace")
    return None


def main():
    argv = sys.argv[1:]
    password = read_password(argv)
    record = os.environ.get("FAKE_PPPD_RECORD")
    if record:
        with open(record, "a", encoding="utf-8") as f:
            f.write(json.dumps({"pid": os.getpid(), "argv": argv, "password": password}) + "\n")

    terminated = {"flag": False}

    def on_term(signum, frame):
        terminated["flag"] = True

    signal.signal(signal.SIGTERM, on_term)

    script_path = os.environ.get("FAKE_PPPD_SCRIPT")
    commands = ["hold"]
    if script_path:
        with open(script_path, encoding="utf-8") as f:
            commands = [line.rstrip("\n") for line in f if line.strip()]

    for command in commands:
        verb, _, rest = command.partition(" ")
        if verb == "say":
            print(rest, flush=True)
        elif verb == "exit":
            sys.exit(int(rest))
        elif verb == "ignore-term":
            signal.signal(signal.SIGTERM, signal.SIG_IGN)
        elif verb == "hold":
            while not terminated["flag"]:
                time.sleep(0.02)
            print("Connection terminated.", flush=True)
            sys.exit(5)
        else:
            print("fake_pppd: unknown command " + command, file=sys.stderr, flush=True)
            sys.exit(1)
    sys.exit(0)


if __name__ == "__main__":
    main()

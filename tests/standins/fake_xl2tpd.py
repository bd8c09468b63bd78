#!/usr/bin/python3
"""Stand-in for xl2tpd in tests, with the pppd it would start for the call.

It takes xl2tpd's arguments (-D -c CONF -C CONTROL -p PIDFILE), makes the control pipe, says
that it listens, and waits for "c NAME" on the pipe. It then reads the pppd options file that
CONF names (as pppd would), records it, and plays the script of fake_pppd.py, writing pppd's
lines into the log file that the options name. "exit N" is reported the way xl2tpd reports
its pppd ending; "hold" lasts until "d NAME" or SIGTERM; "complain TEXT" prints TEXT on
xl2tpd's own output, where pppd's complaints about its options appear.

Environment: FAKE_PPPD_RECORD (JSON line {"argv", "conf", "options"}), FAKE_PPPD_SCRIPT.
"""
import json
import os
import re
import signal
import sys
import time

stop = False


def on_term(signum, frame):
    global stop
    stop = True


def main():
    signal.signal(signal.SIGTERM, on_term)
    argv = sys.argv[1:]
    conf_path = argv[argv.index("-c") + 1]
    control = argv[argv.index("-C") + 1]
    with open(conf_path, encoding="utf-8") as f:
        conf = f.read()
    lac = re.search(r"^\[lac (\S+)\]", conf, re.M).group(1)
    options_path = re.search(r"^pppoptfile = (.*)$", conf, re.M).group(1)

    os.mkfifo(control, 0o600)
    fd = os.open(control, os.O_RDONLY | os.O_NONBLOCK)
    pending = b""

    def next_command():
        nonlocal pending
        while not stop:
            try:
                pending += os.read(fd, 256)
            except BlockingIOError:
                pass
            if b"\n" in pending:
                line, _, pending = pending.partition(b"\n")
                return line.decode()
            time.sleep(0.02)
        return None

    print("xl2tpd version xl2tpd-1.3.18 started on test PID:%d" % os.getpid(), flush=True)
    print("Listening on IP address 0.0.0.0, port 1701", flush=True)
    if next_command() != "c " + lac:
        sys.exit(1)

    with open(options_path, encoding="utf-8") as f:
        options = f.read()
    record = os.environ.get("FAKE_PPPD_RECORD")
    if record:
        with open(record, "a", encoding="utf-8") as f:
            f.write(json.dumps({"argv": argv, "conf": conf, "options": options}) + "\n")
    log_path = re.search(r'^logfile "(.*)"$', options, re.M).group(1)

    commands = ["hold"]
    script_path = os.environ.get("FAKE_PPPD_SCRIPT")
    if script_path:
        with open(script_path, encoding="utf-8") as f:
            commands = [line.rstrip("\n") for line in f if line.strip()]
    for command in commands:
        verb, _, rest = command.partition(" ")
        if verb == "say":
            with open(log_path, "a", encoding="utf-8") as log:
                log.write(rest + "\n")
        elif verb == "complain":
            print(rest, flush=True)
        elif verb == "exit":
            print("pppd exited for call 1 with code %d" % int(rest), flush=True)
            break
        elif verb == "hold":
            while not stop:
                command = next_command()
                if command == "d " + lac:
                    break
            break
    while not stop:
        time.sleep(0.02)
    sys.exit(0)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""The demo: NuvClient does its job in the demo world, and the echo service shows it.

1. Builds the world (demo/world.sh up) and fills an install folder as a package would, with
   a saved login of a demo account and start at logon on.
2. Asks the echo service for the subscriber PC's address before the tunnel.
3. Starts NuvClient with "boot" inside the subscriber PC's namespace as the subscriber, an
   unprivileged user, beside the tunnel service that runs as root: on this display when one
   answers, else under its own Xvfb. It logs in by itself, has the service bring the OpenVPN
   tunnel up, logs into the session server, gets the list and switches to the first address.
4. Asks the echo service again; the second PC of the fixed account attaches and takes an
   address, so the client hears of it; the hot key (Alt+P, pressed through XTest) switches to
   the next address; the echo service is asked a third time.
5. Saves a screenshot of the main window, ends NuvClient and takes the world down, leaving
   no namespace, process, tunnel device or NAT rule behind; so does Ctrl+C at any moment.

Usage: run_demo.py --build BUILD [--account fixed|dynamic] [--output DIR] [--xvfb]
Needs root (scripts/run.sh runs it through sudo).
"""

import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # run as root: no root-owned caches in the checkout
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "scripts"))

import install_folder  # noqa: E402
from progress import DemoFailed, Follower, line  # noqa: E402
from service import accounts  # noqa: E402
from subscriber import OPEN_TUN_NODE, Subscriber  # noqa: E402

WORLD = os.path.join(HERE, "world.sh")
PREFIX = os.environ.get("NUV_DEMO_PREFIX", "nuvdemo")
STATE = os.environ.get("NUV_DEMO_STATE", "/run/" + PREFIX)
PC_NAMESPACE = PREFIX + "-pc"
PC_NAME = "SUBSCRIBER-PC"  # the subscriber PC's host name under Xvfb
HOT_KEY = "alt+p"  # HotKey=80 in the saved settings


STARTED = []  # processes the demo started itself, checked at the end
SUBSCRIBER_IDS = []  # the subscriber's uid and gid, checked at the end


class Interrupted(Exception):
    pass


def heading(text):
    print("\n== %s" % text, flush=True)


def world(*args, capture=False):
    result = subprocess.run([WORLD, *args], text=True, capture_output=capture,
                            env=dict(os.environ, NUV_DEMO_PREFIX=PREFIX, NUV_DEMO_STATE=STATE))
    if result.returncode != 0:
        raise DemoFailed("demo/world.sh %s failed%s" % (" ".join(args), ":\n" + result.stderr
                                                         if capture else ""))
    return result.stdout.strip() if capture else ""


def echo_address():
    return world("echo", "pc", capture=True)


def control(*words):
    answer = subprocess.run([sys.executable, os.path.join(HERE, "service", "control.py"),
                             os.path.join(STATE, "control.sock"), *words],
                            capture_output=True, text=True)
    if answer.returncode != 0:
        raise DemoFailed("control %s: %s" % (" ".join(words), answer.stdout or answer.stderr))
    return json.loads(answer.stdout)


def in_pc(*command):
    return ["ip", "netns", "exec", PC_NAMESPACE, *command]


def display_answers(display):
    if not display or not shutil.which("xdpyinfo"):
        return False
    return subprocess.run(in_pc("xdpyinfo", "-display", display), capture_output=True,
                          timeout=10).returncode == 0


def start_xvfb():
    xvfb = subprocess.Popen(in_pc("Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24",
                                  "-nolisten", "tcp", "-noreset"),
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                            start_new_session=True)
    STARTED.append(xvfb.pid)
    number = xvfb.stdout.readline().strip()
    if not number:
        raise DemoFailed("Xvfb did not start")
    return xvfb, ":" + number


def start_client(home, display, rename):
    """NuvClient "boot" as the world's subscriber, on an install folder that is the
    subscriber's (install_folder.install_programs, then this hands it over)."""
    subscriber = Subscriber(STATE)
    subscriber.hand_over(home)
    env = subscriber.environment(home, os.environ)
    env.update(DISPLAY=display, QT_QPA_PLATFORM="xcb")
    if rename:
        env.pop("XAUTHORITY", None)  # a private Xvfb asks for none
    else:
        env = subscriber.display_authority(home, env)
    output_path = os.path.join(home, "client-output.txt")
    output = open(output_path, "wb")
    os.chown(output_path, subscriber.uid, subscriber.gid)
    command = subscriber.wrap([os.path.join(home, "NuvClient"), "boot"])
    # A PC's own name for the session server and the other PC, set as root before the
    # subscriber takes over. Only under Xvfb: a desktop's X authority is kept under the
    # machine's real name.
    rename_step = 'hostname "$0" && ' if rename else ""
    command = ["unshare", "--mount", *(["--uts"] if rename else []), "sh", "-c",
               rename_step + OPEN_TUN_NODE + ' && exec "$@"', PC_NAME, *command]
    client = subprocess.Popen(in_pc(*command), env=env, stdout=output,
                              stderr=subprocess.STDOUT, start_new_session=True, cwd=home)
    output.close()
    STARTED.append(client.pid)
    return client


def press_hot_key(display):
    subprocess.run(in_pc("xdotool", "key", "--clearmodifiers", HOT_KEY),
                   env=dict(os.environ, DISPLAY=display), check=True, capture_output=True)


def screenshot(display, title, path):
    import screenshots  # scripts/screenshots.py: window search and the PNG writer
    try:
        window = screenshots.find_window(display, title, timeout=10)
    except RuntimeError as error:
        raise DemoFailed("screenshot: %s" % error) from None
    dump = subprocess.run(["xwd", "-id", window, "-silent", "-display", display],
                          capture_output=True)
    if dump.returncode != 0:
        raise DemoFailed("screenshot: xwd: %s" % dump.stderr.decode(errors="replace").strip())
    screenshots.write_png(screenshots.xwd_pixels(dump.stdout)[2], path)


def hand_to_user(path):
    """Files the demo leaves for the user belong to the user who ran it through sudo."""
    uid, gid = os.environ.get("SUDO_UID"), os.environ.get("SUDO_GID")
    if uid and gid:
        os.chown(path, int(uid), int(gid))


def stop_client(client):
    if client is None or client.poll() is not None:
        return
    client.send_signal(signal.SIGTERM)
    try:
        client.wait(20)
    except subprocess.TimeoutExpired:
        os.killpg(client.pid, signal.SIGKILL)
        client.wait()


def world_down():
    subprocess.run([WORLD, "down"], capture_output=True,
                   env=dict(os.environ, NUV_DEMO_PREFIX=PREFIX, NUV_DEMO_STATE=STATE))


def run_in_own_world(what, steps, session, on_stop=None):
    """Runs steps() with SIGINT, SIGTERM and SIGHUP raising Interrupted. Whatever happens, it
    then stops the client and the Xvfb that `session` started and takes the world down, with
    nothing interrupting that clean-up. A failed or interrupted run is printed and handed to
    on_stop; the result is the exit status."""
    def interrupt(signum, _frame):
        raise Interrupted(signal.Signals(signum).name)

    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, interrupt)
    status = 0
    try:
        steps()
    except (DemoFailed, Interrupted) as error:
        print("\nThe %s stopped: %s" % (what, error), flush=True)
        if on_stop:
            on_stop(str(error))
        status = 1
    finally:
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(sig, signal.SIG_IGN)
        stop_client(session.client)
        if session.xvfb is not None:
            session.xvfb.terminate()
            session.xvfb.wait()
        world_down()
    return status


def leftovers():
    found = []
    namespaces = subprocess.run(["ip", "netns", "list"], capture_output=True, text=True).stdout
    found += ["namespace " + n.split()[0] for n in namespaces.splitlines()
              if n.startswith(PREFIX + "-")]
    if os.path.exists(STATE):
        found.append("state folder " + STATE)
    for pid in STARTED:
        try:
            with open("/proc/%d/stat" % pid) as f:
                if f.read().split(") ")[-1][:1] != "Z":
                    found.append("process %d" % pid)
        except FileNotFoundError:
            pass
    for uid in SUBSCRIBER_IDS[:1]:
        found += ["process %s of the subscriber" % pid for pid in processes_of(uid)]
    for database, number in zip(("passwd", "group"), SUBSCRIBER_IDS):
        if subprocess.run(["getent", database, str(number)], capture_output=True).returncode == 0:
            found.append("%s entry %d" % (database, number))
    return found


def processes_of(uid):
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/status" % pid) as f:
                if any(row.split()[1:2] == [str(uid)] for row in f if row.startswith("Uid:")):
                    found.append(pid)
        except OSError:
            pass
    return found


def run(args, output):
    account = accounts.DYNAMIC if args.account == "dynamic" else accounts.FIXED
    heading("The world: subscriber PC, second PC, tunnel server, Internet (demo/world.sh up)")
    world("up", "--build", args.build)
    subscriber = Subscriber(STATE)
    SUBSCRIBER_IDS[:] = [subscriber.uid, subscriber.gid]

    # In the world's state folder, so that "world.sh down" removes it even after a run that
    # could not clean up.
    home = os.path.join(STATE, "home")
    os.makedirs(home)
    install_folder.install_programs(home, args.build, STATE)
    install_folder.save_login(home, args.account)
    heading("Install folder %s" % home)
    line("files", " ".join(sorted(os.listdir(home))))
    line("login", "%s (%s), saved with start at logon on; hot key Alt+P"
         % (account.id, "dynamic IP" if account.is_dynamic else "fixed IP"))

    before = echo_address()
    heading("Before the tunnel the echo service sees %s" % before)

    xvfb = None
    display = os.environ.get("DISPLAY", "")
    if args.xvfb or not display_answers(display):
        xvfb, display = start_xvfb()
        heading("NuvClient starts with \"boot\" under Xvfb %s" % display)
    else:
        heading("NuvClient starts with \"boot\" on display %s" % display)
    state = {"client": None, "xvfb": xvfb}
    try:
        client = state["client"] = start_client(home, display, rename=xvfb is not None)
        follower = Follower(home, STATE)
        follower.wait("first IP change", lambda: len(follower.switches) >= 1, client=client)
        follower.wait("log line of the first IP change",
                      lambda: any("로 IP변경 완료" in t for t in follower.client_lines),
                      client=client)
        first = echo_address()
        heading("After the first switch the echo service sees %s" % first)

        if not account.is_dynamic:
            taken = next(a.ip for a in account.addresses
                         if a.usable and a.ip not in follower.switches)
            heading("The second PC of %s attaches and takes %s" % (account.id, taken))
            control("pc2", "attach")
            control("pc2", "take", taken)
            follower.wait("notices to the subscriber PC", lambda: sum(
                1 for e in follower.events if e["event"] == "sent"
                and e["session"] == follower.pc_session and e["message"] == "IpTaken") >= 1)

        heading("The hot key Alt+P switches to the next address")
        requests = follower.requests()
        for _ in range(3):
            press_hot_key(display)
            try:
                follower.wait("switch request", lambda: follower.requests() > requests,
                              timeout=10, client=client)
                break
            except DemoFailed:
                if client.poll() is not None:
                    raise
        else:
            raise DemoFailed("the hot key brought no switch request (on a desktop another "
                             "program may hold Alt+P: --xvfb runs the demo on its own display)")
        follower.wait("second IP change", lambda: len(follower.switches) >= 2, client=client)
        follower.wait("log line of the second IP change", lambda: sum(
            1 for t in follower.client_lines if "로 IP변경 완료" in t) >= 2, client=client)
        second = echo_address()
        heading("After the second switch the echo service sees %s" % second)

        shot = os.path.join(output, "nuvclient-demo.png")
        time.sleep(1)  # the list repaints
        # The largest window named so: the main window (the automatic login keeps the
        # program's caption).
        screenshot(display, "누브존", shot)
        hand_to_user(shot)

        if not account.is_dynamic:
            heading("The second PC detaches")
            control("pc2", "detach")
            follower.wait("the detach notice", lambda: any(
                e["event"] == "sent" and e["session"] == follower.pc_session
                and e["message"] == "PcDetached" for e in follower.events))

        heading("NuvClient ends (SIGTERM)")
        stop_client(client)
        follower.poll()
        follower.poll()
        print()
        print("Echo service: before the tunnel %s, after the first switch %s, after the second "
              "switch %s" % (before, first, second))
        followed = (first == follower.switches[0] and second == follower.switches[1]
                    and len({before, first, second}) == 3)
        print("The addresses follow the switches (%s): %s"
              % (", ".join(follower.switches[:2]), "yes" if followed else "NO"))
        print("Screenshot: %s" % shot)
        print("The client's daily log: %s" % os.path.join(output, "nuvclient-demo-log.txt"))
        if not followed:
            raise DemoFailed("the echo service did not see the switched addresses")
    finally:
        stop_client(state["client"])
        if state["xvfb"] is not None:
            state["xvfb"].terminate()
            state["xvfb"].wait()
        saved = os.path.join(output, "nuvclient-demo-log.txt")
        lines = []
        for name in sorted(os.listdir(os.path.join(home, "log"))) if os.path.isdir(
                os.path.join(home, "log")) else []:
            with open(os.path.join(home, "log", name), "rb") as f:
                lines.append(f.read().decode("cp949", "replace"))
        if lines:
            with open(saved, "w", encoding="utf-8") as f:
                f.write("".join(lines))
            hand_to_user(saved)
        shutil.rmtree(home, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="a build folder with NuvClient")
    parser.add_argument("--account", choices=("fixed", "dynamic"), default="fixed")
    parser.add_argument("--output", default=None,
                        help="where the screenshot goes (default: BUILD/demo)")
    parser.add_argument("--xvfb", action="store_true", help="Xvfb even where a display answers")
    args = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit("run_demo.py needs root for network namespaces (scripts/run.sh uses sudo)")
    args.build = os.path.abspath(args.build)
    output = os.path.abspath(args.output or os.path.join(args.build, "demo"))
    os.makedirs(output, exist_ok=True)
    hand_to_user(output)

    def interrupt(signum, _frame):
        raise Interrupted(signal.Signals(signum).name)

    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, interrupt)
    status = 0
    try:
        run(args, output)
    except Interrupted as why:
        print("\nInterrupted (%s): cleaning up" % why, flush=True)
        status = 130
    except DemoFailed as error:
        print("\nThe demo failed: %s" % error, flush=True)
        status = 1
    finally:
        # Nothing interrupts the clean-up.
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(sig, signal.SIG_IGN)
        heading("Taking the world down (demo/world.sh down)")
        subprocess.run([WORLD, "down"],
                       env=dict(os.environ, NUV_DEMO_PREFIX=PREFIX, NUV_DEMO_STATE=STATE))
        left = leftovers()
        print("Left behind: %s" % (", ".join(left) if left else "nothing"), flush=True)
        if left:
            status = status or 1
    sys.exit(status)


if __name__ == "__main__":
    main()

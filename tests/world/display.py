"""A private X display in the subscriber PC, with a tray host, and a hand that uses it.

Xvfb alone has no notification area, so Qt would have nowhere to put the client's tray icon.
trayer, a small XEmbed tray host, takes the system-tray selection; the icon then is a real
window inside trayer's panel that a right click reaches, and the menu it opens takes the
arrow keys and Enter as it would on a desktop. Keys and clicks go through XTest (xdotool).
"""

import os
import re
import signal
import subprocess
import time

# One line of "xwininfo -root -tree": indentation, id, name, class, size, absolute position.
TREE_LINE = re.compile(r'^(\s*)(0x[0-9a-f]+) (?:"(.*)"|\(has no name\)): \((.*)\)\s+'
                       r'(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)\s*$')
TOP_LEVEL_INDENT = 5
TRAY_HEIGHT = 24


class Window:
    def __init__(self, match):
        indent, self.id, self.name, classes, w, h, x, y = match.groups()
        self.top_level = len(indent) == TOP_LEVEL_INDENT
        self.name = self.name or ""
        self.classes = classes
        self.width, self.height, self.x, self.y = int(w), int(h), int(x), int(y)

    def centre(self):
        return self.x + self.width // 2, self.y + self.height // 2


class Display:
    def __init__(self, world):
        self.world = world
        self.started = []
        xvfb = self._start("Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24",
                           "-nolisten", "tcp", "-noreset", stdout=subprocess.PIPE)
        number = xvfb.stdout.readline().strip()
        if not number:
            raise AssertionError("Xvfb did not start")
        self.name = ":" + number
        self._start("trayer", "--edge", "top", "--align", "left", "--widthtype", "request",
                    "--height", str(TRAY_HEIGHT), "--SetDockType", "false",
                    "--SetPartialStrut", "false", env=self.env())
        self.wait_for(lambda: any(w.classes == '"panel" "trayer"' for w in self.windows()),
                      "the tray host's panel")

    def _start(self, *command, stdout=subprocess.DEVNULL, env=None):
        process = subprocess.Popen(self.world.command_in("pc", *command), stdout=stdout,
                                   stderr=subprocess.DEVNULL, text=True, start_new_session=True,
                                   env=env)
        self.started.append(process)
        return process

    def env(self):
        return dict(os.environ, DISPLAY=self.name)

    def close(self):
        for process in reversed(self.started):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    os.killpg(process.pid, signal.SIGKILL)
                    process.wait()
            if process.stdout:
                process.stdout.close()

    def run(self, *command):
        return subprocess.run(self.world.command_in("pc", *command), env=self.env(),
                              capture_output=True, text=True, timeout=30)

    def xdotool(self, *args):
        result = self.run("xdotool", *args)
        if result.returncode != 0:
            raise AssertionError("xdotool %s: %s" % (" ".join(args), result.stderr.strip()))
        return result.stdout

    def windows(self):
        tree = self.run("xwininfo", "-root", "-tree").stdout
        return [Window(m) for m in map(TREE_LINE.match, tree.splitlines()) if m]

    def viewable(self, window):
        return "IsViewable" in self.run("xwininfo", "-id", window.id).stdout

    @staticmethod
    def wait_for(condition, what, timeout=30):
        deadline = time.time() + timeout
        while time.time() < deadline:
            found = condition()
            if found:
                return found
            time.sleep(0.2)
        raise AssertionError("no %s within %d s" % (what, timeout))

    def wait_for_window(self, name, timeout=45):
        """The shown top-level window of that name."""
        return self.wait_for(lambda: next((w for w in self.windows() if w.top_level
                                           and w.name == name and self.viewable(w)), None),
                             "window %r" % name, timeout)

    def type_into(self, window, *steps):
        """Gives the window the keyboard, then types each step: ("type", text) or
        ("key", name)."""
        self.xdotool("windowfocus", "--sync", window.id)
        for kind, text in steps:
            if kind == "type":
                self.xdotool("type", "--delay", "30", text)
            else:
                self.xdotool("key", text)

    def tray_icon(self, program):
        """The program's icon: its window inside the tray host's panel."""
        return self.wait_for(lambda: next((w for w in self.windows() if not w.top_level
                                           and w.name == program and w.y < TRAY_HEIGHT), None),
                             "tray icon of %s" % program)

    def tray_menu(self, program, item):
        """Right-clicks the program's tray icon and picks the menu's item (0 for the first)
        with the arrow keys and Enter.

        Under load a click can land while the tray host is still laying its panel out, so
        an unanswered click is tried again, a bounded number of times."""
        for attempt in range(3):
            x, y = self.tray_icon(program).centre()
            self.xdotool("mousemove", str(x), str(y), "click", "3")
            # The menu opens where the pointer is, give or take the screen's edge.
            try:
                menu = self.wait_for(lambda: next(
                    (w for w in self.windows() if w.top_level and abs(w.x - x) <= 4
                     and abs(w.y - y) <= 4 and self.viewable(w)),
                    None), "tray menu", timeout=10)
            except AssertionError:
                if attempt == 2:
                    raise
                self.xdotool("key", "Escape")
                continue
            self.xdotool("key", *(["Down"] * (item + 1)), "Return")
            self.wait_for(lambda: not self.viewable(menu), "closing of the tray menu",
                          timeout=15)
            return

    def press(self, keys):
        self.xdotool("key", "--clearmodifiers", keys)

#!/usr/bin/env python3
"""The Windows tray under Wine, driven as a user would: clicks on the icon in Wine's notification
area and keys in the menu, sent by xdotool to the display that Wine's desktop runs on.

Usage: tray_windows_test.py TRAY_PROBE_EXE ICON_FILE   (DISPLAY, WINEPREFIX etc. from the environment)

The probe reports each menu action as a line in a file. The tray's own icon is the only one in
the notification area while a test runs, so it sits in the first place.
"""
import os
import subprocess
import sys
import tempfile
import time
import unittest

PROBE = ICON = None
DEADLINE = 30  # seconds: Wine is slow to start a program on a loaded machine
# How long a click is given to open the menu before it is taken as lost (a click that reaches
# Wine's desktop before it has laid the icon out, on a loaded machine) and made again.
CLICK_ANSWER = 3
COMMAND_LIMIT = 15  # seconds for one xdotool run; it never waits for anything itself

# Keys from a freshly opened menu to each entry. Wine highlights the disabled heading too.
HEADING = ["Down", "Return"]
OPEN_DASHBOARD = ["Down", "Down", "Return"]
RUN_MANUAL_SYNC = ["Down", "Down", "Down", "Right", "Return"]
OPEN_BACKUP_FOLDER = ["Down", "Down", "Down", "Right", "Down", "Return"]
EXIT_COMPLETELY = ["Up", "Return"]


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def xdotool(*arguments):
    try:
        return subprocess.run(["xdotool", *arguments], capture_output=True, text=True,
                              timeout=COMMAND_LIMIT).stdout.split()
    except subprocess.TimeoutExpired:
        return []


def tray_area():
    """Wine's notification area, while it shows an icon."""
    return xdotool("search", "--onlyvisible", "--name", "^Wine System Tray$")


def geometry(window):
    shape = dict(line.split("=", 1) for line in xdotool("getwindowgeometry", "--shell", window) if "=" in line)
    try:
        return int(shape["X"]), int(shape["Y"]), int(shape["WIDTH"]), int(shape["HEIGHT"])
    except (KeyError, ValueError):
        return None


def wait_for(condition, what, deadline=DEADLINE):
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


def settled_icon_centre():
    """The middle of the first icon in the notification area, once the area has its size and
    keeps it: Wine maps the area first and lays it out a moment later."""
    last = None
    settled_since = None

    def settled():
        nonlocal last, settled_since
        areas = tray_area()
        shape = geometry(areas[0]) if areas else None
        now = time.monotonic()
        if not shape or shape[3] < 8 or shape != last:
            last, settled_since = shape, now
            return None
        if now - settled_since < 0.3:
            return None
        x, y, _, height = shape
        return x + height // 2, y + height // 2  # icons are square and fill the area's height

    return wait_for(settled, "Wine's notification area to show the icon")


class Probe:
    """One run of the probe with its report file."""

    def __init__(self, folder, icon):
        self.report = os.path.join(folder, "report.txt")
        self.process = subprocess.Popen(["wine", PROBE, windows_path(icon), windows_path(self.report)],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def lines(self):
        try:
            with open(self.report, encoding="utf-8") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def wait_for_line(self, count):
        """The first `count` lines, once there are that many."""
        wait_for(lambda: len(self.lines()) >= count, "line %d of the report, have %r" % (count, self.lines()))
        return self.lines()[:count]

    def menu_windows(self):
        return xdotool("search", "--onlyvisible", "--class", r"^quarn_tray_probe\.exe$")

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            try:
                self.process.wait(timeout=DEADLINE)
            except subprocess.TimeoutExpired:
                pass  # the next test's wait for an empty notification area says so


class TrayTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="quarn-tray-")
        self.probes = []

    def tearDown(self):
        for probe in self.probes:
            probe.stop()
        # The next test's icon must find the first place free.
        wait_for(lambda: not tray_area(), "the notification area to empty")

    def start(self, icon=None):
        probe = Probe(self.folder if not self.probes else tempfile.mkdtemp(prefix="quarn-tray-"), icon or ICON)
        self.probes.append(probe)
        return probe

    def started_with_tray(self):
        probe = self.start()
        self.assertEqual(probe.wait_for_line(1), ["tray"])
        return probe

    def open_menu(self, probe):
        """Right-clicks the icon until its menu shows; a click that came too early is lost."""
        end = time.monotonic() + DEADLINE
        while time.monotonic() < end:
            x, y = settled_icon_centre()
            xdotool("mousemove", str(x), str(y), "click", "3")
            try:
                return wait_for(probe.menu_windows, "the menu to open", CLICK_ANSWER)
            except AssertionError:
                if probe.process.poll() is not None:
                    break
        raise AssertionError("the menu never opened; the probe %s" %
                             ("ended" if probe.process.poll() is not None else "runs"))

    def choose(self, probe, keys):
        self.open_menu(probe)
        for key in keys:
            xdotool("key", key)
            time.sleep(0.1)  # a submenu opens on its own time

    def wait_until_menu_closed(self, probe):
        wait_for(lambda: probe.process.poll() is not None or not probe.menu_windows(), "the menu to close")

    def test_each_item_runs_its_action(self):
        probe = self.started_with_tray()
        expected = ["tray"]
        # A choice that does nothing shows only as the absence of its line before the next one's.
        # One after another on the same menu: the first that fails ends the test, since the
        # ones after it would only wait for the same thing.
        for keys, line in [(HEADING, None), (["Escape"], None), (OPEN_DASHBOARD, "show_app"),
                           (RUN_MANUAL_SYNC, "trigger_sync"), (OPEN_BACKUP_FOLDER, "open_backup_folder")]:
            self.choose(probe, keys)
            self.wait_until_menu_closed(probe)
            if line:
                expected.append(line)
                self.assertEqual(probe.wait_for_line(len(expected)), expected, "after %s" % keys)
        self.assertEqual(probe.lines(), expected)

    def test_double_click_carries_out_the_default_item(self):
        probe = self.started_with_tray()
        end = time.monotonic() + DEADLINE
        # A double click that reached the area before the icon did is made again.
        while len(probe.lines()) < 2 and time.monotonic() < end:
            x, y = settled_icon_centre()
            xdotool("mousemove", str(x), str(y), "click", "--repeat", "2", "--delay", "80", "1")
            try:
                wait_for(lambda: len(probe.lines()) >= 2, "show_app", CLICK_ANSWER)
            except AssertionError:
                pass
        self.assertEqual(probe.lines()[:2], ["tray", "show_app"])

    def test_exit_completely_ends_the_process_at_once_and_takes_the_icon_away(self):
        probe = self.started_with_tray()
        self.choose(probe, EXIT_COMPLETELY)
        # The probe's busy thread and sleeping main thread do not hold it up.
        self.assertEqual(probe.process.wait(timeout=DEADLINE), 0)
        self.assertEqual(probe.lines(), ["tray", "end_process"])
        wait_for(lambda: not tray_area(), "the icon to go")

    def test_without_a_usable_icon_there_is_no_tray_and_the_program_runs_on(self):
        not_an_icon = os.path.join(self.folder, "logo.ico")
        with open(not_an_icon, "wb") as f:
            f.write(b"<html>not an icon</html>")
        for icon in [os.path.join(self.folder, "missing.ico"), not_an_icon]:
            with self.subTest(icon=os.path.basename(icon)):
                probe = self.start(icon)
                self.assertEqual(probe.wait_for_line(1), ["no tray"])
                self.assertIsNone(probe.process.poll())


if __name__ == "__main__":
    PROBE, ICON = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)

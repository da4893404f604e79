#!/usr/bin/env python3
"""The Windows installer, its uninstaller and the portable zip, under Wine.

Usage: windows_installer_test.py BUILD_DIR VERSION [unittest's arguments, such as a test's name]

Runs in a Wine prefix of its own (BUILD_DIR/wine-prefix-installer, its home folder beside it) on
an Xvfb display of its own, so that the registry, the profile and the windows it looks at hold
nothing from the other tests running at the same time. What was installed is checked on disk and
with `wine reg query`, never by an exit code alone: a wrong installer target does nothing and still
exits 0.
"""
import hashlib
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

BUILD = VERSION = None
DEADLINE = 60  # seconds: Wine is slow on a loaded two-core machine
NAME = "QUARN Backup Tavorin"
PROGRAM = "quarn-backup-tavorin.exe"
UNINSTALL_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + NAME
RUN_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"
RUN_VALUE = "QUARN_Backup_Tavorin"
APP_ID = "quarn.tavorin.2.0"
EXIT_PROGRAM_RUNNING = 3
# The layout the program counts as installed, and the uninstaller beside it.
# The loader's licence lies beside it: it may be passed on only with its notice.
LAYOUT = sorted([
    "bin/quarn-backup-tavorin.exe", "bin/quarn.exe", "bin/WebView2Loader.dll", "bin/LICENSE.txt",
    "share/quarn-backup-tavorin/index.html", "share/quarn-backup-tavorin/logo.ico",
])
UNINSTALLER = "uninstall.exe"
# Where the wizard's Install and Finish button is, from the window's lower right corner, and the
# question's Yes button, from the middle of its lower edge.
WIZARD_BUTTON = (158, 23)
YES_BUTTON = (32, 22)
RUNTIME_PAGE = "https://developer.microsoft.com/microsoft-edge/webview2/"


def wait_for(condition, what):
    end = time.monotonic() + DEADLINE
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError("timed out waiting for " + what)


def files_under(folder):
    """Every file below `folder` as a relative path with forward slashes, mapped to its bytes' hash."""
    found = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as file:
                found[os.path.relpath(path, folder).replace(os.sep, "/")] = hashlib.sha256(file.read()).hexdigest()
    return found


def window_place(window, environment):
    """A window's position and size on the screen."""
    shown = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], capture_output=True, text=True,
                           env=environment).stdout
    values = dict(line.split("=", 1) for line in shown.split())
    return int(values.get("X", 0)), int(values.get("Y", 0)), int(values.get("WIDTH", 0)), int(values.get("HEIGHT", 0))


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def port_taken(port):
    with socket.socket() as probe:
        try:
            probe.bind(("127.0.0.1", port))
        except OSError:
            return True
    return False


class Display:
    """An Xvfb display of its own, where no other test's window takes the keys."""

    def __init__(self):
        read, write = os.pipe()
        self.process = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-nolisten", "tcp", "-screen", "0",
                                         "1024x768x24"], pass_fds=[write], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as numbers:
            self.name = ":" + numbers.readline().strip()
        if self.name == ":":
            raise AssertionError("Xvfb did not start")

    def close(self):
        self.process.terminate()
        self.process.wait()


class Wine:
    """A Wine prefix of its own with one wineserver kept running while the tests use it."""

    def __init__(self, build, display):
        self.prefix = os.path.join(build, "wine-prefix-installer")
        home = os.path.join(build, "wine-prefix-installer-home")
        os.makedirs(home, exist_ok=True)
        # HOME is where Wine points the profile's Documents: kept inside the build folder.
        self.env = dict(os.environ, WINEPREFIX=self.prefix, HOME=home, WINEDEBUG="-all", DISPLAY=display,
                        WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d", QUARN_WAKEUP_PORT=str(free_port()))
        self.env.pop("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", None)
        # Wine's services live as long as the server: never on a pipe that is waited on.
        quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
        if not os.path.exists(os.path.join(self.prefix, "system.reg")):
            subprocess.run(["wineboot", "-i"], env=self.env, **quiet)
            subprocess.run(["wineserver", "-w"], env=self.env)
        subprocess.run(["wineserver", "-p"], env=self.env)
        subprocess.run(["wineboot"], env=self.env, **quiet)
        # A crash ends the program with a message instead of a dialog that nobody would close.
        self.run("reg", "add", "HKCU\\Software\\Wine\\WineDbg", "/v", "ShowCrashDialog", "/t", "REG_DWORD", "/d", "0",
                 "/f")
        self.local_app_data = self.unix_path(self.expand("%LOCALAPPDATA%"))
        self.app_data = self.unix_path(self.expand("%APPDATA%"))
        self.profile = self.unix_path(self.expand("%USERPROFILE%"))

    def close(self):
        subprocess.run(["wineserver", "-k"], env=self.env)
        subprocess.run(["wineserver", "-w"], env=self.env)

    def run(self, *arguments, trace="-all"):
        """Runs a program to its end. Its output goes through files: a program that it starts (the
        installer starts the program) would hold a pipe open for as long as it runs."""
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            result = subprocess.run(["wine", *arguments], env=dict(self.env, WINEDEBUG=trace), stdout=out,
                                    stderr=err, timeout=DEADLINE)
            out.seek(0)
            err.seek(0)
            result.stdout = out.read().decode(errors="replace")
            result.stderr = err.read().decode(errors="replace")
        return result

    def expand(self, variable):
        return self.run("cmd", "/c", "echo " + variable).stdout.strip()

    def unix_path(self, windows):
        result = subprocess.run(["winepath", "-u", windows], env=self.env, capture_output=True, text=True)
        return os.path.realpath(result.stdout.strip())

    def windows_path(self, unix):
        result = subprocess.run(["winepath", "-w", unix], env=self.env, capture_output=True, text=True)
        return result.stdout.strip()

    def values(self, key):
        """The values of a registry key as {name: (type, data)}; None when the key is missing."""
        result = self.run("reg", "query", key)
        if result.returncode != 0:
            return None
        values = {}
        for line in result.stdout.splitlines():
            parts = line.strip().split("    ")
            if len(parts) >= 2 and parts[1].startswith("REG_"):
                values[parts[0]] = (parts[1], parts[2] if len(parts) > 2 else "")
        return values

    def subkeys(self, key):
        result = self.run("reg", "query", key)
        return sorted(line.strip() for line in result.stdout.splitlines() if line.strip().startswith(key + "\\"))


class WindowsInstaller(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.installer = os.path.join(BUILD, "QUARN-Backup-Tavorin-%s-setup.exe" % VERSION)
        cls.zip = os.path.join(BUILD, "QUARN-Backup-Tavorin-%s-windows-x64.zip" % VERSION)
        cls.stage = os.path.join(BUILD, "package", NAME)
        for built in (cls.installer, cls.zip):
            if not os.path.exists(built):
                raise AssertionError(built + " is missing: build the installer and portable-zip targets")
        cls.display = Display()
        try:
            cls.wine = Wine(BUILD, cls.display.name)
        except BaseException:
            cls.display.close()
            raise
        # The shell's open action for web addresses goes to a stand-in for the browser, which writes
        # each address it is given to QUARN_OPENED_LOG. Wine reads it from the machine's classes only.
        recorder = cls.wine.windows_path(os.path.join(BUILD, "quarn_open_recorder.exe"))
        for scheme in ("http", "https"):
            cls.wine.run("reg", "add", "HKLM\\Software\\Classes\\%s\\shell\\open\\command" % scheme, "/ve", "/d",
                         '"%s" "%%1"' % recorder, "/f")

    @classmethod
    def tearDownClass(cls):
        cls.wine.close()
        cls.display.close()

    def setUp(self):
        wine = self.wine
        self.install_dir = os.path.join(wine.local_app_data, "Programs", NAME)
        self.shortcut = os.path.join(wine.app_data, "Microsoft", "Windows", "Start Menu", "Programs", NAME + ".lnk")
        self.settings = os.path.join(wine.local_app_data, "QUARN_Backup_Tavorin")
        self.snapshots = os.path.join(wine.profile, "Documents", "World_Backup")
        self.uninstall_everything()

    def tearDown(self):
        self.end_program()
        self.uninstall_everything()
        for folder in (self.settings, self.snapshots):
            shutil.rmtree(folder, ignore_errors=True)

    def install(self, *switches):
        result = self.wine.run(self.installer, "/S", *switches, trace="-all,fixme+shell")
        self.shell_trace = result.stderr
        return result

    def uninstall(self):
        """Runs the uninstaller the way "Installed apps" does, and waits until it has finished: it
        returns at once and works on from a copy of itself."""
        command = self.wine.values(UNINSTALL_KEY)["QuietUninstallString"][1]
        self.assertEqual(command, '"%s" /S' % self.wine.windows_path(os.path.join(self.install_dir, UNINSTALLER)))
        self.wine.run(command[1:command.index('"', 1)], "/S")
        wait_for(lambda: not os.path.exists(self.install_dir) and self.wine.values(UNINSTALL_KEY) is None,
                 "the uninstaller to finish")

    def uninstall_everything(self):
        if self.wine.values(UNINSTALL_KEY) is not None:
            self.uninstall()
        shutil.rmtree(self.install_dir, ignore_errors=True)
        self.wine.run("reg", "delete", RUN_KEY, "/v", RUN_VALUE, "/f")

    def end_program(self):
        """Ends the program this test started, in this test's own prefix."""
        self.wine.run("taskkill", "/f", "/im", PROGRAM)
        wait_for(lambda: not port_taken(int(self.wine.env["QUARN_WAKEUP_PORT"])), "the program to end")

    def program_is_running(self):
        return port_taken(int(self.wine.env["QUARN_WAKEUP_PORT"]))

    def assert_installed(self):
        wine = self.wine
        installed = files_under(self.install_dir)
        self.assertIn(UNINSTALLER, installed)
        del installed[UNINSTALLER]
        self.assertEqual(installed, files_under(self.stage))
        self.assertEqual(sorted(files_under(self.stage)), LAYOUT)
        with open(os.path.join(self.install_dir, "bin", "LICENSE.txt"), encoding="utf-8") as notice:
            self.assertIn("Copyright (C) Microsoft Corporation", notice.read())
        self.assertTrue(os.path.isfile(self.shortcut))
        with open(self.shortcut, "rb") as link:
            shortcut = link.read()
        # The link's target and its application identity, as the shell stores them (UTF-16). Wine 8
        # stores no property of a link (its property store is a stub that says so when called):
        # there the installer is seen to set one and commit it.
        self.assertIn(PROGRAM.encode("utf-16-le"), shortcut)
        if APP_ID.encode("utf-16-le") not in shortcut:
            self.assertIn("propertystore_SetValue", self.shell_trace)
            self.assertIn("propertystore_Commit", self.shell_trace)
        entry = wine.values(UNINSTALL_KEY)
        self.assertIsNotNone(entry, "no uninstall entry")
        install_dir = wine.windows_path(self.install_dir)
        self.assertEqual(entry["DisplayName"], ("REG_SZ", NAME))
        self.assertEqual(entry["DisplayVersion"], ("REG_SZ", VERSION))
        self.assertEqual(entry["Publisher"], ("REG_SZ", "QUARN"))
        self.assertEqual(entry["DisplayIcon"], ("REG_SZ", install_dir + "\\share\\quarn-backup-tavorin\\logo.ico"))
        self.assertEqual(entry["InstallLocation"], ("REG_SZ", install_dir))
        self.assertEqual(entry["UninstallString"], ("REG_SZ", '"%s\\%s"' % (install_dir, UNINSTALLER)))
        self.assertEqual(entry["QuietUninstallString"], ("REG_SZ", '"%s\\%s" /S' % (install_dir, UNINSTALLER)))
        size_kib = int(entry["EstimatedSize"][1], 16)
        on_disk = sum(os.path.getsize(os.path.join(root, name))
                      for root, _, names in os.walk(self.install_dir) for name in names)
        self.assertEqual(entry["EstimatedSize"][0], "REG_DWORD")
        self.assertAlmostEqual(size_kib, on_disk / 1024, delta=len(LAYOUT) + 1)

    def test_install_upgrade_and_uninstall(self):
        wine = self.wine
        profile_before = files_under(wine.profile)
        home_before = files_under(wine.env["HOME"])
        uninstall_keys_before = wine.subkeys(UNINSTALL_KEY.rsplit("\\", 1)[0])
        run_before = wine.values(RUN_KEY)

        # A first install, asked to start the program: it starts from there as the installed program.
        self.install("/LAUNCH")
        self.assert_installed()
        expected_run = '"%s\\bin\\%s" --autostart' % (wine.windows_path(self.install_dir), PROGRAM)
        wait_for(lambda: (wine.values(RUN_KEY) or {}).get(RUN_VALUE) == ("REG_SZ", expected_run),
                 "the installed program's Run value")
        self.end_program()

        # The user's settings and a snapshot, which an upgrade and the uninstaller leave alone.
        os.makedirs(self.settings, exist_ok=True)
        with open(os.path.join(self.settings, "config.json"), "w") as file:
            file.write('{"backup_root": "kept", "auto_pilot": true}\n')
        snapshot = os.path.join(self.snapshots, "My World", "2026-12-20_18-30-00")
        os.makedirs(os.path.join(snapshot, "db"))
        for name, content in (("level.dat", b"\x0a\x00\x00"), ("db/CURRENT", b"MANIFEST-000001\n")):
            with open(os.path.join(snapshot, name), "wb") as file:
                file.write(content)
        kept = {self.settings: files_under(self.settings), self.snapshots: files_under(self.snapshots)}
        kept_times = {folder: {path: os.stat(os.path.join(folder, path)).st_mtime_ns for path in files}
                      for folder, files in kept.items()}

        # An older copy's files, replaced by the second install.
        with open(os.path.join(self.install_dir, "share", "quarn-backup-tavorin", "index.html"), "w") as file:
            file.write("<!doctype html><title>an older version</title>\n")
        self.install()
        self.assert_installed()
        self.assertFalse(self.program_is_running(), "a silent install without /LAUNCH started the program")
        for folder, files in kept.items():
            self.assertEqual(files_under(folder), files)
            self.assertEqual({path: os.stat(os.path.join(folder, path)).st_mtime_ns for path in files},
                             kept_times[folder])

        self.uninstall()
        self.assertFalse(os.path.exists(self.install_dir))
        self.assertFalse(os.path.exists(self.shortcut))
        self.assertIsNone(wine.values(UNINSTALL_KEY))
        self.assertNotIn(RUN_VALUE, wine.values(RUN_KEY) or {})
        self.assertEqual(wine.values(RUN_KEY), run_before)
        self.assertEqual(wine.subkeys(UNINSTALL_KEY.rsplit("\\", 1)[0]),
                         uninstall_keys_before)
        for folder, files in kept.items():
            self.assertEqual(files_under(folder), files)
        # Nothing else in the profile went: all that is new is what the program and this test made.
        profile_after = files_under(wine.profile)
        for path, digest in profile_before.items():
            if not path.startswith("Temp/"):
                self.assertEqual(profile_after.get(path), digest, path)
        self.assertEqual({path: digest for path, digest in files_under(wine.env["HOME"]).items()
                          if not path.startswith("World_Backup/")}, home_before)

    def test_running_program_is_asked_to_end_not_ended(self):
        self.install()
        installed = files_under(self.install_dir)
        times = {path: os.stat(os.path.join(self.install_dir, path)).st_mtime_ns for path in installed}
        program = subprocess.Popen(["wine", os.path.join(self.install_dir, "bin", PROGRAM)], env=self.wine.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_for(self.program_is_running, "the program to hold its port")
            # A silent run cannot ask the user to end it: it leaves everything as it was. The
            # uninstaller runs in place (_?=) here, so that it has ended when it returns.
            self.assertEqual(self.install().returncode, EXIT_PROGRAM_RUNNING)
            in_place = "_?=" + self.wine.windows_path(self.install_dir)
            for attempt in (lambda: self.install(),
                            lambda: self.wine.run(os.path.join(self.install_dir, UNINSTALLER), "/S", in_place)):
                attempt()
                self.assertTrue(self.program_is_running())
                self.assertEqual(files_under(self.install_dir), installed)
                self.assertEqual({path: os.stat(os.path.join(self.install_dir, path)).st_mtime_ns
                                  for path in installed}, times)
                self.assertIsNotNone(self.wine.values(UNINSTALL_KEY))
        finally:
            self.end_program()
            program.wait(timeout=DEADLINE)

    def assert_left_alone(self, installed, times):
        self.assertEqual(files_under(self.install_dir), installed)
        self.assertEqual({path: os.stat(os.path.join(self.install_dir, path)).st_mtime_ns for path in installed},
                         times)
        self.assertIsNotNone(self.wine.values(UNINSTALL_KEY))

    def test_a_running_command_line_counts_and_a_port_held_by_another_program_does_not(self):
        self.install()
        installed = files_under(self.install_dir)
        times = {path: os.stat(os.path.join(self.install_dir, path)).st_mtime_ns for path in installed}
        # Another program on the desktop program's port is no copy of the installed files.
        with socket.socket() as other:
            other.bind(("127.0.0.1", int(self.wine.env["QUARN_WAKEUP_PORT"])))
            other.listen(1)
            self.assertEqual(self.install().returncode, 0)
        self.assert_installed()
        # quarn watch runs from the installed bin folder, with a world to watch.
        world = os.path.join(self.wine.local_app_data, "Packages", "Microsoft.MinecraftUWP_8wekyb3d8bbwe",
                             "LocalState", "games", "com.mojang", "minecraftWorlds", "w1")
        os.makedirs(world, exist_ok=True)
        with open(os.path.join(world, "levelname.txt"), "w") as file:
            file.write("Watched World")
        watch = subprocess.Popen(["wine", os.path.join(self.install_dir, "bin", "quarn.exe"), "watch", "Watched World"],
                                 env=self.wine.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def refused_while_it_runs():
            """An install once quarn.exe is up: it ends with the code that says so and changes nothing."""
            self.assertIsNone(watch.poll(), "quarn watch ended")
            installed = files_under(self.install_dir)
            times = {path: os.stat(os.path.join(self.install_dir, path)).st_mtime_ns for path in installed}
            if self.install().returncode != EXIT_PROGRAM_RUNNING:
                return False  # quarn.exe was not up yet
            self.assert_left_alone(installed, times)
            return True
        try:
            wait_for(refused_while_it_runs, "an install that sees quarn watch running")
        finally:
            self.wine.run("taskkill", "/f", "/im", "quarn.exe")
            watch.wait(timeout=DEADLINE)
            shutil.rmtree(os.path.join(self.wine.local_app_data, "Packages"), ignore_errors=True)

    def click_through(self, environment):
        """Runs the installer with its pages until it has ended, clicking as a user would: Yes
        while its question about the runtime is up, and otherwise the wizard's button (Install,
        then Finish with its start check box ticked). Clicked, not keyed: under Wine the keyboard
        focus is nowhere once a message box has closed."""
        trace = tempfile.TemporaryFile()
        installer = subprocess.Popen(["wine", self.installer],
                                     env=dict(self.wine.env, WINEDEBUG="-all,fixme+shell", **environment),
                                     stdout=subprocess.DEVNULL, stderr=trace)
        title = "^%s %s Setup" % (NAME, VERSION)  # the wizard's title changes a little from page to page

        def ended():
            if installer.poll() is not None:
                return True
            windows = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title], capture_output=True,
                                     text=True, env=self.wine.env).stdout.split()
            places = {window: window_place(window, self.wine.env) for window in windows}
            if places:
                # The question is the smaller window; its Yes button sits left of its middle.
                x, y, width, height = min(places.values(), key=lambda place: place[2] * place[3])
                if len(places) > 1:
                    point = (x + width // 2 - YES_BUTTON[0], y + height - YES_BUTTON[1])
                else:
                    point = (x + width - WIZARD_BUTTON[0], y + height - WIZARD_BUTTON[1])
                subprocess.run(["xdotool", "mousemove", str(point[0]), str(point[1]), "click", "1"],
                               env=self.wine.env)
            time.sleep(0.3)  # between presses, so that each lands on the page it was meant for
            return False
        try:
            wait_for(ended, "the installer to end")
        finally:
            if installer.poll() is None:
                installer.kill()
            installer.wait()
            trace.seek(0)
            self.shell_trace = trace.read().decode(errors="replace")
            trace.close()
        return installer.returncode

    def test_runtime_check_offers_the_download_page(self):
        cases = [("no runtime", None, True), ("a runtime too old", "webview2-standin-old", True),
                 ("a current runtime", "webview2-standin", False)]
        for case, runtime, offered in cases:
            with self.subTest(case), tempfile.TemporaryDirectory() as folder:
                opened = os.path.join(folder, "opened.txt")
                environment = {"QUARN_OPENED_LOG": self.wine.windows_path(opened),
                               "QUARN_STANDIN_LOG": self.wine.windows_path(os.path.join(folder, "standin.log")),
                               "QUARN_STANDIN_COMMANDS": self.wine.windows_path(os.path.join(folder, "commands.txt"))}
                open(os.path.join(folder, "commands.txt"), "w").close()
                if runtime:
                    environment["WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"] = self.wine.windows_path(
                        os.path.join(BUILD, runtime))
                self.assertEqual(self.click_through(environment), 0)
                self.assert_installed()
                addresses = []
                if os.path.exists(opened):
                    with open(opened) as lines:
                        addresses = lines.read().split()
                self.assertEqual(addresses, [RUNTIME_PAGE] if offered else [])
                # The last page started the program.
                wait_for(self.program_is_running, "the program started by the last page")
                self.end_program()
                self.uninstall_everything()

    def test_portable_zip_holds_the_installed_layout(self):
        self.install()
        installed = files_under(self.install_dir)
        del installed[UNINSTALLER]
        with zipfile.ZipFile(self.zip) as archive:
            files = [entry for entry in archive.infolist() if not entry.is_dir()]
            self.assertEqual(sorted(entry.filename for entry in files), [NAME + "/" + path for path in LAYOUT])
            self.assertEqual({entry.filename[len(NAME) + 1:]: hashlib.sha256(archive.read(entry)).hexdigest()
                              for entry in files}, installed)


if __name__ == "__main__":
    BUILD, VERSION = os.path.abspath(sys.argv[1]), sys.argv[2]
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)

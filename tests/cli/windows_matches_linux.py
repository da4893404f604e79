#!/usr/bin/env python3
"""The same backup, export and restore of a world with non-ASCII names through the Linux `quarn`
and through `quarn.exe` under Wine: the snapshot folders, the restored worlds and the .mcworld
archives' entries must be equal (the archives may differ only in entry times and order).

Usage: windows_matches_linux.py LINUX_QUARN WINDOWS_QUARN   (WINEPREFIX etc. from the environment)

Wine sets USERPROFILE and LOCALAPPDATA itself, so quarn.exe is started through cmd, which passes
its own environment on. cmd's /c line cannot carry a quoted argument with blanks through Wine, so
the names on the command line have none; the world's files do.
"""
import os
import subprocess
import sys
import tempfile
import zipfile

WORLD_NAME = "Ünïcödé-世界_ñ"
WORLD_FOLDER = "wörld-世界"
FILES = {
    "levelname.txt": WORLD_NAME.encode(),
    "level.dat": bytes(range(256)) * 4,
    "db/000005.ldb": bytes((i * 7919) % 251 for i in range(200_000)),
    "db/ファイル ü.txt": "Grüße aus der Welt".encode(),
    "sub dir é/深い/ñ.bin": b"\0\1\2",
}
FOLDERS = ["db", "sub dir é", "sub dir é/深い", "vacío"]
CRASH_MARKS = ("wine: Unhandled", "Unhandled exception")


def make_world(folder):
    for name in FOLDERS:
        os.makedirs(os.path.join(folder, name), exist_ok=True)
    for name, data in FILES.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    moment = 1_700_000_000
    for name in sorted(FILES) + sorted(FOLDERS, reverse=True):
        moment += 61
        os.utime(os.path.join(folder, name), (moment, moment))


def tree_of(folder):
    """Relative path -> ("dir", None) or ("file", bytes, whole-second modification time)."""
    tree = {}
    for base, dirs, files in os.walk(folder):
        for name in dirs:
            tree[os.path.relpath(os.path.join(base, name), folder)] = ("dir", None)
        for name in files:
            path = os.path.join(base, name)
            with open(path, "rb") as f:
                tree[os.path.relpath(path, folder)] = ("file", f.read(), int(os.stat(path).st_mtime))
    return tree


def entries_of(archive):
    with zipfile.ZipFile(archive) as z:
        return sorted(
            (i.filename, i.file_size, i.CRC, i.compress_type, i.flag_bits & 0x800, z.read(i)) for i in z.infolist())


class Side:
    def __init__(self, root, program, windows):
        self.root, self.program, self.windows = root, program, windows
        self.name = "Windows" if windows else "Linux"
        self.local = os.path.join(root, "local")
        self.profile = os.path.join(root, "profile")
        self.backups = os.path.join(root, "backups")
        self.world = os.path.join(self.local, "Packages", "Microsoft.MinecraftUWP_8wekyb3d8bbwe", "LocalState",
                                  "games", "com.mojang", "minecraftWorlds", WORLD_FOLDER)
        for folder in (self.local, self.profile, self.backups):
            os.makedirs(folder)
        make_world(self.world)

    def native(self, path):
        return "Z:" + path.replace("/", "\\") if self.windows else path

    def run(self, *args):
        if self.windows:
            line = "set LOCALAPPDATA=%s& set USERPROFILE=%s& set APPDATA=& %s %s" % (
                self.native(self.local), self.native(self.profile), self.native(self.program), " ".join(args))
            command = ["wine", "cmd", "/c", line]
            env = dict(os.environ)
        else:
            command = [self.program, *args]
            env = {k: v for k, v in os.environ.items() if k != "APPDATA"}
            env.update(LOCALAPPDATA=self.local, HOME=self.profile, USERPROFILE=self.profile)
        done = subprocess.run(command, env=env, capture_output=True, timeout=60)
        text = [stream.decode("utf-8", "replace").replace("\r\n", "\n") for stream in (done.stdout, done.stderr)]
        return done.returncode, text[0], text[1]

    def must(self, *args):
        code, output, errors = self.run(*args)
        # Under Wine a program that crashed can still end with exit code 0; Wine's report of the crash shows it.
        crashed = any(mark in output + errors for mark in CRASH_MARKS)
        if code != 0 or crashed:
            sys.exit("%s: quarn %s exited %d%s:\n%s%s" % ("Windows" if self.windows else "Linux", " ".join(args), code,
                                                       " after a crash" if crashed else "", output, errors))
        return output

    def only_entry(self, suffix):
        # The store of facts beside the snapshots is no entry of theirs.
        found = [n for n in os.listdir(self.backups) if n.endswith(suffix) and not n.startswith(".quarn-")]
        if len(found) != 1:
            sys.exit("expected one %r in %s, found %s" % (suffix, self.backups, os.listdir(self.backups)))
        return found[0]


def differences(a, b):
    return sorted((k, a.get(k, ("missing",))[:1] + a.get(k, (0, 0, 0))[2:], b.get(k, ("missing",))[:1] +
                   b.get(k, (0, 0, 0))[2:]) for k in set(a) | set(b) if a.get(k) != b.get(k))


def expect(condition, what, details=""):
    if not condition:
        sys.exit("FAILED: %s\n%s" % (what, details))
    print("ok: " + what)


def main():
    linux_quarn, windows_quarn = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory(prefix="quarn-cli-both-") as root:
        sides = [Side(os.path.join(root, "linux"), linux_quarn, False),
                 Side(os.path.join(root, "windows"), windows_quarn, True)]
        original = tree_of(sides[0].world)
        results = []
        for side in sides:
            side.must("settings", "set", "custom_path", side.native(side.backups))
            worlds = side.must("worlds")
            # Each command takes the name that the one before printed, as a script would.
            snapshot = side.must("backup", WORLD_NAME).rstrip("\n")
            expect(snapshot == side.only_entry(""), "%s: backup printed the folder it made" % side.name)
            printed_archive = side.must("export", snapshot).rstrip("\n")
            archive = side.only_entry(".mcworld")
            expect(printed_archive == side.native(os.path.join(side.backups, archive)),
                   "%s: export printed the file it wrote" % side.name, printed_archive)
            snapshot_tree = tree_of(os.path.join(side.backups, snapshot))
            # A changed live world, then the snapshot back over it.
            with open(os.path.join(side.world, "level.dat"), "wb") as f:
                f.write(b"changed")
            with open(os.path.join(side.world, "db", "later ö.ldb"), "wb") as f:
                f.write(b"later")
            # The test's world is no LevelDB world, so its check fails: restored all the same.
            report = side.must("restore", "--anyway", snapshot)
            expect(("restored: %s\n" % snapshot) in report and "replaced: kept\n" in report,
                   "%s: restore said what it restored and what became of the world" % side.name, report)
            # The world it replaced is a snapshot of its own, under the name it printed.
            kept = [line[len("kept as: "):] for line in report.splitlines() if line.startswith("kept as: ")]
            expect(len(kept) == 1 and os.path.isfile(os.path.join(side.backups, kept[0], "level.dat")) and
                   open(os.path.join(side.backups, kept[0], "level.dat"), "rb").read() == b"changed",
                   "%s: restore kept the world it replaced where it said" % side.name, report)
            results.append({"worlds": worlds, "snapshot": snapshot, "snapshot_tree": snapshot_tree,
                            "archive": entries_of(os.path.join(side.backups, archive)),
                            "restored": tree_of(side.world)})
        linux, windows = results
        expect(linux["worlds"] == windows["worlds"] == WORLD_NAME + "\n", "both list the world by its name")
        expect(linux["snapshot"][:-18] == windows["snapshot"][:-18], "snapshot folders named alike")
        expect(linux["snapshot_tree"] == original, "the Linux snapshot is the world, times included")
        expect(windows["snapshot_tree"] == linux["snapshot_tree"], "the snapshot trees are equal")
        expect(len(linux["archive"]) > 0 and windows["archive"] == linux["archive"], "the archives' entries are equal")
        expect(linux["restored"] == original, "the Linux restore puts the world back", differences(original, linux["restored"]))
        expect(windows["restored"] == original, "the Windows restore puts the world back",
               differences(original, windows["restored"]))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The player as a desktop installs and uses it.

The build is installed with `cmake --install` into a temporary prefix whose name holds blanks and the
characters desktop launchers reserve. The desktop entry is then read as a launcher reads it (the string and
Exec quoting rules desktop launchers follow, implemented here on their own) and its
command line is run, with and without a file; GLib's `gio` launches it too, and finds the lesson type
through the installed shared-mime-info package. The manual pages must format cleanly and name every option
the tools' --help names.

Usage: desktop_integration_test.py SOURCE_DIR BUILD_DIR [unittest arguments]
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

SOURCE_DIR = ""
BUILD_DIR = ""
# Blanks, quotes, a dollar, a backquote: each breaks an unquoted or badly quoted Exec line. (CMake itself
# cannot install below a name with a backslash; a percent sign is checked with the escaping alone, below.)
PREFIX_NAME = "Quelvo lessons \"one\" $HOME `two` it's"
RESERVED = set(" \t\n\"'\\><~|&;$*?#()`")


def unescape_string(value):
    """A value of string type: \\s \\n \\t \\r \\\\ stand for their characters."""
    out, i = [], 0
    while i < len(value):
        if value[i] == "\\" and i + 1 < len(value):
            escaped = {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}.get(value[i + 1])
            if escaped is None:
                raise ValueError(f"unknown escape in {value!r}")
            out.append(escaped)
            i += 2
        else:
            out.append(value[i])
            i += 1
    return "".join(out)


def split_exec(value, files):
    """The Exec key's arguments, with %f given the first of `files` (or dropped) and %% a percent sign.

    As strict as launchers' own rules: a reserved character outside quotes, or a field code inside them,
    is an error rather than a guess."""
    args, current, in_word, i = [], [], False, 0
    while i < len(value):
        c = value[i]
        if c == " ":
            if in_word:
                args.append(("".join(current), False))
                current, in_word = [], False
            i += 1
        elif c == '"':
            if in_word:
                raise ValueError(f"quote inside an argument: {value!r}")
            i += 1
            while True:
                if i >= len(value):
                    raise ValueError(f"unterminated quote: {value!r}")
                c = value[i]
                if c == '"':
                    i += 1
                    break
                if c == "\\":
                    if i + 1 >= len(value) or value[i + 1] not in '"`$\\':
                        raise ValueError(f"backslash before an ordinary character: {value!r}")
                    current.append(value[i + 1])
                    i += 2
                elif c == "%":
                    if value[i + 1 : i + 2] != "%":
                        raise ValueError(f"field code inside quotes: {value!r}")
                    current.append("%")
                    i += 2
                else:
                    current.append(c)
                    i += 1
            if i < len(value) and value[i] != " ":
                raise ValueError(f"text right after a quoted argument: {value!r}")
            args.append(("".join(current), True))
            current = []
        else:
            if c in RESERVED:
                raise ValueError(f"reserved character {c!r} outside quotes: {value!r}")
            current.append(c)
            in_word = True
            i += 1
    if in_word:
        args.append(("".join(current), False))

    argv = []
    for arg, quoted in args:
        if not quoted and arg == "%f":
            argv.extend(files[:1])
        elif not quoted and "%" in arg.replace("%%", ""):
            raise ValueError(f"field code in {arg!r}, which the entry does not use")
        elif not quoted:
            argv.append(arg.replace("%%", "%"))
        else:
            argv.append(arg)
    return argv


def read_entry(path):
    entry = {}
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    assert lines[0] == "[Desktop Entry]", lines[0]
    for line in lines[1:]:
        if line and not line.startswith("#"):
            key, _, value = line.partition("=")
            entry[key] = value
    return entry


def clean_environment(**extra):
    """No display at all: the program runs on the toolkit's off-screen platform."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM") and not k.startswith("XDG_")}
    env.update(extra)
    return env


def open_lessons(pid):
    """The .tvk files the process holds open."""
    found = set()
    try:
        for fd in os.listdir(f"/proc/{pid}/fd"):
            try:
                target = os.readlink(f"/proc/{pid}/fd/{fd}")
            except OSError:
                continue
            if target.endswith(".tvk"):
                found.add(target)
    except OSError:
        pass
    return found


def wait_for(condition, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.05)
    return condition()


def processes_of(binary):
    """Processes running `binary`."""
    pids = []
    for name in os.listdir("/proc"):
        try:
            if name.isdigit() and os.readlink(f"/proc/{name}/exe") == binary:
                pids.append(int(name))
        except OSError:
            continue
    return pids


class Installed(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="quelvo-install-")
        cls.prefix = os.path.join(cls.root, PREFIX_NAME)
        result = subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", cls.prefix],
                                capture_output=True, text=True)
        if result.returncode != 0:
            raise AssertionError(f"cmake --install failed:\n{result.stdout}\n{result.stderr}")
        cls.share = os.path.join(cls.prefix, "share")
        cls.entry_path = os.path.join(cls.share, "applications", "org.quelvo.Quelvo.desktop")
        cls.binary = os.path.join(cls.prefix, "bin", "quelvo")
        cls.guard = os.path.join(cls.prefix, "libexec", "quelvo", "quelvo-guard")
        cls.lessons = os.path.join(cls.root, "уроки с пробелом")
        os.makedirs(cls.lessons)
        cls.lesson = os.path.join(cls.lessons, "урок 1.tvk")
        with open(cls.lesson, "wb") as f:
            f.write(b"Stop\r\n")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def run_until_it_holds(self, argv, cwd, expected_lesson):
        """Runs the player, waits until it holds `expected_lesson` open, then ends it with SIGTERM."""
        log = open(os.path.join(self.root, "program.log"), "w+")
        program = subprocess.Popen(argv, cwd=cwd, env=clean_environment(QT_QPA_PLATFORM="offscreen"),
                                   stdout=log, stderr=subprocess.STDOUT)
        try:
            held = wait_for(lambda: expected_lesson in open_lessons(program.pid), 10)
            self.assertTrue(held, f"{argv} never opened {expected_lesson}; it holds {open_lessons(program.pid)}, "
                                  f"exit status {program.poll()}")
            self.assertEqual(os.readlink(f"/proc/{program.pid}/cwd"), cwd)
            # The installed player found its installed display-mode guard; the guard ends with it.
            self.assertEqual(len(processes_of(self.guard)), 1, "no guard runs beside the player")
            program.send_signal(signal.SIGTERM)
            self.assertEqual(program.wait(10), 0)
            self.assertTrue(wait_for(lambda: not processes_of(self.guard), 10), "the guard outlived the player")
        finally:
            if program.poll() is None:
                program.kill()
                program.wait()
            log.seek(0)
            output = log.read()
            log.close()
        return output

    def test_everything_is_in_place(self):
        for path in ["bin/quelvo", "libexec/quelvo/quelvo-guard", "bin/quelvo-check", "bin/quelvo-frames", "bin/quelvo-handout",
                     "share/quelvo/Dode/Dode.tvk",
                     "share/icons/hicolor/48x48/apps/org.quelvo.Quelvo.png",
                     "share/applications/org.quelvo.Quelvo.desktop", "share/metainfo/org.quelvo.Quelvo.metainfo.xml",
                     "share/mime/packages/quelvo.xml", "share/man/man1/quelvo.1",
                     "share/man/man1/quelvo-check.1", "share/man/man1/quelvo-frames.1",
                     "share/man/man1/quelvo-handout.1", "share/man/man1/quelvo-formula.1"]:
            self.assertTrue(os.path.exists(os.path.join(self.prefix, path)), path)

    @unittest.skipUnless(shutil.which("desktop-file-validate"), "needs desktop-file-validate (desktop-file-utils)")
    def test_the_entry_validates(self):
        result = subprocess.run(["desktop-file-validate", self.entry_path], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(result.stdout + result.stderr, "")

    @unittest.skipUnless(shutil.which("appstreamcli"), "needs appstreamcli (appstream)")
    def test_the_metainfo_validates_and_names_what_is_installed(self):
        metainfo = os.path.join(self.share, "metainfo", "org.quelvo.Quelvo.metainfo.xml")
        result = subprocess.run(["appstreamcli", "validate", "--no-net", "--strict", metainfo],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        # --strict fails on errors, warnings and notes; only pedantic hints (an id with capitals, as meant) pass.
        with open(os.path.join(SOURCE_DIR, "CMakeLists.txt")) as f:
            version = re.search(r"project\(quelvo VERSION ([0-9.]+)", f.read()).group(1)
        with open(metainfo, encoding="utf-8") as f:
            text = f.read()
        self.assertIn(f'<release version="{version}" date="', text)
        self.assertIn("<mediatype>application/x-quelvo-lesson</mediatype>", text)
        launchable = re.search(r'<launchable type="desktop-id">([^<]+)</launchable>', text).group(1)
        self.assertTrue(os.path.exists(os.path.join(self.share, "applications", launchable)), launchable)
        self.assertEqual(read_entry(self.entry_path)["Icon"], "org.quelvo.Quelvo")

    def test_the_entry_opens_lesson_files(self):
        entry = read_entry(self.entry_path)
        self.assertEqual(entry["MimeType"], "application/x-quelvo-lesson;")
        self.assertEqual(unescape_string(entry["Path"]), os.path.join(self.share, "quelvo"))

    def test_the_entry_s_command_line_plays_the_file_it_is_given(self):
        entry = read_entry(self.entry_path)
        argv = split_exec(unescape_string(entry["Exec"]), [self.lesson])
        self.assertEqual(argv, [self.binary, self.lesson])
        self.run_until_it_holds(argv, unescape_string(entry["Path"]), self.lesson)

    def test_the_entry_s_command_line_without_a_file_plays_the_shipped_lesson(self):
        entry = read_entry(self.entry_path)
        argv = split_exec(unescape_string(entry["Exec"]), [])
        self.assertEqual(argv, [self.binary])
        folder = unescape_string(entry["Path"])
        self.run_until_it_holds(argv, folder, os.path.join(folder, "Dode", "Dode.tvk"))

    @unittest.skipUnless(shutil.which("gio"), "needs gio (libglib2.0-bin)")
    def test_gio_finds_the_type_and_launches_the_player_with_the_file(self):
        env = clean_environment(XDG_DATA_DIRS=f"{self.share}:/usr/share", XDG_DATA_HOME=os.path.join(self.root, "home"),
                                QT_QPA_PLATFORM="offscreen")
        info = subprocess.run(["gio", "info", "-a", "standard::content-type", self.lesson],
                              env=env, capture_output=True, text=True)
        self.assertIn("standard::content-type: application/x-quelvo-lesson", info.stdout, info.stderr)
        handlers = subprocess.run(["gio", "mime", "application/x-quelvo-lesson"], env=env, capture_output=True, text=True)
        self.assertIn("Default application for “application/x-quelvo-lesson”: org.quelvo.Quelvo.desktop", handlers.stdout,
                      handlers.stderr)

        # The player inherits gio's output: a file, since a pipe would stay open as long as the player runs.
        with open(os.path.join(self.root, "gio.log"), "w+") as log:
            launched = subprocess.run(["gio", "launch", self.entry_path, self.lesson], env=env, stdout=log,
                                      stderr=subprocess.STDOUT)
            log.seek(0)
            self.assertEqual(launched.returncode, 0, log.read())
        players = lambda: [pid for pid in processes_of(self.binary) if self.lesson in open_lessons(pid)]
        found = wait_for(lambda: players(), 10)
        pids = players()
        try:
            self.assertTrue(found, "gio launched no player holding the lesson")
            self.assertEqual(len(pids), 1, pids)
            self.assertEqual(os.readlink(f"/proc/{pids[0]}/cwd"), os.path.join(self.share, "quelvo"))
        finally:
            # Not our child (gio started it): end it, and wait until it and its guard are gone.
            for pid in pids:
                os.kill(pid, signal.SIGTERM)
            self.assertTrue(wait_for(lambda: not processes_of(self.binary), 10), "the launched player did not end")

    def test_the_mime_package_is_well_formed_and_names_the_type(self):
        package = os.path.join(self.share, "mime", "packages", "quelvo.xml")
        if shutil.which("xmllint"):
            result = subprocess.run(["xmllint", "--noout", package], capture_output=True, text=True)
            self.assertEqual(result.returncode, 0, result.stderr)
        if not shutil.which("update-mime-database"):
            self.skipTest("needs update-mime-database (shared-mime-info)")
        # A database of its own, so nothing but this package is read and every complaint is ours (its data
        # folder is named as the one searched, or the tool adds a note).
        data = os.path.join(self.root, "mime-check")
        database = os.path.join(data, "mime")
        os.makedirs(os.path.join(database, "packages"))
        shutil.copy(package, os.path.join(database, "packages"))
        result = subprocess.run(["update-mime-database", database], capture_output=True, text=True,
                                env=clean_environment(XDG_DATA_HOME=data, XDG_DATA_DIRS=data))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, "")
        with open(os.path.join(database, "globs2")) as f:
            self.assertIn("application/x-quelvo-lesson:*.tvk", f.read())
        with open(os.path.join(database, "application", "x-quelvo-lesson.xml"), encoding="utf-8") as f:
            described = f.read()
        self.assertIn("<comment>Quelvo lesson</comment>", described)
        self.assertIn('<comment xml:lang="ru">Урок Quelvo</comment>', described)
        # The install brought the prefix's own database up to date as well.
        with open(os.path.join(self.share, "mime", "globs2")) as f:
            self.assertIn("application/x-quelvo-lesson:*.tvk", f.read())


class ManualPages(unittest.TestCase):
    TOOLS = ["quelvo", "quelvo-check", "quelvo-frames", "quelvo-handout", "quelvo-formula", "quelvo-web", "quelvo-video"]

    def page(self, tool):
        """The page as the build made it, with the project's version."""
        return os.path.join(BUILD_DIR, "man", f"{tool}.1")

    @unittest.skipUnless(shutil.which("groff"), "needs groff (groff-base)")
    def test_they_format_without_a_warning(self):
        for tool in self.TOOLS:
            result = subprocess.run(["groff", "-k", "-Tutf8", "-man", "-ww", "-z", self.page(tool)],
                                    capture_output=True, text=True)
            self.assertEqual((result.returncode, result.stderr), (0, ""), tool)

    @unittest.skipUnless(shutil.which("man"), "needs man (man-db)")
    def test_man_shows_them_without_a_warning(self):
        for tool in self.TOOLS:
            result = subprocess.run(["man", "--warnings", "-l", self.page(tool)], capture_output=True, text=True,
                                    env=clean_environment(MANWIDTH="80", MAN_KEEP_FORMATTING="0"))
            self.assertEqual((result.returncode, result.stderr), (0, ""), tool)
            self.assertIn(tool.upper(), result.stdout, tool)

    def test_they_carry_the_program_s_version(self):
        with open(os.path.join(SOURCE_DIR, "CMakeLists.txt")) as f:
            version = re.search(r"project\(quelvo VERSION ([0-9.]+)", f.read()).group(1)
        for tool in self.TOOLS:
            with open(self.page(tool), encoding="utf-8") as f:
                self.assertIn(f'"Quelvo {version}"', f.readline(), tool)

    def test_they_name_every_option_of_the_tools_help(self):
        for tool in self.TOOLS:
            with open(self.page(tool), encoding="utf-8") as f:
                page = f.read().replace("\\-", "-")
            help_text = subprocess.run([os.path.join(BUILD_DIR, tool), "--help"], env=clean_environment(),
                                       capture_output=True, text=True, check=True).stdout
            # The program's own options, as the help lists them ("  -h, --help", "--pauses ...").
            options = set(re.findall(r"(?<![\w-])(--[a-z][a-z-]*)", help_text))
            self.assertTrue(options, tool)
            for option in options:
                self.assertIn(option, page, f"{tool}.1 does not describe {option}")


class ExecEscaping(unittest.TestCase):
    """The install's escaping, read back with the launcher's rules, gives every path back unchanged."""

    PATHS = [
        "/usr/local/bin/quelvo",
        "/opt/My Lessons/bin/quelvo",
        '/opt/"quoted"/bin/quelvo',
        "/opt/$HOME/`date`/bin/quelvo",
        "/opt/back\\slash/bin/quelvo",
        "/opt/100%/bin/quelvo",
        "/opt/it's; rm -rf ~ & (x) | <y> #z * ?/bin/quelvo",
        "/opt/tab\tnewline\nreturn\r/bin/quelvo",
        "/opt/уроки/bin/quelvo",
    ]

    def test_every_path_comes_back_whole(self):
        with tempfile.TemporaryDirectory() as folder:
            driver = os.path.join(folder, "escape.cmake")
            with open(driver, "w") as f:
                f.write(f'include("{SOURCE_DIR}/shell/DesktopEntryEscape.cmake")\n'
                        'quelvo_desktop_exec_argument(escaped "${VALUE}")\n'
                        'file(WRITE "${OUT}" "${escaped}")\n')
            for path in self.PATHS:
                out = os.path.join(folder, "out")
                subprocess.run(["cmake", f"-DVALUE={path}", f"-DOUT={out}", "-P", driver], check=True)
                with open(out, encoding="utf-8") as f:
                    written = f.read()
                self.assertNotIn("\n", written, "a value is one line")
                self.assertEqual(split_exec(unescape_string(written + " %f"), ["/x.tvk"]), [path, "/x.tvk"],
                                 written)


if __name__ == "__main__":
    SOURCE_DIR, BUILD_DIR = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)

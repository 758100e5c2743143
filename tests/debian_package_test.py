# SPDX-License-Identifier: GPL-3.0-or-later
"""The Debian package: built from a copy of the tree with dpkg-buildpackage, its contents listed, checked by
lintian, installed with dpkg into a root of its own, and played from there.

Usage: debian_package_test.py SOURCE_DIR
"""

import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE_DIR = None


def project_version():
    with open(os.path.join(SOURCE_DIR, "CMakeLists.txt")) as f:
        return re.search(r"project\(quelvo VERSION ([0-9.]+)", f.read()).group(1)


def offscreen(**extra):
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM") and not k.startswith("XDG_")}
    env.update(QT_QPA_PLATFORM="offscreen", **extra)
    return env


@unittest.skipUnless(shutil.which("dpkg-buildpackage") and shutil.which("dh"), "needs dpkg-dev and debhelper")
class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="quelvo-package-")
        # A copy of the tracked and new files: dpkg-buildpackage writes into the tree and beside it.
        tree = os.path.join(cls.folder, "quelvo")
        files = subprocess.run(["git", "ls-files", "-co", "--exclude-standard", "-z"], cwd=SOURCE_DIR, check=True,
                               capture_output=True).stdout.decode().split("\0")
        for name in filter(None, files):
            source = os.path.join(SOURCE_DIR, name)
            if os.path.isfile(source) and not os.path.islink(source):
                os.makedirs(os.path.dirname(os.path.join(tree, name)), exist_ok=True)
                shutil.copy2(source, os.path.join(tree, name))
        cls.build = subprocess.run(["dpkg-buildpackage", "-b", "-us", "-uc"], cwd=tree, capture_output=True,
                                   text=True, env=dict(os.environ, DEB_BUILD_OPTIONS="parallel=6"))
        cls.deb = os.path.join(cls.folder, "quelvo_%s_amd64.deb" % project_version())

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def setUp(self):
        self.assertEqual(self.build.returncode, 0, self.build.stdout[-3000:] + self.build.stderr[-3000:])
        self.assertTrue(os.path.isfile(self.deb), os.listdir(self.folder))

    def test_it_holds_the_programs_and_what_the_desktop_looks_for(self):
        listing = subprocess.run(["dpkg", "--contents", self.deb], capture_output=True, text=True, check=True).stdout
        paths = {line.split()[5].lstrip(".") for line in listing.splitlines()}
        for path in ["/usr/bin/quelvo", "/usr/libexec/quelvo/quelvo-guard", "/usr/bin/quelvo-check", "/usr/bin/quelvo-frames", "/usr/bin/quelvo-handout",
                     "/usr/bin/quelvo-web", "/usr/bin/quelvo-video", "/usr/bin/quelvo-formula",
                     "/usr/share/quelvo/formula/formula_notation.py", "/usr/share/quelvo/Dode/Dode.tvk",
                     "/usr/share/applications/org.quelvo.Quelvo.desktop",
                     "/usr/share/metainfo/org.quelvo.Quelvo.metainfo.xml",
                     "/usr/share/icons/hicolor/48x48/apps/org.quelvo.Quelvo.png",
                     "/usr/share/mime/packages/quelvo.xml", "/usr/share/man/man1/quelvo.1.gz",
                     "/usr/share/man/man1/quelvo-formula.1.gz", "/usr/share/man/man1/quelvo-video.1.gz", "/usr/share/doc/quelvo/copyright"]:
            self.assertIn(path, paths)
        fields = subprocess.run(["dpkg-deb", "--field", self.deb, "Depends"], capture_output=True, text=True,
                                check=True).stdout
        for needed in ["python3-pil", "python3-numpy", "python3-matplotlib", "fonts-liberation2", "qt6-qpa-plugins",
                       "libqt6widgets6"]:
            self.assertIn(needed, fields)

    @unittest.skipUnless(shutil.which("lintian"), "needs lintian")
    def test_lintian_finds_no_error_and_readme_justifies_every_warning(self):
        result = subprocess.run(["lintian", "--no-cfg", self.deb], capture_output=True, text=True)
        lines = result.stdout.splitlines()
        self.assertEqual([line for line in lines if line.startswith("E:")], [], result.stdout)
        with open(os.path.join(SOURCE_DIR, "README.md"), encoding="utf-8") as f:
            readme = f.read()
        for line in lines:
            if line.startswith("W:"):
                tag = line.split()[2]
                self.assertIn("`%s`" % tag, readme, "README does not justify: " + line)

    def test_installed_with_dpkg_it_registers_the_lesson_type_and_plays(self):
        root = os.path.join(self.folder, "root")
        admin = os.path.join(root, "var", "lib", "dpkg")
        for sub in ("info", "updates", "triggers"):
            os.makedirs(os.path.join(admin, sub), exist_ok=True)
        open(os.path.join(admin, "status"), "w").close()
        # Its dependencies are this machine's, outside the root; the scripts run unrooted, as none touch /.
        result = subprocess.run(["dpkg", "--root=" + root, "--force-depends", "--force-script-chrootless",
                                 "--force-not-root", "--no-triggers", "-i", self.deb], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        status = subprocess.run(["dpkg-query", "--admindir=" + admin, "-W", "-f=${Status} ${Version}", "quelvo"],
                                capture_output=True, text=True).stdout
        self.assertEqual(status, "install ok installed %s" % project_version())

        usr = os.path.join(root, "usr")
        share = os.path.join(usr, "share")
        # What the shared-mime-info and desktop-file-utils triggers do on a real machine.
        subprocess.run(["update-mime-database", os.path.join(share, "mime")], check=True, capture_output=True,
                       env=offscreen(XDG_DATA_DIRS=share))
        subprocess.run(["update-desktop-database", os.path.join(share, "applications")], check=True)
        lesson = os.path.join(self.folder, "урок.tvk")
        with open(lesson, "wb") as f:
            f.write(b"Memo\r\n10\r\nA lesson\r\nStop\r\n")
        with open(os.path.join(share, "mime", "globs2")) as f:
            self.assertIn("application/x-quelvo-lesson:*.tvk", f.read())
        with open(os.path.join(share, "applications", "mimeinfo.cache")) as f:
            self.assertIn("application/x-quelvo-lesson=org.quelvo.Quelvo.desktop;", f.read().splitlines())
        if shutil.which("gio"):
            # File managers ask GLib; its launchers take only an entry whose program is there, so the program
            # (at /usr/bin here, outside the root) is not asked for.
            env = offscreen(XDG_DATA_DIRS=share, XDG_DATA_HOME=os.path.join(self.folder, "home"))
            info = subprocess.run(["gio", "info", "-a", "standard::content-type", lesson], env=env,
                                  capture_output=True, text=True)
            self.assertIn("standard::content-type: application/x-quelvo-lesson", info.stdout, info.stderr)
        entry = os.path.join(share, "applications", "org.quelvo.Quelvo.desktop")
        with open(entry, encoding="utf-8") as f:
            self.assertIn('Exec="/usr/bin/quelvo" %f\n', f.read())
        if shutil.which("desktop-file-validate"):
            validated = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
            self.assertEqual((validated.returncode, validated.stdout + validated.stderr), (0, ""))

        bin_dir = os.path.join(usr, "bin")
        version = subprocess.run([os.path.join(bin_dir, "quelvo"), "--version"], capture_output=True, text=True)
        self.assertEqual(version.stdout.splitlines()[0], "quelvo (Quelvo) %s" % project_version())
        # The shipped lesson, played through in the installed player's window, off screen.
        frames = os.path.join(self.folder, "frames")
        played = subprocess.run([os.path.join(bin_dir, "quelvo-frames"), "--pauses",
                                 os.path.join(share, "quelvo", "Dode", "Dode.tvk"), frames], capture_output=True,
                                text=True, env=offscreen())
        self.assertEqual(played.returncode, 0, played.stderr)
        self.assertRegex(played.stdout, r"\d+ steps, \d+ frames, [1-9]\d* pauses, 0 error boxes")
        # The installed formula tool finds its modules in the root it was installed to.
        picture = os.path.join(self.folder, "Im3.png")
        made = subprocess.run([os.path.join(bin_dir, "quelvo-formula"), "--slot", "3", "-o", picture, "x^2"],
                              capture_output=True, text=True)
        self.assertEqual(made.returncode, 0, made.stderr)
        self.assertTrue(os.path.isfile(picture))


if __name__ == "__main__":
    SOURCE_DIR = sys.argv[1]
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)

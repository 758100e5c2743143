#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The player as a screen reader reads it, and driven by the keyboard alone.

Run inside a session bus of its own (dbus-run-session): starts the desktop's accessibility bus
(at-spi-bus-launcher) and Xvfb at 800x600x16, plays a small lesson in the real program with the toolkit's
accessibility on, reads the tree with pyatspi and presses real keys with xdotool.

Usage: dbus-run-session -- accessibility_test.py QUELVO_BINARY
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import warnings

# pyatspi calls what the library it wraps has since renamed; that says nothing about the program.
warnings.filterwarnings("ignore", category=DeprecationWarning)
warnings.filterwarnings("ignore", category=ImportWarning)

BINARY = None
DISPLAY = None
XVFB = None
pyatspi = None
GLib = None
_started = []  # process groups to end when the tests end

HALT_1 = "Первая страница"
HALT_2 = "Вторая"
LESSON_LINES = ["Memo", "10", HALT_1, "Pause", "MemoAdd", "10", HALT_2, "Stop"]
# Memo replaces the panel's text, MemoAdd adds a line to it.
PANEL_AT_HALT = {1: HALT_1, 2: HALT_1 + "\r\n" + HALT_2}

ABOUT_TITLE = "О программе"
PLAYER_PARTS = [
    ("image", None),
    ("text", ""),
    ("push button", "Дальше"),
    ("push button", "В начало"),
    ("push button", "Об авторах"),
    ("push button", "Выход"),
    ("label", "Скорость просмотра"),
    ("slider", "Скорость просмотра"),
]


def start(args, log, pass_fds=()):
    process = subprocess.Popen(args, stdout=log, stderr=subprocess.STDOUT, pass_fds=pass_fds,
                               start_new_session=True)
    _started.append(process)
    return process


def stop(process):
    if process.poll() is None:
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        process.wait()


def setUpModule():
    global DISPLAY, XVFB, pyatspi, GLib
    folder = tempfile.mkdtemp(prefix="quelvo-a11y-")
    setUpModule.folder = folder
    # The launcher's socket goes in the runtime folder (without one, in a fixed folder under the home): one
    # of this run's own, so runs side by side each keep their own bus.
    runtime = os.path.join(folder, "runtime")
    os.makedirs(runtime, mode=0o700)
    os.environ["XDG_RUNTIME_DIR"] = runtime
    with open(os.path.join(folder, "bus.log"), "w") as log:
        start(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], log)
    read_end, write_end = os.pipe()
    with open(os.path.join(folder, "xvfb.log"), "w") as log:
        XVFB = start(["Xvfb", "-screen", "0", "800x600x16", "-nolisten", "tcp", "-noreset", "-displayfd", str(write_end)],
              log, pass_fds=(write_end,))
    os.close(write_end)
    # The server writes the number and the newline apiece, and ends when the second finds the pipe closed.
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    number = number.decode().strip()
    os.close(read_end)
    if not number:
        raise RuntimeError("Xvfb did not start")
    DISPLAY = ":" + number
    from gi.repository import Gio
    from gi.repository import GLib as glib
    # pyatspi finds the accessibility bus through the session bus when it is loaded, and one loaded before
    # the launcher has taken its name there would read another bus (one it starts itself), with no program
    # on it: loaded once the name is taken.
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    deadline = time.monotonic() + 30
    while not session.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                "NameHasOwner", glib.Variant("(s)", ("org.a11y.Bus",)), None,
                                Gio.DBusCallFlags.NONE, -1, None).unpack()[0]:
        if time.monotonic() > deadline:
            raise RuntimeError("the accessibility bus did not start")
        time.sleep(0.05)
    import pyatspi as atspi
    pyatspi, GLib = atspi, glib
    warnings.filterwarnings("ignore", category=DeprecationWarning)


def tearDownModule():
    for process in reversed(_started):
        stop(process)
    shutil.rmtree(setUpModule.folder, ignore_errors=True)


def pump(seconds=0.05):
    """Lets pyatspi deliver what the bus has brought, for about `seconds`."""
    context = GLib.MainContext.default()
    deadline = time.monotonic() + seconds
    while True:
        while context.iteration(False):
            pass
        if time.monotonic() >= deadline:
            return
        time.sleep(0.01)


def wait_for(predicate, seconds=10.0):
    deadline = time.monotonic() + seconds
    while True:
        try:
            value = predicate()
        except Exception:  # an object that went away while it was read
            value = None
        if value:
            return value
        if time.monotonic() >= deadline:
            return value
        pump()


def states(accessible):
    return {pyatspi.stateToString(state) for state in accessible.getState().getStates()}


def children(accessible):
    return [accessible.getChildAtIndex(i) for i in range(accessible.childCount)]


def text_of(accessible):
    text = accessible.queryText()
    return text.getText(0, text.characterCount)


def describe(accessible, depth=0):
    """The tree below `accessible` as a screen reader meets it, one line an object."""
    line = "  " * depth + "%s %r" % (accessible.getRoleName(), accessible.name)
    if accessible.description:
        line += " description=%r" % accessible.description
    line += " [%s]" % ", ".join(sorted(states(accessible)))
    try:
        line += " text=%r" % text_of(accessible)
    except NotImplementedError:
        pass
    try:
        value = accessible.queryValue()
        line += " value=%g (%g..%g)" % (value.currentValue, value.minimumValue, value.maximumValue)
    except NotImplementedError:
        pass
    try:
        action = accessible.queryAction()
        line += " actions=%s" % ["%s (%s)" % (action.getName(i), action.getKeyBinding(i))
                                 for i in range(action.nActions)]
    except NotImplementedError:
        pass
    lines = [line]
    for child in children(accessible):
        lines += describe(child, depth + 1)
    return lines


class Player:
    """The program on the test's display, playing the lesson from a folder of its own."""

    def __init__(self, lesson=LESSON_LINES, arguments=()):
        self.folder = tempfile.mkdtemp(prefix="quelvo-a11y-run-")
        if lesson is not None:
            os.makedirs(os.path.join(self.folder, "Dode"))
            with open(os.path.join(self.folder, "Dode", "Dode.tvk"), "wb") as script:
                script.write(b"".join(line.encode("cp1251") + b"\r\n" for line in lesson))
        runtime = os.path.join(self.folder, "runtime")
        os.makedirs(runtime, mode=0o700)
        env = {key: value for key, value in os.environ.items()
               if key not in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY")}
        env.update(DISPLAY=DISPLAY, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", XDG_RUNTIME_DIR=runtime)
        self.log = open(os.path.join(self.folder, "program.log"), "w")
        self.process = subprocess.Popen([BINARY, *arguments], cwd=self.folder, env=env, stdout=self.log,
                                        stderr=subprocess.STDOUT, start_new_session=True)
        _started.append(self.process)

    def close(self):
        stop(self.process)
        self.log.close()
        shutil.rmtree(self.folder, ignore_errors=True)

    def what_went_wrong(self):
        """What the program wrote and what the bus holds, for a failure's message."""
        self.log.flush()
        with open(os.path.join(self.folder, "program.log"), errors="replace") as log:
            written = log.read()[-2000:]
        try:
            apps = [(app.name, app.get_process_id(), [(w.getRoleName(), w.name, sorted(states(w)))
                                                      for w in children(app)])
                    for app in children(pyatspi.Registry.getDesktop(0)) if app is not None]
        except Exception as error:
            apps = repr(error)
        with open(os.path.join(setUpModule.folder, "xvfb.log"), errors="replace") as log:
            server = log.read()[-2000:]
        return "program %d (ended: %r) wrote:\n%s\non the bus: %r\nXvfb (ended: %r) wrote:\n%s" % (
            self.process.pid, self.process.poll(), written, apps, XVFB.poll(), server)

    def application(self):
        desktop = pyatspi.Registry.getDesktop(0)
        for app in children(desktop):
            try:
                if app is not None and app.get_process_id() == self.process.pid:
                    return app
            except Exception:
                continue
        return None

    def window(self, role, name):
        """The program's window of `role` and `name`, once it is showing."""
        def showing():
            app = self.application()
            for window in children(app) if app else []:
                if window.getRoleName() == role and window.name == name and "showing" in states(window):
                    return window
            return None
        return wait_for(showing, 20)

    def player_window(self):
        """The player window, once it is showing with the speed control focused."""
        def ready():
            frame = self.window("frame", "Quelvo")
            if frame and "focused" in states(children(frame)[-1]):
                return frame
            return None
        return wait_for(ready, 20)

    def exit_status(self, seconds=10):
        try:
            return self.process.wait(seconds)
        except subprocess.TimeoutExpired:
            return None


def at_halt(panel, halt):
    """Whether the panel says what it says at `halt` (1, 2), and the lesson has had the time to halt there:
    the halt comes one step, 250 ms at the start's speed, after the text."""
    if not wait_for(lambda: text_of(panel) == PANEL_AT_HALT[halt], 10):
        return False
    pump(1.0)
    return text_of(panel) == PANEL_AT_HALT[halt]


def key(*names):
    subprocess.run(["xdotool", "key", *names], env=dict(os.environ, DISPLAY=DISPLAY), check=True)


def press(accessible):
    action = accessible.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    assert "Press" in names, names
    action.doAction(names.index("Press"))


class Events:
    """The events of `kinds` that reach a screen reader, as (kind, role, name) and detail."""

    def __init__(self, *kinds):
        self.kinds = kinds
        self.seen = []
        pyatspi.Registry.registerEventListener(self._heard, *kinds)

    def _heard(self, event):
        try:
            self.seen.append((event.type, event.source.getRoleName(), event.source.name, event.any_data))
        except Exception:
            self.seen.append((event.type, None, None, None))

    def clear(self):
        self.seen = []

    def close(self):
        pyatspi.Registry.deregisterEventListener(self._heard, *self.kinds)


class TreeTest(unittest.TestCase):
    """What the player window and the about window say they are."""

    def test_every_part_named_with_its_role_and_state(self):
        player = Player()
        self.addCleanup(player.close)
        frame = player.player_window()
        self.assertIsNotNone(frame, player.what_went_wrong())
        print("\nThe player window as a screen reader reads it:\n" + "\n".join(describe(frame)))

        self.assertIn("active", states(frame))
        parts = children(frame)
        self.assertEqual([(part.getRoleName(), part.name) for part in parts],
                         [(role, name if name is not None else "Dode.tvk") for role, name in PLAYER_PARTS])
        surface, panel, next_button, restart, authors, exit_button, label, speed = parts

        self.assertTrue(surface.description.endswith(os.path.join("Dode", "Dode.tvk")), surface.description)
        # Read-only text to read, not a control that is off; it never takes the focus.
        panel_states = states(panel)
        self.assertTrue({"read only", "enabled", "multi line", "showing"} <= panel_states, panel_states)
        self.assertFalse({"editable", "focusable"} & panel_states, panel_states)
        self.assertTrue(text_of(panel))

        for button, keys in ((next_button, "Return"), (restart, "Ctrl+R"), (authors, "F1"),
                             (exit_button, "Ctrl+Q")):
            button_states = states(button)
            self.assertTrue({"enabled", "sensitive", "showing"} <= button_states, (button.name, button_states))
            self.assertNotIn("focusable", button_states, button.name)
            action = button.queryAction()
            self.assertEqual([action.getName(i) for i in range(action.nActions)], ["Press"], button.name)
            self.assertEqual(action.getKeyBinding(0).split(";")[0], keys, button.name)
            extent = button.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            self.assertEqual((extent.width, extent.height), (113 if button != authors else 111, 25), button.name)

        # The speed is the step interval: the fastest, 250 ms, at start; the label names it.
        self.assertTrue({"focusable", "focused"} <= states(speed))
        value = speed.queryValue()
        self.assertEqual((value.currentValue, value.minimumValue, value.maximumValue), (250, 250, 750))
        labelled_by = [relation for relation in speed.getRelationSet()
                       if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY]
        self.assertEqual([relation.getTarget(0).name for relation in labelled_by], ["Скорость просмотра"])
        value.currentValue = 600
        self.assertTrue(wait_for(lambda: speed.queryValue().currentValue == 600, 5))
        key("End")
        self.assertTrue(wait_for(lambda: speed.queryValue().currentValue == 250, 5), "End did not reach it")

        press(authors)
        about = player.window("dialog", ABOUT_TITLE)
        self.assertIsNotNone(about, "the authors button showed no dialog")
        print("\nThe about window:\n" + "\n".join(describe(about)))
        about_parts = children(about)
        ok = [part for part in about_parts if part.getRoleName() == "push button"]
        self.assertEqual([part.name for part in ok], ["ОК"])
        self.assertIn("is default", states(ok[0]))
        labels = [part.name for part in about_parts if part.getRoleName() == "label"]
        self.assertEqual(len(labels), 8)
        self.assertEqual(labels[:2], ["Quelvo", "Авторы разработчики"])
        self.assertIn("Преподаватели консультанты", labels)
        press(ok[0])
        self.assertTrue(wait_for(lambda: "showing" not in states(about), 5), "ОК left the dialog showing")

        press(exit_button)
        self.assertEqual(player.exit_status(), 0)

    def test_an_error_box_is_an_alert(self):
        player = Player(lesson=None)
        self.addCleanup(player.close)
        alert = player.window("alert", "Quelvo")
        self.assertIsNotNone(alert, player.what_went_wrong())
        print("\nThe error box:\n" + "\n".join(describe(alert)))
        self.assertIn("Invalid filename.", [part.name for part in pyatspi.findAllDescendants(
            alert, lambda part: part.getRoleName() == "label")])


class PlayingTest(unittest.TestCase):
    """The buttons' press actions play the lesson, and the panel's text reaches the screen reader."""

    def test_presses_play_and_the_panel_is_read_at_each_halt(self):
        player = Player()
        self.addCleanup(player.close)
        frame = player.player_window()
        self.assertIsNotNone(frame, player.what_went_wrong())
        events = Events("object:text-changed", "object:state-changed:sensitive")
        self.addCleanup(events.close)
        surface, panel, next_button, restart, *_ = children(frame)

        press(next_button)
        self.assertTrue(at_halt(panel, 1), repr(text_of(panel)))
        self.assertTrue(wait_for(lambda: any(kind.startswith("object:text-changed:insert") and role == "text"
                                             and data == HALT_1 for kind, role, name, data in events.seen), 5),
                        events.seen)
        events.clear()

        press(next_button)
        # MemoAdd adds to what the panel says: what is told is the new line.
        self.assertTrue(at_halt(panel, 2), repr(text_of(panel)))
        self.assertTrue(wait_for(lambda: any(kind.startswith("object:text-changed:insert") and role == "text"
                                             and data == "\r\n" + HALT_2 for kind, role, name, data in events.seen),
                                 5), events.seen)
        # "Stop" greys the next button: no press to offer, and the change is told.
        self.assertTrue(wait_for(lambda: "sensitive" not in states(next_button), 5))
        self.assertEqual(next_button.queryAction().nActions, 0)
        self.assertTrue(wait_for(lambda: any(kind.startswith("object:state-changed:sensitive") and name == "Дальше"
                                             for kind, role, name, data in events.seen), 5), events.seen)
        events.clear()

        press(restart)
        self.assertTrue(wait_for(lambda: "sensitive" in states(next_button), 5))
        press(next_button)
        # The lesson from its start: Memo replaces the panel's text, and that is told as a change.
        self.assertTrue(at_halt(panel, 1), repr(text_of(panel)))
        self.assertTrue(wait_for(lambda: any(kind.startswith("object:text-changed:insert") and data == HALT_1
                                             for kind, role, name, data in events.seen), 5), events.seen)
        self.assertTrue(any(kind.startswith("object:text-changed:delete") for kind, *_ in events.seen), events.seen)


class KeyboardTest(unittest.TestCase):
    """Real key presses reach every control, the about window's included."""

    def test_every_control_from_the_keyboard(self):
        player = Player()
        self.addCleanup(player.close)
        frame = player.player_window()
        self.assertIsNotNone(frame, player.what_went_wrong())
        surface, panel, next_button, restart, authors, exit_button, label, speed = children(frame)
        interval = lambda: speed.queryValue().currentValue

        key("Return")
        self.assertTrue(at_halt(panel, 1), repr(text_of(panel)))
        key("Left", "Left")
        self.assertTrue(wait_for(lambda: interval() == 252, 5), interval())
        key("Home")
        self.assertTrue(wait_for(lambda: interval() == 750, 5), interval())
        key("End")
        self.assertTrue(wait_for(lambda: interval() == 250, 5), interval())
        key("space")
        self.assertTrue(at_halt(panel, 2), repr(text_of(panel)))
        self.assertTrue(wait_for(lambda: "sensitive" not in states(next_button), 5))
        key("ctrl+r")
        self.assertTrue(wait_for(lambda: "sensitive" in states(next_button), 5), "Ctrl+R did not restart")

        for closing in ("Escape", "Return"):
            key("F1")
            about = player.window("dialog", ABOUT_TITLE)
            self.assertIsNotNone(about, "F1 showed no about window")
            self.assertTrue(wait_for(lambda: "active" in states(about), 5))
            key(closing)
            self.assertTrue(wait_for(lambda: "showing" not in states(about), 5), closing + " left it showing")
            # The keyboard is the player's again.
            self.assertTrue(wait_for(lambda: "active" in states(frame) and "focused" in states(speed), 5), closing)
        key("Left")
        self.assertTrue(wait_for(lambda: interval() == 251, 5), interval())

        key("ctrl+q")
        self.assertEqual(player.exit_status(), 0, "Ctrl+Q did not end the program")

    def test_alt_f4_ends_the_program_without_a_window_manager(self):
        player = Player()
        self.addCleanup(player.close)
        self.assertIsNotNone(player.player_window(), player.what_went_wrong())
        key("alt+F4")
        self.assertEqual(player.exit_status(), 0)


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)

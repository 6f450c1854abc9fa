#!/usr/bin/python3
"""Drives Orvane in a real X window, as a person would with the mouse and the keyboard.

    drive.py <path of orvane> <scratch folder> <folder for the screenshots>

Runs inside Xvfb and a private session bus (realwindow.sh sets them up). Captions are found
through the accessibility tree (AT-SPI) when it answers, else at their places in the window
(pixels at 96 dots per inch from the window's top left corner). Every screenshot must have
its window's size and more than one colour, and every window photographed must carry the
program's icon (_NET_WM_ICON).
"""

import os
import re
import subprocess
import sys
import time

from Xlib import X, display, protocol

PROGRAM, WORK, SHOTS = sys.argv[1:4]
IDENTIFY = "/usr/bin/identify"  # ImageMagick's own, by its full name
MAIN_TITLE = "^ 011$"
CODE = "Tiger lily 7 at dawn"

# Top left corners of the controls in their windows, at 96 dots per inch; a click lands a few
# pixels inside.
PLACES = {
    "Cipher": (420, 24),
    "Decode": (420, 48),
    "to remove a file": (16, 48),
    "Notebook": (446, 216),
    " Help": (446, 242),
    "No": (384, 136),
}
CODE_FIELD = (10, 128)


class Failure(Exception):
    pass


def run(*args, check=True):
    done = subprocess.run(args, capture_output=True, text=True)
    if check and done.returncode != 0:
        raise Failure(f"{' '.join(args)}: exit {done.returncode}: {done.stderr.strip()}")
    return done.stdout


def wait_for(probe, what, timeout=30.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = probe()
        if value:
            return value
        time.sleep(0.1)
    raise Failure(f"timed out after {timeout:.0f} s waiting for {what}")


def log(text):
    print(text, flush=True)


class Session:
    def __init__(self):
        self.x = display.Display()
        self.proc = None
        self.atspi = None
        self.stderr_path = os.path.join(WORK, "orvane.stderr")

    # ---- windows ----
    def windows(self, title):
        out = run("xdotool", "search", "--all", "--onlyvisible", "--pid", str(self.proc.pid),
                  "--name", title, check=False)
        return [int(w) for w in out.split()]

    def wait_window(self, title, timeout=30.0):
        found = wait_for(lambda: self.windows(title), f"a window titled /{title}/", timeout)
        if len(found) != 1:
            raise Failure(f"{len(found)} windows titled /{title}/")
        time.sleep(0.4)  # let the dialog take the focus and paint
        return found[0]

    def wait_gone(self, wid, what, timeout=15.0):
        def gone():
            shown = run("xdotool", "search", "--all", "--onlyvisible", "--pid", str(self.proc.pid),
                        check=False).split()
            return str(wid) not in shown
        wait_for(gone, f"{what} to close", timeout)

    def others(self, main):
        """Visible windows of the program other than the main window, with their titles."""
        out = run("xdotool", "search", "--all", "--onlyvisible", "--pid", str(self.proc.pid),
                  "--name", ".", check=False)
        return [(int(w), run("xdotool", "getwindowname", w, check=False).strip())
                for w in out.split() if int(w) != main]

    def geometry(self, wid):
        info = run("xwininfo", "-id", str(wid))
        def field(name):
            return int(re.search(rf"{name}:\s+(-?\d+)", info).group(1))
        return (field("Absolute upper-left X"), field("Absolute upper-left Y"),
                field("Width"), field("Height"))

    def close_window(self, wid):
        """What a window manager's close box sends: WM_DELETE_WINDOW, then a round trip."""
        window = self.x.create_resource_object("window", wid)
        event = protocol.event.ClientMessage(
            window=window, client_type=self.x.intern_atom("WM_PROTOCOLS"),
            data=(32, [self.x.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
        window.send_event(event, event_mask=X.NoEventMask)
        self.x.sync()

    # ---- mouse and keyboard ----
    def click_at(self, x, y):
        run("xdotool", "mousemove", str(x), str(y), "click", "1")

    def click(self, wid, caption, role="label"):
        """Clicks a caption or a button: by the accessibility tree if it answers, else at its place."""
        point = self.atspi_centre(caption, role)
        if point is None:
            left, top, _, _ = self.geometry(wid)
            dx, dy = PLACES[caption]
            point = (left + dx + 10, top + dy + 8)
            how = "place"
        else:
            how = "AT-SPI"
        log(f"click {caption!r} at {point} ({how})")
        self.click_at(*point)

    def type_text(self, text):
        run("xdotool", "type", "--delay", "15", text)

    def answer_file_dialog(self, title, path):
        """Types a full path into Qt's file dialog (the focus is in "File name") and presses Return."""
        wid = self.wait_window(title)
        run("xdotool", "key", "ctrl+a")
        self.type_text(path)
        run("xdotool", "key", "Return")
        try:
            self.wait_gone(wid, f"the {title} dialog", timeout=5)
        except Failure:
            # The name completer can take the first Return for itself.
            run("xdotool", "key", "Return")
            self.wait_gone(wid, f"the {title} dialog")

    # ---- accessibility ----
    def connect_atspi(self):
        try:
            import pyatspi
        except ImportError:
            log("AT-SPI: pyatspi is not installed; using the places of the controls")
            return
        def find_app():
            try:
                for app in pyatspi.Registry.getDesktop(0):
                    if app is not None and app.get_process_id() == self.proc.pid:
                        return app
            except Exception:  # the registry may not be up yet
                return None
            return None
        try:
            app = wait_for(find_app, "the program in the accessibility tree", timeout=10)
        except Failure as e:
            log(f"AT-SPI: {e}; using the places of the controls")
            return
        self.atspi = (pyatspi, app)
        log("AT-SPI: the program is in the accessibility tree")

    def atspi_find(self, name, role):
        """The showing accessible object of that name and role, or None."""
        if self.atspi is None:
            return None
        pyatspi, app = self.atspi
        wanted = {"label": pyatspi.ROLE_LABEL, "button": pyatspi.ROLE_PUSH_BUTTON}[role]
        def match(acc):
            try:
                return (acc.name == name and acc.getRole() == wanted
                        and acc.getState().contains(pyatspi.STATE_SHOWING))
            except Exception:
                return False
        return pyatspi.findDescendant(app, match, breadth_first=True)

    def atspi_centre(self, name, role):
        if self.atspi is None:
            return None
        pyatspi, _ = self.atspi
        try:
            acc = self.atspi_find(name, role)
            if acc is None:
                return None
            x, y, w, h = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        except Exception as e:
            log(f"AT-SPI: lookup of {name!r} failed: {e}")
            return None
        if w <= 0 or h <= 0:
            return None
        return (x + w // 2, y + h // 2)

    # ---- window manager hints ----
    def check_icon(self, wid, what):
        """The window carries the program's icon for the window manager: _NET_WM_ICON holds
        pictures (width, height, then width x height ARGB pixels each), one of them 48 x 48 or
        larger, not all transparent."""
        window = self.x.create_resource_object("window", wid)
        prop = window.get_full_property(self.x.intern_atom("_NET_WM_ICON"), X.AnyPropertyType)
        values = list(prop.value) if prop is not None else []
        sizes, at, visible = [], 0, False
        while at + 2 <= len(values):
            w, h = values[at], values[at + 1]
            pixels = values[at + 2:at + 2 + w * h]
            if w <= 0 or h <= 0 or len(pixels) != w * h:
                raise Failure(f"{what}: _NET_WM_ICON is malformed at value {at}")
            sizes.append((w, h))
            visible = visible or any(p >> 24 for p in pixels)
            at += 2 + w * h
        if not sizes or max(sizes)[0] < 48 or not visible:
            raise Failure(f"{what}: no usable _NET_WM_ICON (pictures {sizes})")
        log(f"{what}: _NET_WM_ICON with pictures {sizes}")

    # ---- screenshots ----
    def screenshot(self, wid, name):
        path = os.path.join(SHOTS, name)
        # The pointer leaves the windows first, so no hint pops up over the picture.
        run("xdotool", "mousemove", "0", "0")
        time.sleep(0.3)
        run("import", "-window", str(wid), path)
        _, _, width, height = self.geometry(wid)
        w, h, colours = run(IDENTIFY, "-format", "%w %h %k", path).split()
        if (int(w), int(h)) != (width, height):
            raise Failure(f"{name}: {w}x{h}, but the window is {width}x{height}")
        if int(colours) < 2:
            raise Failure(f"{name}: blank ({colours} colour)")
        log(f"screenshot {name}: {w}x{h}, {colours} colours")
        return path

    def fail_shot(self):
        try:
            run("import", "-window", "root", os.path.join(SHOTS, "failure.png"))
        except Exception:
            pass


def round_trip(s, main):
    source = os.path.join(WORK, "in folder", "sample.bin")
    os.makedirs(os.path.dirname(source))
    data = os.urandom(12288 * 23 + 777)  # full chunks past two F3 polls, and a short last one
    with open(source, "wb") as f:
        f.write(data)
    ciphered = os.path.join(WORK, "ciphered")
    restored = os.path.join(WORK, "restored")

    left, top, _, _ = s.geometry(main)
    s.click_at(left + CODE_FIELD[0] + 100, top + CODE_FIELD[1] + 40)
    s.type_text(CODE)
    code_panel_hints(s, main)
    code_copied(s)

    s.click(main, "Cipher")
    s.answer_file_dialog("^Open$", source)
    s.answer_file_dialog("^Save As$", ciphered)
    out = ciphered + ".zel5"
    wait_for(lambda: os.path.exists(out) and os.path.getsize(out) == len(data) + 33,
             "the ciphered file")
    time.sleep(0.5)
    if s.others(main):
        raise Failure(f"after ciphering, unexpected windows: {s.others(main)}")
    with open(out, "rb") as f:
        body = f.read()
    if body[24:32] != bytes.fromhex("DD6A972CF39E6DA8"):
        raise Failure("the ciphered file does not carry the byte form's kind tag")
    if body[33:] == data:
        raise Failure("the ciphered file holds the source unchanged")
    log(f"ciphered {len(data)} bytes into {out}")

    s.click(main, "Decode")
    s.answer_file_dialog("^Open$", out)
    s.answer_file_dialog("^Save As$", restored)
    back = restored + ".bin"  # the stored extension comes back
    wait_for(lambda: os.path.exists(back) and os.path.getsize(back) == len(data), "the deciphered file")
    time.sleep(0.5)
    if s.others(main):
        raise Failure(f"after deciphering, unexpected windows: {s.others(main)}")
    with open(back, "rb") as f:
        if f.read() != data:
            raise Failure("the deciphered file differs from the source")
    log(f"deciphered into {back}: identical to the source")


def code_panel_hints(s, main):
    """The fingerprint beside CODE after typing, and the Caps Lock hint while Caps Lock is on."""
    if s.atspi is None:
        log("AT-SPI is not answering: the fingerprint and the Caps Lock hint are only photographed")
    else:
        fingerprint = wait_for(lambda: s.atspi_find("Code fingerprint", "label"), "the code's fingerprint")
        words = wait_for(lambda: fingerprint.description, "the fingerprint's words")
        if not re.fullmatch(r"[a-z]{5} [a-z]{5}", words):
            raise Failure(f"the fingerprint shows {words!r}")
        log("fingerprint shown: two words")
        if s.atspi_find("Caps Lock is on", "label"):
            raise Failure("the Caps Lock hint shows while Caps Lock is off")
    run("xdotool", "key", "Caps_Lock")
    try:
        if s.atspi is not None:
            wait_for(lambda: s.atspi_find("Caps Lock is on", "label"), "the Caps Lock hint", timeout=10)
            log("Caps Lock on: the hint shows")
        s.screenshot(main, "main-window-code.png")
    finally:
        run("xdotool", "key", "Caps_Lock")
    if s.atspi is not None:
        wait_for(lambda: not s.atspi_find("Caps Lock is on", "label"), "the Caps Lock hint to go", timeout=10)
        log("Caps Lock off: the hint is gone")


def selection_contents(s, selection, target):
    """Asks the owner of an X selection for one target, as a pasting program does."""
    d = s.x
    window = d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
    prop = d.intern_atom("ORVANE_PROBE")
    window.convert_selection(d.intern_atom(selection), d.intern_atom(target), prop, X.CurrentTime)
    d.flush()
    end = time.monotonic() + 10
    try:
        while time.monotonic() < end:
            while d.pending_events():
                event = d.next_event()
                if event.type == X.SelectionNotify:
                    if event.property == X.NONE:
                        return None
                    return window.get_full_property(prop, X.AnyPropertyType).value
            time.sleep(0.05)
        raise Failure(f"no answer from the owner of {selection}")
    finally:
        window.destroy()
        d.flush()


def code_copied(s):
    """The code copied from its field reaches the clipboard marked as a secret."""
    run("xdotool", "key", "ctrl+a", "ctrl+c")
    time.sleep(0.3)
    targets = [s.x.get_atom_name(a) for a in selection_contents(s, "CLIPBOARD", "TARGETS")]
    if "x-kde-passwordManagerHint" not in targets:
        raise Failure(f"the copied code is not marked secret: targets {targets}")
    hint = bytes(selection_contents(s, "CLIPBOARD", "x-kde-passwordManagerHint"))
    if hint != b"secret":
        raise Failure(f"the copied code's hint is {hint!r}")
    log("copied code: the clipboard offers it marked secret")


def removal_dialog(s, main):
    victim = os.path.join(WORK, "keep me.txt")
    with open(victim, "wb") as f:
        f.write(b"these bytes must survive a No\n" * 100)
    s.click(main, "to remove a file")
    s.answer_file_dialog("^Open$", victim)
    dialog = s.wait_window("^Acknowledgement of removal of a file$")
    s.check_icon(dialog, "removal dialog")
    s.screenshot(dialog, "removal.png")
    s.click(dialog, "No", role="button")
    s.wait_gone(dialog, "the removal dialog")
    with open(victim, "rb") as f:
        if f.read() != b"these bytes must survive a No\n" * 100:
            raise Failure("the file was changed although the answer was No")
    log("removal dialog answered No: the file is untouched")


def secondary_window(s, main, caption, title, shot):
    s.click(main, caption)
    wid = s.wait_window(title)
    s.check_icon(wid, title)
    s.screenshot(wid, shot)
    s.close_window(wid)
    s.wait_gone(wid, title)


def main():
    s = Session()
    with open(s.stderr_path, "wb") as err:
        s.proc = subprocess.Popen([PROGRAM], cwd=WORK, stdout=err, stderr=subprocess.STDOUT)
    try:
        main_window = s.wait_window(MAIN_TITLE)
        log(f"main window {main_window}: {s.geometry(main_window)}")
        s.check_icon(main_window, "main window")
        s.connect_atspi()
        s.screenshot(main_window, "main-window-start.png")
        round_trip(s, main_window)
        s.screenshot(main_window, "main-window.png")
        removal_dialog(s, main_window)
        secondary_window(s, main_window, "Notebook", "^Notebook$", "notebook.png")
        secondary_window(s, main_window, " Help", "^The help$", "help.png")
        s.close_window(main_window)
        code = s.proc.wait(timeout=20)
        if code != 0:
            raise Failure(f"the program ended with exit code {code}")
        log("the program closed cleanly")
    except Exception as e:
        s.fail_shot()
        if s.proc.poll() is None:
            s.proc.kill()
            s.proc.wait()
        with open(s.stderr_path, errors="replace") as f:
            output = f.read()
        print(f"FAIL: {e}\n--- program output ---\n{output}", flush=True)
        return 1
    with open(s.stderr_path, errors="replace") as f:
        output = f.read()
    if output.strip():
        print(f"--- program output ---\n{output}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

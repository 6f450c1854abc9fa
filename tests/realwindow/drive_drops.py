#!/usr/bin/python3
"""Drops files on Orvane from another program with real drags, as a person does with the mouse.

    drive_drops.py <path of orvane> <path of drag_source> <scratch folder> <screenshot folder>

Runs inside Xvfb (drops.sh sets it up). Windows are found by their colours in screenshots of
the whole screen, so the same steps work on X11 and under weston, which places windows where
it likes: the main window's client area is aqua, the drag source magenta, the removal dialog
sea green.

On X11 the keys held decide: a plain drag enciphers, one with Ctrl held deciphers, one with
Shift held asks to wipe, and no band appears. Under weston (Orvane a Wayland client) the band
decides: top enciphers, middle deciphers, bottom asks to wipe.
"""

import os
import re
import subprocess
import sys
import time

import weston_screen
from weston_screen import (Failure, check_program_output, click, colour_box, log, move, run, run_driver,
                           screenshot, start_weston, wait_for)

PROGRAM, SOURCE, WORK, SHOTS = sys.argv[1:5]
weston_screen.SHOTS = SHOTS
AQUA = "#00FFFF"
MAGENTA = "#FF00FF"
DIALOG = "#5EFDB6"  # the removal dialog's background, (94, 253, 182)
CODE = "tiger lily at dawn"
NO_BUTTON = (384 + 37, 136 + 12)  # the centre of "No" in the removal dialog, at 96 dpi
WAYLAND_SOCKET = "orvane-drops"


# ---- the screen ----

def pixel(path, x, y):
    out = run("convert", path, "-crop", f"1x1+{x}+{y}", "-depth", "8", "txt:-")
    m = re.search(r"\((\d+),(\d+),(\d+)", out)
    return tuple(int(v) for v in m.groups())


def wait_box(colour, what, min_size=(20, 20), timeout=60.0):
    def probe():
        box = colour_box(screenshot(), colour)
        if box and box[2] >= min_size[0] and box[3] >= min_size[1]:
            return box
        return None
    box = wait_for(probe, what, timeout)
    time.sleep(0.5)  # let it finish painting, then look again
    return wait_for(probe, what, timeout)


def wait_no_box(colour, what, timeout=30.0):
    wait_for(lambda: colour_box(screenshot(), colour) is None, what, timeout)


# ---- mouse and keyboard ----

def type_text(text):
    run("xdotool", "type", "--delay", "40", text)


def drag(start, end, keys, shot):
    """Presses on `start`, moves in small steps to `end` with `keys` held, photographs the
    screen while hovering there, and releases."""
    move(*start)
    time.sleep(0.4)
    if keys:
        run("xdotool", "keydown", keys)
        time.sleep(0.2)
    run("xdotool", "mousedown", "1")
    try:
        steps = 16
        for i in range(1, steps + 1):
            move(start[0] + (end[0] - start[0]) * i // steps, start[1] + (end[1] - start[1]) * i // steps)
            time.sleep(0.08)
        # A last wiggle inside the target, so it sees the pointer moving over it.
        move(end[0] + 2, end[1] + 1)
        time.sleep(0.3)
        move(*end)
        time.sleep(1.0)
        picture = screenshot(shot)
    finally:
        run("xdotool", "mouseup", "1")
        time.sleep(0.2)
        if keys:
            run("xdotool", "keyup", keys)
    return picture


# ---- programs ----

class Programs:
    def __init__(self, env):
        self.env = env
        self.orvane = None
        self.weston = None
        self.stderr = os.path.join(WORK, "orvane.stderr")

    def start_orvane(self, cwd):
        with open(self.stderr, "ab") as err:
            self.orvane = subprocess.Popen([PROGRAM], cwd=cwd, env=self.env, stdout=err, stderr=subprocess.STDOUT)

    def stop_orvane(self):
        if self.orvane and self.orvane.poll() is None:
            self.orvane.terminate()
            try:
                self.orvane.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.orvane.kill()
                self.orvane.wait()
        if self.orvane and self.orvane.returncode not in (0, -15):
            raise Failure(f"the program ended with {self.orvane.returncode}")
        self.orvane = None

    def drag_source(self, path, start_hint):
        """Starts the drag source for `path` and returns it with its box on the screen."""
        # The source is only a tool here: its own leaks at exit are no finding of this test.
        env = dict(self.env, ASAN_OPTIONS=(self.env.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":"))
        proc = subprocess.Popen([SOURCE, path], env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True)
        box = wait_box(MAGENTA, "the drag source", min_size=(150, 150))
        return proc, box

    def finish_source(self, proc):
        try:
            out, _ = proc.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            proc.kill()
            out, _ = proc.communicate()
            raise Failure(f"the drag source did not end after the drop: {out}")
        log(f"  drag source: {out.strip()}")



# ---- steps shared by both sessions ----

def band_point(client, band, avoid):
    """A point inside band 0 (top), 1 or 2 of the client area, away from the box `avoid`."""
    left, top, width, height = client
    y = top + (2 * band + 1) * height // 6
    margin = 45
    for x in (left + width - 60, left + 60, left + width // 2):
        ax, ay, aw, ah = avoid
        if not (ax - margin <= x <= ax + aw + margin and ay - margin <= y <= ay + ah + margin):
            return (x, y)
    raise Failure(f"the drag source {avoid} covers band {band} of the window {client}")


def type_code(client):
    left, top, _, _ = client
    click(left + 110, top + 170)  # into the code field
    time.sleep(0.5)
    type_text(CODE)
    time.sleep(0.5)


def drop(progs, path, band, keys, shot, wayland):
    """Drags `path` from the drag source onto the band `band` with `keys` held; checks that
    bands show (Wayland) or do not (X11) while the drag hovers."""
    client = wait_box(AQUA, "the main window", min_size=(400, 250))
    proc, source = progs.drag_source(path, client)
    start = (source[0] + source[2] // 2, source[1] + source[3] // 2)
    target = band_point(client, band, source)
    log(f"  drag {os.path.basename(path)} from {start} to {target} (band {band}, keys {keys or 'none'})")
    picture = drag(start, target, keys, shot)
    progs.finish_source(proc)
    # An edge of the top band, clear of every caption and of the drag source: aqua unless a
    # band covers it.
    sx, sy, sw, sh = source
    spots = [(client[0] + 8, client[1] + 20), (client[0] + client[2] - 8, client[1] + 20)]
    spot = next(p for p in spots if not (sx <= p[0] < sx + sw and sy - 40 <= p[1] < sy + sh))
    probe = pixel(picture, *spot)
    aqua = probe == (0, 255, 255)
    if wayland and aqua:
        raise Failure(f"{shot}: no band over the window while the drag hovers ({probe})")
    if not wayland and not aqua:
        raise Failure(f"{shot}: the window is covered while the drag hovers on X11 ({probe})")
    return client


def wait_file(path, size, what):
    wait_for(lambda: os.path.exists(path) and os.path.getsize(path) == size, what)
    time.sleep(0.3)


def answer_no(client_hint):
    dialog = wait_box(DIALOG, "the removal dialog", min_size=(400, 150))
    screenshot("removal-dialog.png")
    scale = max(1.0, dialog[2] / 515)
    x, y = dialog[0] + int(NO_BUTTON[0] * scale), dialog[1] + int(NO_BUTTON[1] * scale)
    # The pointer settles on the button before the press, and the press is made again while
    # the dialog is still up. weston nested in Xvfb can place its own pointer some pixels away
    # from the X pointer after many moves; the dialog then has the keyboard, and Escape answers
    # it as "No" does (both leave the removal unconfirmed).
    for attempt in range(3):
        if attempt < 2:
            move(x - 3, y - 2)
            time.sleep(0.3)
            click(x, y)
        else:
            log("  No was not reached by the pointer: answering with Escape")
            run("xdotool", "key", "Escape")
        try:
            wait_no_box(DIALOG, "the removal dialog to close", timeout=6.0)
            return
        except Failure:
            pass
    raise Failure("the removal dialog did not close on No")


def session(progs, folder, wayland):
    tag = "wayland" if wayland else "x11"
    os.makedirs(folder)
    source = os.path.join(folder, "x.bin")
    data = os.urandom(12288 * 5 + 321)
    with open(source, "wb") as f:
        f.write(data)
    progs.start_orvane(folder)
    client = wait_box(AQUA, "the main window", min_size=(400, 250))
    log(f"{tag}: main window client area {client}")
    screenshot(f"{tag}-start.png")
    type_code(client)

    # Enciphering: the top band on Wayland, a plain drag on X11.
    drop(progs, source, 0, None, f"{tag}-cipher-hover.png", wayland)
    ciphered = os.path.join(folder, "C Files", "x.zel5")
    wait_file(ciphered, len(data) + 33, "the ciphered file")
    log(f"{tag}: ciphered into {ciphered}")

    # Deciphering: the middle band on Wayland; Ctrl held over the top band on X11, where the
    # keys decide wherever the drop lands.
    drop(progs, ciphered, 0 if not wayland else 1, None if wayland else "ctrl",
         f"{tag}-decode-hover.png", wayland)
    restored = os.path.join(folder, "C Files", "D Files", "x.bin")  # beside the dropped file
    wait_file(restored, len(data), "the deciphered file")
    with open(restored, "rb") as f:
        if f.read() != data:
            raise Failure("the deciphered file differs from the source")
    log(f"{tag}: deciphered into {restored}, identical to the source")

    # Wiping: the bottom band on Wayland (with Ctrl held, which must not count), Shift held on
    # X11; both ask first, and "No" keeps the file.
    drop(progs, source, 2 if wayland else 0, "ctrl" if wayland else "shift", f"{tag}-wipe-hover.png", wayland)
    answer_no(client)
    with open(source, "rb") as f:
        if f.read() != data:
            raise Failure("the file was changed although the answer was No")
    log(f"{tag}: the removal dialog asked, and No kept the file")
    screenshot(f"{tag}-end.png")
    check_program_output(progs.stderr)
    progs.stop_orvane()


def start_weston_session(progs):
    progs.weston = start_weston(WORK, WAYLAND_SOCKET)
    # The desktop shell draws its background once it is up.
    time.sleep(2.0)
    # The pointer left where the X11 session ended would otherwise press on nothing: it moves
    # over weston's window once more, slowly.
    for x, y in ((20, 20), (1260, 780), (640, 400)):
        move(x, y)
        time.sleep(0.2)


def both_sessions(progs):
    session(progs, os.path.join(WORK, "x11"), wayland=False)
    start_weston_session(progs)
    progs.env = dict(os.environ, QT_QPA_PLATFORM="wayland", WAYLAND_DISPLAY=WAYLAND_SOCKET)
    session(progs, os.path.join(WORK, "wayland"), wayland=True)


def main():
    os.makedirs(SHOTS, exist_ok=True)
    x11_env = dict(os.environ, QT_QPA_PLATFORM="xcb")
    x11_env.pop("WAYLAND_DISPLAY", None)
    x11_env.pop("XDG_SESSION_TYPE", None)
    progs = Programs(x11_env)
    return run_driver(lambda: both_sessions(progs), progs, WORK, "drops on X11 and on Wayland did what they should")


if __name__ == "__main__":
    sys.exit(main())

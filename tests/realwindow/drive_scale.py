#!/usr/bin/python3
"""The main window keeps its size through dialogs under weston at scale 2.

    drive_scale.py <path of orvane> <scratch folder> <screenshot folder>

Runs inside Xvfb (scale.sh sets it up): weston nested in it with its x11 backend, Orvane a
Wayland client scaled by 2 through QT_SCALE_FACTOR, as desktops that scale Qt programs by the
environment run it. Each dialog (the message of a Decode without a code, answered with Return;
the file dialog of a Decode, cancelled with Escape) makes the window inactive and active again;
after each, the client area (the aqua pixels of the screen) must be the design size at scale 2,
1040 x 628, again. Windows are found by their colours: the main window's client area is aqua;
a dialog adds a large area of the window colour (#EFEFEF), which on the main window only frames
the client area.
"""

import os
import subprocess
import sys

import weston_screen
from weston_screen import (Failure, check_program_output, click, colour_box, log, run, run_driver, screenshot,
                           start_weston, wait_for)

PROGRAM, WORK, SHOTS = sys.argv[1:4]
weston_screen.SHOTS = SHOTS
AQUA = "#00FFFF"
DIALOG = "#EFEFEF"
SCALE = 2
CLIENT = (520 * SCALE, 314 * SCALE)
DECODE = (430, 56)  # inside the caption "Decode", at 96 dpi from the client area's top left
CODE_FIELD = (100, 200)
CODE = "tiger lily at dawn"
WAYLAND_SOCKET = "orvane-scale"


def dialog_pixels(path):
    out = run("convert", path, "-fill", "black", "+opaque", DIALOG, "-fill", "white", "-opaque", DIALOG,
              "-format", "%[fx:mean*w*h]", "info:")
    return int(float(out.strip()))


class Programs:
    def __init__(self):
        self.weston = None
        self.orvane = None
        self.stderr = os.path.join(WORK, "orvane.stderr")

    def start_weston(self):
        self.weston = start_weston(WORK, WAYLAND_SOCKET)

    def start_orvane(self):
        env = dict(os.environ, QT_QPA_PLATFORM="wayland", WAYLAND_DISPLAY=WAYLAND_SOCKET,
                   QT_SCALE_FACTOR=str(SCALE))
        with open(self.stderr, "wb") as err:
            self.orvane = subprocess.Popen([PROGRAM], cwd=WORK, env=env, stdout=err, stderr=subprocess.STDOUT)



def wait_client(what):
    """Waits for the client area (the aqua pixels) to show at the design size; returns its box."""
    last = [None]

    def probe():
        last[0] = colour_box(screenshot(), AQUA, min_size=(100, 100))
        return last[0] if last[0] and (last[0][2], last[0][3]) == CLIENT else None
    return wait_for(probe, f"the main window's client area at {CLIENT[0]} x {CLIENT[1]} {what}",
                    seen=lambda: last[0])


def dialog_round(origin, baseline, answer, shot):
    """Clicks "Decode", waits for the dialog it opens, answers it with the key `answer`, and
    waits until it has gone and the client area is back at its size."""
    click(origin[0] + DECODE[0] * SCALE, origin[1] + DECODE[1] * SCALE)
    wait_for(lambda: dialog_pixels(screenshot(shot)) > baseline, "the dialog after Decode")
    run("xdotool", "key", answer)
    wait_for(lambda: dialog_pixels(screenshot()) <= baseline, "the dialog to close")
    return wait_client(f"after the dialog answered with {answer}")


def keeps_size_through_dialogs(progs):
    """Answers two messages and cancels five file dialogs, checking the client area's size after
    each."""
    progs.start_weston()
    progs.start_orvane()
    box = wait_client("at start")
    origin = box[:2]
    screenshot("scale-start.png")
    # The window alone shows some of the dialog colour in its frame; a dialog adds far more.
    baseline = dialog_pixels(screenshot()) + 20000
    log(f"client area {box}; a dialog shows over {baseline} pixels of {DIALOG}")

    for i in range(2):
        box = dialog_round(origin, baseline, "Return", f"scale-message-{i}.png")
        log(f"message {i + 1} answered: client area {box}")
    click(origin[0] + CODE_FIELD[0] * SCALE, origin[1] + CODE_FIELD[1] * SCALE)
    run("xdotool", "type", "--delay", "40", CODE)
    for i in range(5):
        box = dialog_round(origin, baseline, "Escape", f"scale-open-{i}.png")
        log(f"file dialog {i + 1} cancelled: client area {box}")
    screenshot("scale-end.png")
    if progs.orvane.poll() is not None:
        raise Failure(f"the program ended with {progs.orvane.returncode}")
    check_program_output(progs.stderr)


def main():
    os.makedirs(SHOTS, exist_ok=True)
    progs = Programs()
    return run_driver(lambda: keeps_size_through_dialogs(progs), progs, WORK,
                      "the main window kept its size through 7 dialogs at scale 2 under weston")


if __name__ == "__main__":
    sys.exit(main())

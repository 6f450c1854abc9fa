"""What the drivers of the weston sessions share: running tools, waiting for what the screen
shows, finding windows by their colours in screenshots of the whole screen, the pointer,
starting weston nested in the Xvfb that weston-session.sh made, and the end of a run: the
programs stopped and, on a failure, what it left to look at."""

import os
import re
import subprocess
import time

SHOTS = "."  # the screenshot folder; the driver sets it


class Failure(Exception):
    pass


def log(text):
    print(text, flush=True)


def run(*args, check=True, env=None):
    done = subprocess.run(args, capture_output=True, text=True, env=env)
    if check and done.returncode != 0:
        raise Failure(f"{' '.join(args)}: exit {done.returncode}: {done.stderr.strip()}")
    return done.stdout


def wait_for(probe, what, timeout=60.0, seen=None):
    """Polls `probe` until it answers something true and returns that; fails after `timeout`
    seconds, saying what `seen()` tells of the last look when given."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = probe()
        if value:
            return value
        time.sleep(0.2)
    last = f"; last seen: {seen()}" if seen else ""
    raise Failure(f"timed out after {timeout:.0f} s waiting for {what}{last}")


def screenshot(name="screen.png"):
    path = os.path.join(SHOTS, name)
    run("import", "-window", "root", path)
    return path


def colour_box(path, colour, min_size=(20, 20)):
    """The bounding box (left, top, width, height) of the pixels of exactly `colour`, or None
    when there are none or they span less than `min_size`."""
    out = run("convert", path, "-fill", "black", "+opaque", colour, "-format", "%@", "info:")
    m = re.match(r"(\d+)x(\d+)\+(-?\d+)\+(-?\d+)", out.strip())
    if not m:
        return None
    w, h, x, y = map(int, m.groups())
    if w < min_size[0] or h < min_size[1]:
        return None
    return (x, y, w, h)


def move(x, y):
    run("xdotool", "mousemove", str(x), str(y))


def click(x, y):
    run("xdotool", "mousemove", str(x), str(y), "click", "1")


def start_weston(work, socket):
    """Starts weston on the Xvfb display with its x11 backend, listening on `socket`; returns
    it once the socket is there and the pointer has been over its window."""
    config = os.path.join(work, "weston.ini")
    with open(config, "w") as f:
        f.write("[core]\nidle-time=0\n[input-method]\npath=\n[shell]\npanel-position=none\n")
    runtime = os.environ["XDG_RUNTIME_DIR"]
    with open(os.path.join(work, "weston.log"), "wb") as out:
        weston = subprocess.Popen(
            ["weston", f"--config={config}", "-B", "x11-backend.so", "--use-pixman", "--width=1280",
             "--height=800", f"--socket={socket}"], stdout=out, stderr=subprocess.STDOUT)
    wait_for(lambda: os.path.exists(os.path.join(runtime, socket)), "weston's socket")
    # weston's seat follows the X pointer only once the pointer has moved over its window.
    for x, y in ((20, 20), (1260, 780), (640, 400)):
        move(x, y)
    if weston.poll() is not None:
        raise Failure("weston ended at start")
    return weston


def check_program_output(path):
    """Fails when the program's output at `path` holds a sanitizer's report."""
    with open(path, errors="replace") as f:
        text = f.read()
    if "ERROR: AddressSanitizer" in text or "runtime error" in text:
        raise Failure("the program reported an error")


def stop_all(*procs):
    """Ends the processes still running, each given 20 s to end on its own before it is killed."""
    for proc in procs:
        if proc and proc.poll() is None:
            proc.terminate()
            try:
                proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                proc.kill()


def report_failure(error, program_output, work):
    """Tells that a run failed with `error`: a screenshot failure.png of the screen as it is (when
    one can still be taken), the error, the program's output from `program_output` whole and the
    end of weston's log in `work`. Returns the driver's exit status, 1."""
    try:
        screenshot("failure.png")
    except Exception:
        pass
    text = ""
    if os.path.exists(program_output):
        with open(program_output, errors="replace") as f:
            text += "\n--- program ---\n" + f.read()
    weston_log = os.path.join(work, "weston.log")
    if os.path.exists(weston_log):
        with open(weston_log, errors="replace") as f:
            text += "\n--- weston ---\n" + f.read()[-3000:]
    print(f"FAIL: {error}{text}", flush=True)
    return 1


def run_driver(steps, programs, work, success):
    """Runs a driver's `steps()` against `programs` (its orvane and weston processes and the
    program's output file, stderr) and stops them after, whatever happened. Returns the driver's
    exit status: 0 after logging `success`, or 1 after report_failure() told what went wrong."""
    try:
        steps()
    except Exception as e:
        return report_failure(e, programs.stderr, work)
    finally:
        stop_all(programs.orvane, programs.weston)
    log(success)
    return 0

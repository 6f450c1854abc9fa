"""Runs the real `age` on a pseudo-terminal and types a passphrase at its prompts.

age reads a passphrase only from its terminal, so the child gets a pseudo-terminal of its own
(pty.fork) and the passphrase is typed only once age's prompt has come and the terminal's echo
is off, the sign that age is reading the line: once for `age -d`, twice for `age -p` (which asks
to confirm).
"""

import os
import pty
import select
import termios
import time


class AgeFailed(Exception):
    pass


def _echo_is_on(fd):
    return bool(termios.tcgetattr(fd)[3] & termios.ECHO)


def run_age(args, passphrase, prompts, timeout=120.0):
    """Runs `age ARGS`, types `passphrase` (str) at each of `prompts` prompts, and returns what
    it wrote to its terminal. Raises AgeFailed when it exits with a failure or does not end."""
    pid, fd = pty.fork()
    if pid == 0:
        try:
            os.execvp("age", ["age"] + list(args))
        finally:
            os._exit(127)
    output = b""
    typed = 0
    seen = 0  # how much of the output had come when the passphrase was last typed
    deadline = time.monotonic() + timeout
    try:
        while True:
            if time.monotonic() > deadline:
                os.kill(pid, 9)
                raise AgeFailed("age did not end: " + output.decode(errors="replace"))
            readable, _, _ = select.select([fd], [], [], 0.02)
            if readable:
                try:
                    chunk = os.read(fd, 4096)
                except OSError:  # the child closed its side
                    chunk = b""
                if not chunk:
                    break
                output += chunk
            # A prompt is waiting when its text has come since the last typing and the echo is
            # off (age turns it off to read the line and on again after).
            if typed < prompts and b"passphrase" in output[seen:].lower():
                try:
                    echo = _echo_is_on(fd)
                except termios.error:
                    continue
                if not echo:
                    os.write(fd, passphrase.encode("utf-8") + b"\n")
                    typed += 1
                    seen = len(output)
    finally:
        _, status = os.waitpid(pid, 0)
        os.close(fd)
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        raise AgeFailed("age %s exited with %d: %s" % (" ".join(args), code, output.decode(errors="replace")))
    return output


def seal_with_age(passphrase, plain_path, out_path, armor=False):
    run_age((["-a"] if armor else []) + ["-p", "-o", out_path, plain_path], passphrase, prompts=2)


def open_with_age(passphrase, sealed_path, out_path):
    run_age(["-d", "-o", out_path, sealed_path], passphrase, prompts=1)

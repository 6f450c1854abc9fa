"""Runs the real `age` on a pseudo-terminal of its own and types a passphrase at its prompts,
for bench/vs-peers.sh: age reads a passphrase only from its terminal.

    ORV_AGE_PASSPHRASE=... python3 bench/age-pty.py -p -o OUT IN     # prompts twice (and confirm)
    ORV_AGE_PASSPHRASE=... python3 bench/age-pty.py -d -o OUT IN     # prompts once

The passphrase comes from the environment (so it is on no command line), and age gets an
environment without it. As in tests/sealed/age_pty.py, a line is typed only when a prompt has
come since the last one and the terminal's echo is off, the sign that age is reading the line.
Once every prompt is answered it only waits for age's end, without polling, so it adds little
more than Python's start to age's time. The exit code is age's (128 + the signal when killed);
on a failure what age wrote to its terminal goes to stderr.
"""

import os
import pty
import select
import sys
import termios
import time

PROMPT_WAIT = 60.0  # seconds for age to ask; the rest of its run has no limit


def main(args):
    passphrase = os.environ.pop("ORV_AGE_PASSPHRASE", None)
    if passphrase is None or not args:
        sys.stderr.write("usage: ORV_AGE_PASSPHRASE=... age-pty.py -p|-d AGE-ARGUMENTS...\n")
        return 2
    prompts = 2 if "-p" in args or "--passphrase" in args else 1
    line = passphrase.encode("utf-8") + b"\n"

    pid, fd = pty.fork()
    if pid == 0:
        try:
            os.execvp("age", ["age"] + args)
        finally:
            os._exit(127)

    output = b""
    typed = 0
    seen = 0  # how much of the output had come when the passphrase was last typed
    deadline = time.monotonic() + PROMPT_WAIT
    try:
        while True:
            waiting = typed < prompts
            if waiting and time.monotonic() > deadline:
                os.kill(pid, 9)
                output += b"\n(age-pty: no prompt came)"
                break
            readable, _, _ = select.select([fd], [], [], 0.005 if waiting else None)
            if readable:
                try:
                    chunk = os.read(fd, 4096)
                except OSError:  # the child closed its side
                    chunk = b""
                if not chunk:
                    break
                output += chunk
            if waiting and b"passphrase" in output[seen:].lower():
                try:
                    echo = termios.tcgetattr(fd)[3] & termios.ECHO
                except termios.error:
                    continue
                if not echo:
                    os.write(fd, line)
                    typed += 1
                    seen = len(output)
    finally:
        _, status = os.waitpid(pid, 0)
        os.close(fd)
    code = os.waitstatus_to_exitcode(status)
    if code < 0:
        code = 128 - code
    if code != 0:
        sys.stderr.write("age %s exited with %d: %s\n" % (" ".join(args), code, output.decode(errors="replace")))
    return code


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

"""Sealed files both ways with the real `age`: what our driver seals opens byte for byte with
`age -d`, and what `age -p` and `age -a -p` make opens byte for byte with our driver.

Usage: interop_test.py SEALED_DRIVER. Exits 77 (skipped) when `age` is not installed.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import age_pty  # noqa: E402

DRIVER = None
CODE = "interop code 3"
# Several scripts and spaces, leading and trailing ones too.
UTF8_CODE = " ключ с пробелами — größe 鍵 🔑 "
WRONG_PASSPHRASE_EXIT = 10 + 5  # OpenError::WrongPassphrase


def pattern(size, seed):
    return bytes((i * 7 + seed + i // 65536) % 256 for i in range(size))


class Interop(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="orv-interop-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def read_age_output(self, name):
        # age makes its output file at the first byte it writes: an empty payload makes none.
        return self.read(name) if os.path.exists(self.path(name)) else b""

    def driver(self, *args):
        return subprocess.run([DRIVER] + list(args), capture_output=True, text=True)

    def seal_with_driver(self, passphrase, names, armor=False):
        """Seals each plain file NAME to NAME.age with one sealing key; checks it took one scrypt."""
        pass_file = self.write("pass", passphrase.encode("utf-8"))
        pairs = []
        for name in names:
            pairs += [self.path(name), self.path(name + ".age")]
        done = self.driver("seal", *(["--armor"] if armor else []), pass_file, *pairs)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("scrypt runs: 1", done.stdout)

    def open_with_driver(self, passphrase, name, out):
        pass_file = self.write("pass", passphrase.encode("utf-8"))
        return self.driver("open", pass_file, self.path(name), self.path(out)).returncode

    def test_ours_open_with_age_each_file_alone(self):
        sizes = {"binary": [0, 65536, 3 * 1024 * 1024 + 5], "armored": [1, 65535, 65537]}
        for encoding, size_list in sizes.items():
            names = []
            for size in size_list:
                names.append("%s-%d" % (encoding, size))
                self.write(names[-1], pattern(size, size))
            self.seal_with_driver(CODE, names, armor=encoding == "armored")
            sealed = [self.read(n + ".age") for n in names]
            if encoding == "binary":
                # One key: the same header in every file, a payload nonce of its own in each.
                header_end = sealed[0].index(b"\n--- ") + 5 + 43 + 1
                self.assertTrue(all(s[:header_end] == sealed[0][:header_end] for s in sealed))
                nonces = {s[header_end:header_end + 16] for s in sealed}
                self.assertEqual(len(nonces), len(sealed))
            else:
                self.assertTrue(all(s.startswith(b"-----BEGIN AGE ENCRYPTED FILE-----\n") for s in sealed))
            for name in names:
                with self.subTest(file=name):
                    age_pty.open_with_age(CODE, self.path(name + ".age"), self.path(name + ".out"))
                    self.assertEqual(self.read_age_output(name + ".out"), self.read(name))

    def test_age_files_open_with_ours(self):
        cases = [(0, False), (65537, False), (3 * 1024 * 1024, False), (1, True), (65536, True)]
        for size, armor in cases:
            name = "age-%d%s" % (size, "-armor" if armor else "")
            with self.subTest(file=name):
                self.write(name, pattern(size, size + 1))
                age_pty.seal_with_age(CODE, self.path(name), self.path(name + ".age"), armor=armor)
                self.assertEqual(self.open_with_driver(CODE, name + ".age", name + ".out"), 0)
                self.assertEqual(self.read(name + ".out"), self.read(name))
                if size == 0:
                    self.assertEqual(self.open_with_driver(CODE + " ", name + ".age", name + ".wrong"),
                                     WRONG_PASSPHRASE_EXIT)

    def test_utf8_passphrase_with_spaces_both_ways(self):
        self.write("plain", pattern(70000, 9))
        self.seal_with_driver(UTF8_CODE, ["plain"])
        age_pty.open_with_age(UTF8_CODE, self.path("plain.age"), self.path("by-age"))
        self.assertEqual(self.read_age_output("by-age"), self.read("plain"))

        age_pty.seal_with_age(UTF8_CODE, self.path("plain"), self.path("from-age.age"), armor=True)
        self.assertEqual(self.open_with_driver(UTF8_CODE, "from-age.age", "by-us"), 0)
        self.assertEqual(self.read("by-us"), self.read("plain"))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: interop_test.py SEALED_DRIVER")
    if shutil.which("age") is None:
        print("SKIPPED: the `age` tool is not installed (scripts/deps.sh installs it)")
        sys.exit(77)
    DRIVER = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0], "-v"])

"""Sealed folders both ways with the real `age` and `tar`: a folder Orvane sealed comes back whole
through `age -d` and `tar x`, and what `tar c` (plain, gzip, xz, zstd) piped into `age -p`
(binary and armored) makes restores in Orvane. The tree holds names with spaces, UTF-8 names,
200-byte names, a deep path, empty files and empty folders.

Usage: sealed_folder_interop.py SEALED_FOLDER_DRIVER. Exits 77 (skipped) without age or tar.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sealed"))
import age_pty  # noqa: E402

DRIVER = None
CODE = "folder interop code"


def make_tree(root):
    os.makedirs(root)
    files = {
        "a name with spaces.txt": b"spaces",
        "Привет мир ✓/файл.odt": bytes(range(256)) * 300,
        "n" * 200: b"long name",
        "/".join("level %d" % i for i in range(40)) + "/bottom.bin": b"deep",
        "empty file": b"",
        "sub/.hidden": b"hidden",
    }
    for name, data in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    os.makedirs(os.path.join(root, "empty folder"))
    os.chmod(os.path.join(root, "a name with spaces.txt"), 0o750)


def snapshot(root):
    """Every entry below `root`: kind, permission bits, bytes of files."""
    entries = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            st = os.lstat(path)
            data = None
            if os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as f:
                    data = f.read()
            entries[os.path.relpath(path, root)] = (st.st_mode, int(st.st_mtime), data)
    return entries


class SealedFolderInterop(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="orv-folder-interop-")
        self.tree = os.path.join(self.dir, "src", "tree")
        make_tree(self.tree)
        self.passfile = os.path.join(self.dir, "pass")
        with open(self.passfile, "wb") as f:
            f.write(CODE.encode("utf-8"))

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def driver(self, *args):
        done = subprocess.run([DRIVER] + list(args), capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done

    def test_orvane_archive_opens_with_age_and_tar(self):
        for armor in (False, True):
            with self.subTest(armor=armor):
                sealed = os.path.join(self.dir, "tree-%d.tar.age" % armor)
                self.driver("seal", *(["--armor"] if armor else []), self.passfile, self.tree, sealed)
                with open(sealed, "rb") as f:
                    start = f.read(40)
                self.assertTrue(start.startswith(b"-----BEGIN AGE" if armor else b"age-encryption.org/v1"))
                tar = os.path.join(self.dir, "tree.tar")
                age_pty.open_with_age(CODE, sealed, tar)
                out = os.path.join(self.dir, "out-%d" % armor)
                os.makedirs(out)
                subprocess.run(["tar", "xf", tar, "-C", out], check=True)
                self.assertEqual(snapshot(os.path.join(out, "tree")), snapshot(self.tree))
                os.remove(tar)

    def test_tar_and_age_archives_restore_in_orvane(self):
        for flags in (["-c"], ["-cz"], ["-cJ"], ["--zstd", "-c"]):
            for armor in (False, True):
                with self.subTest(flags=flags, armor=armor):
                    tar = os.path.join(self.dir, "made.tar")
                    subprocess.run(["tar"] + flags + ["-f", tar, "-C", os.path.dirname(self.tree), "tree"],
                                   check=True)
                    sealed = os.path.join(self.dir, "made.tar.age")
                    age_pty.seal_with_age(CODE, tar, sealed, armor=armor)
                    dest = os.path.join(self.dir, "dest")
                    os.makedirs(dest)
                    self.driver("restore", self.passfile, sealed, dest)
                    self.assertEqual(os.listdir(dest), ["tree"])
                    self.assertEqual(snapshot(os.path.join(dest, "tree")), snapshot(self.tree))
                    shutil.rmtree(dest)
                    os.remove(tar)
                    os.remove(sealed)


if __name__ == "__main__":
    if shutil.which("age") is None or shutil.which("tar") is None:
        print("age or tar is not installed: skipped")
        sys.exit(77)
    DRIVER = os.path.abspath(sys.argv.pop(1))
    unittest.main()

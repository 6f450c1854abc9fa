"""Writes the hostile tar archives of the sealed-folder restore's safety table into a folder.

Usage: hostile_archives.py FOLDER OUTSIDE [CASE]. OUTSIDE is an absolute path the archives aim at (it
must stay missing after every restore). Each archive is FOLDER/<case>.tar.
"""

import io
import os
import sys
import tarfile


def add_file(tar, name, data=b"x"):
    info = tarfile.TarInfo(name)
    info.size = len(data)
    info.mode = 0o644
    tar.addfile(info, io.BytesIO(data))


def add_kind(tar, name, kind, target=""):
    info = tarfile.TarInfo(name)
    info.type = kind
    info.linkname = target
    if kind in (tarfile.CHRTYPE, tarfile.BLKTYPE):
        info.devmajor, info.devminor = 1, 3
    tar.addfile(info)


def claim(tar, name, size):
    # A header that announces `size` bytes, followed by a few: the stream ends long before.
    info = tarfile.TarInfo(name)
    info.size = size
    buf = info.tobuf(tarfile.PAX_FORMAT, tarfile.ENCODING, "surrogateescape")
    tar.fileobj.write(buf + b"y" * 1000)
    tar.offset += len(buf) + 1000


def main():
    folder, outside = sys.argv[1], sys.argv[2]
    cases = {
        "dotdot": lambda t: (add_file(t, "top/ok"), add_file(t, "../x")),
        "absolute": lambda t: (add_file(t, "top/ok"), add_file(t, outside + "/abs")),
        "inner_dotdot": lambda t: (add_file(t, "top/ok"), add_file(t, "top/a/../../../x")),
        "link_then_through": lambda t: (add_file(t, "top/ok"), add_kind(t, "top/out", tarfile.SYMTYPE, outside),
                                        add_file(t, "top/out/through")),
        "hardlink": lambda t: (add_file(t, "top/ok"), add_kind(t, "top/passwd", tarfile.LNKTYPE, "/etc/passwd")),
        "fifo": lambda t: (add_file(t, "top/ok"), add_kind(t, "top/pipe", tarfile.FIFOTYPE)),
        "device": lambda t: (add_file(t, "top/ok"), add_kind(t, "top/null", tarfile.CHRTYPE)),
        "duplicate": lambda t: (add_file(t, "top/ok", b"first"), add_file(t, "top/ok", b"second")),
        "bad_utf8": lambda t: (add_file(t, "top/ok"), add_file(t, "top/bad\udcff\udcfe")),
        "many_empty": lambda t: [add_file(t, "top/%06d" % i, b"") for i in range(100000)],
        "claims_1tb": lambda t: (add_file(t, "top/ok"), claim(t, "top/huge", 1 << 40)),
    }
    if len(sys.argv) > 3:
        cases = {sys.argv[3]: cases[sys.argv[3]]}
    for case, build in cases.items():
        with tarfile.open(os.path.join(folder, case + ".tar"), "w", format=tarfile.PAX_FORMAT,
                          errors="surrogateescape") as tar:
            build(tar)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Writes the seeds of the archive scan's fuzz target (tests/fuzz/corpus/
# archive_scan): small archives of every form the scan reads, the forms it
# once missed, and nestings down to depth 8, each behind the target's
# control byte. Run once; the seeds are committed.
#   scripts/make-archive-seeds.py
import base64
import bz2
import gzip
import io
import lzma
import pathlib
import shutil
import struct
import subprocess
import tarfile
import tempfile
import zipfile

root = pathlib.Path(__file__).resolve().parent.parent
out = root / "tests/fuzz/corpus/archive_scan"
pem = (root / "tests/fuzz/corpus/certificate_files/2-aaa-certificate-services.pem").read_bytes()
der = base64.b64decode(b"".join(line for line in pem.splitlines() if not line.startswith(b"-----")))

NO_STOP_DEPTH_8 = 0xC0
STOP_EARLY = 0xC0 | 3


def tar(members, compression=""):
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w:" + compression, format=tarfile.GNU_FORMAT) as archive:
        for name, data in members:
            info = tarfile.TarInfo(name)
            info.size = len(data)
            info.mtime = 0
            archive.addfile(info, io.BytesIO(data))
    return buffer.getvalue()


def zip_(members, method=zipfile.ZIP_DEFLATED):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", method) as archive:
        for name, data in members:
            archive.writestr(zipfile.ZipInfo(name, (1980, 1, 1, 0, 0, 0)), data, compress_type=method)
    return buffer.getvalue()


def ar(members):
    data = b"!<arch>\n"
    for name, body in members:
        data += b"%-16s%-12s%-6s%-6s%-8s%-10d`\n" % ((name + "/").encode(), b"0", b"0", b"0", b"644", len(body))
        data += body + (b"\n" if len(body) % 2 else b"")
    return data


def cpio(members):
    data = b""
    for index, (name, body) in enumerate(members + [("TRAILER!!!", b"")]):
        encoded = name.encode() + b"\0"
        mode = 0o100644 if body or name != "TRAILER!!!" else 0
        data += b"070701" + b"".join(b"%08X" % value for value in (
            index + 1, mode, 0, 0, 1, 0, len(body), 0, 0, 0, 0, len(encoded), 0))
        data += encoded + b"\0" * (-(110 + len(encoded)) % 4)
        data += body + b"\0" * (-len(body) % 4)
    return data


def gz(data):
    return gzip.compress(data, mtime=0)


def dumpdir(size):
    header = bytearray(tarfile.TarInfo("dir/").tobuf(tarfile.GNU_FORMAT))
    header[156:157] = b"D"
    header[124:136] = b"%011o\0" % size
    header[148:156] = b" " * 8
    header[148:156] = b"%06o\0 " % sum(header)
    return bytes(header)


def nested(depth):
    data = tar([("ca.der", der)])
    wrappers = [
        lambda d: zip_([("lib/inner.tar", d)]),
        lambda d: gz(tar([("inner.zip", d)])),
        lambda d: lzma.compress(tar([("inner.tgz", d)])),
        lambda d: ar([("data.tar.xz", d)]),
        lambda d: bz2.compress(cpio([("inner.ar", d)])),
        lambda d: zip_([("inner.cpio.bz2", d)], zipfile.ZIP_STORED),
        lambda d: tar([("inner.zip", d)]),
    ]
    for level in range(depth - 1):
        data = wrappers[level % len(wrappers)](data)
    return data


local_only = bytearray(zip_([("hidden.der", der)]))
local_only = bytes(local_only[: local_only.index(b"PK\x01\x02")])
shown = zip_([("shown.txt", b"nothing\n")])

seeds = {
    "zip": zip_([("certs/ca.der", der), ("META-INF/MANIFEST.MF", b"Manifest-Version: 1.0\n")]),
    "tar-gz": gz(tar([("etc/ssl/cert.pem", pem)])),
    "tar-xz": lzma.compress(tar([("cert.pem", pem)])),
    "tar-bz2": bz2.compress(tar([("cert.pem", pem)])),
    "lzma-alone": lzma.compress(der, format=lzma.FORMAT_ALONE),
    "cpio": cpio([("a/ca.der", der)]),
    "deb": ar([("debian-binary", b"2.0\n"), ("control.tar.gz", gz(tar([("control", b"x\n")]))),
               ("data.tar.gz", gz(tar([("usr/share/ca.pem", pem)])))]),
    "zipapp": b"#!/usr/bin/env python3\n" + zip_([("certifi/cacert.pem", pem)]),
    "zero-led-gz": gz(b"\0" * 2048 + der),
    "tar-then-data-gz": gz(tar([("readme", b"nothing\n")]) + pem),
    "local-only-entry-zip": local_only + shown,
    "dumpdir-gz": gz(dumpdir(4096) + b"\0" * 4096 + b"\0" * 1024),
    "duplicate-names-zip": zip_([("dup.der", b"\x30" * 300), ("dup.der", der)]),
    "cpio-like-csv": b"070701,alice,3\n070702,bob,4\n",
}
for depth in range(2, 9):
    seeds["nested-depth-%d" % depth] = nested(depth)


def squashfs(members, compressor):
    """A squashfs image of `members` made by mksquashfs; None without it."""
    if shutil.which("mksquashfs") is None:
        return None
    with tempfile.TemporaryDirectory() as folder:
        tree = pathlib.Path(folder) / "tree"
        for name, data in members:
            (tree / name).parent.mkdir(parents=True, exist_ok=True)
            (tree / name).write_bytes(data)
        image = pathlib.Path(folder) / "image.sqfs"
        subprocess.run(["mksquashfs", str(tree), str(image), "-comp", compressor, "-quiet", "-no-progress",
                        "-all-root", "-mkfs-time", "0", "-all-time", "0"], check=True)
        return image.read_bytes()


# Snaps and AppImages: images, an image inside a zip, and an ELF runtime
# marked "AI\2" followed by its image.
snap = squashfs([("etc/ssl/certs/ca-certificates.crt", pem), ("usr/lib/app.jar", seeds["zip"])], "xz")
if snap is not None:
    seeds["squashfs-snap-xz"] = snap
    seeds["squashfs-gzip"] = squashfs([("ca.pem", pem)], "gzip")
    seeds["squashfs-zstd"] = squashfs([("a/b/c/ca.der", der), ("a/readme", b"nothing\n")], "zstd")
    runtime = bytearray(pathlib.Path("/bin/true").read_bytes())
    runtime[8:11] = b"AI\x02"
    seeds["appimage"] = bytes(runtime) + seeds["squashfs-gzip"]

out.mkdir(parents=True, exist_ok=True)
for name, data in seeds.items():
    (out / (name + ".bin")).write_bytes(bytes([NO_STOP_DEPTH_8]) + data)
(out / "nested-depth-8-stopped.bin").write_bytes(bytes([STOP_EARLY]) + seeds["nested-depth-8"])

#!/usr/bin/env python3
"""Writes the crafted packages of the zip reader tests: make_zips.py <dir> <kind>... writes
<dir>/<kind>.zip for each kind; make_zips.py pipe writes the streamed package to standard output."""
import io
import struct
import sys
import zipfile

DATA = bytes((i * 7 + i // 13) % 251 for i in range(10000))


def packed(entries, method=zipfile.ZIP_DEFLATED):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", method) as z:
        for name, data in entries:
            z.writestr(name, data)
    return bytearray(buf.getvalue())


def deflated(entries):
    return packed(entries)


def patch(raw, offset, fmt, value):
    struct.pack_into(fmt, raw, offset, value)


def local_offset(raw, index=0):
    """Offset of the local header of entry index, from the central directory."""
    with zipfile.ZipFile(io.BytesIO(bytes(raw))) as z:
        return z.infolist()[index].header_offset


def central_offset(raw, index=0):
    pos = raw.find(b"PK\x01\x02")
    for _ in range(index):
        n, m, k = struct.unpack_from("<HHH", raw, pos + 28)
        pos += 46 + n + m + k
    return pos


def make(kind):
    if kind == "long2048":
        return deflated([("n" * 2048, b"long name")])
    if kind == "long2049":
        return deflated([("n" * 2049, b"long name")])
    if kind == "method12":
        return packed([("b.txt", DATA)], zipfile.ZIP_BZIP2)
    if kind == "localmethod":
        raw = deflated([("a.txt", DATA), ("b.txt", b"second")])
        patch(raw, local_offset(raw, 0) + 8, "<H", 0)  # the central record still says 8
        return raw
    if kind == "dotdot":
        return deflated([("dxp/bin/ok.txt", b"ok"), ("dxp/bin/../../evil.txt", b"evil")])
    if kind == "flipped":
        raw = deflated([("a.txt", DATA)])
        at = local_offset(raw) + 30 + len("a.txt") + 40
        raw[at] ^= 0x55
        return raw
    if kind == "badcrc":
        raw = deflated([("a.txt", DATA)])
        patch(raw, local_offset(raw) + 14, "<I", 0x12345678)
        patch(raw, central_offset(raw) + 16, "<I", 0x12345678)
        return raw
    if kind == "shortsize":
        # Declares one byte more than the data holds.
        raw = deflated([("a.txt", DATA)])
        patch(raw, central_offset(raw) + 24, "<I", len(DATA) + 1)
        return raw
    if kind == "longsize":
        # Declares one byte less than the data inflates to.
        raw = deflated([("a.txt", DATA)])
        patch(raw, central_offset(raw) + 24, "<I", len(DATA) - 1)
        return raw
    if kind == "dup":
        return packed([("same.txt", b"first"), ("same.txt", b"second")])
    if kind == "empty":
        return deflated([])
    if kind == "garbage":
        return b"this is not a package, only some text that is long enough"
    if kind == "shortname":
        return b"PK\x03\x04" + b"\0" * 22 + struct.pack("<HH", 100, 0) + b"abcdefghij"
    if kind == "big":
        return deflated([("big.bin", DATA)])
    if kind == "bigstored":
        return packed([("big.bin", DATA)], zipfile.ZIP_STORED)
    if kind == "sizes0":
        return packed([("empty.txt", b""), ("dir/", b"")], zipfile.ZIP_STORED)
    if kind == "halfway":
        # Over an existing tree: a new directory, a name repeated, then an entry whose CRC is wrong.
        raw = deflated([("dxp/d/", b""), ("dxp/d/a", b"A new"), ("dxp/d/new/", b""), ("dxp/d/new/n", b"n"),
                        ("dxp/d/b", b"B new"), ("dxp/d/a", b"A newer"), ("dxp/d/c", DATA)])
        patch(raw, local_offset(raw, 6) + 14, "<I", 0x12345678)
        patch(raw, central_offset(raw, 6) + 16, "<I", 0x12345678)
        return raw
    raise SystemExit("unknown kind " + kind)


def main():
    if sys.argv[1] == "pipe":
        # Written to a stream that cannot seek: sizes deferred to data descriptors (bit 3, zeros
        # in the local header); the comment keeps the central directory from being found.
        with zipfile.ZipFile(sys.stdout.buffer, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("a.txt", DATA)
            z.comment = b"streamed"
        return
    for kind in sys.argv[2:]:
        with open(sys.argv[1] + "/" + kind + ".zip", "wb") as f:
            f.write(make(kind))


main()

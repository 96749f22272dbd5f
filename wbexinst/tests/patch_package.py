#!/usr/bin/env python3
"""Writes a damaged copy of a component package: patch_package.py <in> <out> <kind> <entry>.
Kinds: crc (a wrong CRC-32 for the entry), flip (a flipped byte in its deflate data), climb (a
"../" entry added after it), cut (the file cut inside the entry's data)."""
import shutil
import struct
import sys
import zipfile

src, out, kind, name = sys.argv[1:5]
shutil.copyfile(src, out)
with zipfile.ZipFile(src) as z:
    info = z.getinfo(name)
    names = z.namelist()
raw = bytearray(open(src, "rb").read())
local = info.header_offset
n, m = struct.unpack_from("<HH", raw, local + 26)
data = local + 30 + n + m
if kind == "crc":
    struct.pack_into("<I", raw, local + 14, info.CRC ^ 0xFFFF)
    central = raw.find(b"PK\x01\x02")
    while True:
        cn, cm, ck = struct.unpack_from("<HHH", raw, central + 28)
        if raw[central + 46:central + 46 + cn].decode() == name:
            struct.pack_into("<I", raw, central + 16, info.CRC ^ 0xFFFF)
            break
        central += 46 + cn + cm + ck
    open(out, "wb").write(raw)
elif kind == "flip":
    raw[data + info.compress_size // 2] ^= 0x5A
    open(out, "wb").write(raw)
elif kind == "cut":
    open(out, "wb").write(raw[: data + info.compress_size // 2])
elif kind == "climb":
    # Rebuilt with the climbing entry right after the named one, so it comes in the same subtree.
    with zipfile.ZipFile(src) as z, zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as w:
        for entry in names:
            w.writestr(z.getinfo(entry), z.read(entry))
            if entry == name:
                w.writestr(name.rsplit("/", 1)[0] + "/../../../../climbed.txt", b"outside\n")
else:
    raise SystemExit("unknown kind " + kind)

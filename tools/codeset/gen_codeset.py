#!/usr/bin/env python3
"""Writes code-set table files and alias files for the i18n library from charmap files.

Every table is named by the normalised code-set name and laid out as the library reads it:
a 1,760-byte header (magic "ucv", name, type, reverse page index, forward byte map, byte
classes) followed by the extension area, or for GB18030 the range-table section. The header
parameters at offsets 56 and 62 carry the charmap's shortest and longest character in bytes.
Alias files hold the exact file name of their target. Files are written to a temporary name
and renamed.

EBCDIC charmaps (byte 0x40 the space, 0xC1 the letter A) become single-byte EBCDIC tables
(type 8, encoding scheme 0x1100, substitution byte 0x6F). Stateful EBCDIC double-byte code sets,
which have no charmap, are read from the system's iconv (--iconv NAME): every single byte, every
shift-out pair and every value up to U+FFFF is converted once (type 4).

Code sets the format cannot hold (characters above U+FFFF outside GB18030, one character
mapping to several, bytes starting sequences of different lengths) are refused; --check lists
every charmap with its fate.
"""

import argparse
import ctypes
import ctypes.util
import gzip
import os
import re
import struct
import sys

HEADER_SIZE = 1760
PAGE_INDEX, BYTE_MAP, BYTE_CLASS = 224, 736, 1248
NONE = 0xFFFF
SUB_BYTE = 0x3F  # '?': the byte single-byte reverse pages hold for unmapped values
MAX_UNIT_OFFSET = 0xFFFE  # 16-bit offsets in 4-byte units; 0xFFFF means "none" in trees
GB_TWO_BYTE_MAX = 24066
GB_FOUR_BYTE_BASE = 24067
GB_SUPPLEMENTARY_L = 189000  # linear four-byte number of U+10000
MIN_LINEAR_RUN = 8  # a GB18030 run this long becomes an arithmetic (kind 2) range
# GB-to-Unicode: the two-byte codes form one listed range (gaps listed as "none"), and among
# the four-byte codes only long arithmetic runs count and gaps up to G2U_BRIDGE codes are
# listed, so that a search seldom scans past the block's first entry.
G2U_MIN_LINEAR_RUN = 32
G2U_BRIDGE = 256

TYPE_SBCS, TYPE_DBCS, TYPE_MBCS, TYPE_EBCDIC_DBCS, TYPE_EBCDIC_SBCS, TYPE_GB18030 = 1, 2, 3, 4, 8, 10
SCHEME_EBCDIC_SBCS = 0x1100
EBCDIC_SUB_BYTE = 0x6F  # the EBCDIC question mark
EBCDIC_SHIFT_OUT, EBCDIC_SHIFT_IN = 0x0E, 0x0F
EBCDIC_FIRST_LEAD = 0x40  # inside a shift-out run, bytes 0x40-0xFE lead two-byte characters


class Unfit(Exception):
    """The table format cannot hold this code set."""


def normalise(name):
    """The library's name rule: upper case, a leading KDN dropped, only A-Z and 0-9 kept."""
    upper = ''.join(chr(ord(c) - 32) if 'a' <= c <= 'z' else c for c in name)
    if upper.startswith('KDN'):
        upper = upper[3:]
    return ''.join(c for c in upper if 'A' <= c <= 'Z' or '0' <= c <= '9')


# ---------------------------------------------------------------- charmap reading

class Charmap:
    def __init__(self):
        self.name = ''
        self.aliases = []
        self.mb_min = 1
        self.mb_max = 1
        self.entries = []  # (bytes, code point, one way) in file order


def gb_linear(seq):
    return (((seq[0] - 0x81) * 10 + (seq[1] - 0x30)) * 126 + (seq[2] - 0x81)) * 10 + (seq[3] - 0x30)


def gb_from_linear(lin):
    return bytes([0x81 + lin // 12600, 0x30 + (lin // 1260) % 10, 0x81 + (lin // 10) % 126, 0x30 + lin % 10])


def is_gb_four(seq):
    return len(seq) == 4 and 0x30 <= seq[1] <= 0x39


def parse_bytes(text, esc):
    out = []
    pos = 0
    pat = re.compile(re.escape(esc) + r'(x[0-9a-fA-F]{2}|d[0-9]{1,3}|[0-7]{1,3})')
    while pos < len(text):
        m = pat.match(text, pos)
        if not m:
            break
        tok = m.group(1)
        out.append(int(tok[1:], 16) if tok[0] == 'x' else int(tok[1:]) if tok[0] == 'd' else int(tok, 8))
        pos = m.end()
    return bytes(out)


def read_charmap(path):
    cm = Charmap()
    opener = gzip.open if path.endswith('.gz') else open
    with opener(path, 'rt', encoding='latin-1') as f:
        lines = f.read().splitlines()
    comment, esc = '%', '/'
    body = False
    sym = re.compile(r'^((?:<U[0-9A-Fa-f]+>)+)(?:\.\.<U([0-9A-Fa-f]+)>)?\s+(\S+)')
    for line in lines:
        if not body:
            words = line.split()
            if line.startswith('<comment_char>') and len(words) > 1:
                comment = words[1]
            elif line.startswith('<escape_char>') and len(words) > 1:
                esc = words[1]
            elif line.startswith('<code_set_name>') and len(words) > 1:
                cm.name = words[1]
            elif line.startswith('<mb_cur_min>') and len(words) > 1:
                cm.mb_min = int(words[1])
            elif line.startswith('<mb_cur_max>') and len(words) > 1:
                cm.mb_max = int(words[1])
            elif line.startswith(comment) and len(words) >= 3 and words[1] == 'alias':
                cm.aliases.append(words[2])
            elif words[:1] == ['CHARMAP']:
                body = True
            continue
        if line.startswith('END CHARMAP'):
            break
        # Marked lines map a code to a character one way only: the character is encoded
        # through another code, so they enter the forward map but not the reverse pages.
        one_way = line.startswith('%IRREVERSIBLE%')
        m = sym.match(line[len('%IRREVERSIBLE%'):] if one_way else line)
        if not m:
            continue
        points = [int(x, 16) for x in re.findall(r'<U([0-9A-Fa-f]+)>', m.group(1))]
        seq = parse_bytes(m.group(3), esc)
        if not seq:
            continue
        if len(points) != 1:
            raise Unfit('a character maps to %d code points (%s)' % (len(points), m.group(1)))
        first = points[0]
        last = int(m.group(2), 16) if m.group(2) else first
        for i in range(last - first + 1):
            if i == 0:
                s = seq
            elif is_gb_four(seq):
                s = gb_from_linear(gb_linear(seq) + i)
            else:
                if seq[-1] + i > 0xFF:
                    raise Unfit('range %s runs past a byte' % m.group(0))
                s = seq[:-1] + bytes([seq[-1] + i])
            cm.entries.append((s, first + i, one_way))
    if not cm.name:
        raise Unfit('no code_set_name')
    return cm


# ---------------------------------------------------------------- common layout helpers

class Area:
    """The extension area, built block by block; offsets are returned in bytes."""

    def __init__(self):
        self.data = bytearray()

    def align(self, n):
        while len(self.data) % n:
            self.data.append(0)

    def add(self, block, alignment=4):
        self.align(alignment)
        off = len(self.data)
        self.data += block
        return off


def unit_offset(off):
    if off % 4 or off // 4 > MAX_UNIT_OFFSET:
        raise Unfit('extension area too large for 16-bit offsets')
    return off // 4


def header(name, ctype, mb_min, mb_max, sub_value=NONE, name_field=32, scheme=0, sub_byte=SUB_BYTE):
    if len(name) >= name_field:
        raise Unfit('name %s too long' % name)
    h = bytearray(HEADER_SIZE)
    struct.pack_into('<I', h, 0, HEADER_SIZE)
    h[8:11] = b'ucv'
    h[16:16 + len(name)] = name.encode('ascii')
    struct.pack_into('<HHHH', h, 48, ctype, scheme, 0, 0)
    struct.pack_into('<H', h, 56, mb_min)
    struct.pack_into('<H', h, 58, sub_value)
    h[60] = sub_byte
    struct.pack_into('<H', h, 62, mb_max)
    return h


def forward_and_reverse(cm):
    """Forward map bytes -> value (first wins) and reverse value -> bytes (first wins)."""
    fwd, rev = {}, {}
    for seq, u, one_way in cm.entries:
        fwd.setdefault(seq, u)
        if not one_way:
            rev.setdefault(u, seq)
    return fwd, rev


def check_bmp(cm):
    for seq, u, _ in cm.entries:
        if u > 0xFFFF:
            raise Unfit('maps U+%04X, above U+FFFF' % u)


def pages_used(rev):
    return sorted({u >> 8 for u in rev if u != NONE} | {0})


def write_page_index(h, page_offsets, empty_offset):
    for hi in range(256):
        struct.pack_into('<H', h, PAGE_INDEX + 2 * hi, unit_offset(page_offsets.get(hi, empty_offset)))


# ---------------------------------------------------------------- single-byte (type 1)

def build_sbcs(cm, name):
    check_bmp(cm)
    fwd, rev = forward_and_reverse(cm)
    if any(len(s) != 1 for s in fwd):
        raise Unfit('not single-byte')
    h = header(name, TYPE_SBCS, 1, 1, fwd.get(bytes([SUB_BYTE]), NONE))
    for b in range(256):
        struct.pack_into('<H', h, BYTE_MAP + 2 * b, fwd.get(bytes([b]), NONE))
        h[BYTE_CLASS + b] = 1
    area = Area()
    empty = area.add(bytes([SUB_BYTE]) * 256)
    offsets = {}
    for hi in pages_used(rev):
        page = bytearray([SUB_BYTE]) * 256
        for lo in range(256):
            u = (hi << 8) | lo
            if hi == 0 and lo < 0x80:
                page[lo] = lo
            elif u in rev and u != NONE:
                page[lo] = rev[u][0]
        offsets[hi] = area.add(page)
    write_page_index(h, offsets, empty)
    return bytes(h + area.data)


# ---------------------------------------------------------------- single-byte EBCDIC (type 8)

def is_ebcdic(cm):
    fwd = {s[0]: u for s, u, _ in cm.entries if len(s) == 1}
    return fwd.get(0x40) == 0x20 and fwd.get(0xC1) == 0x41


def build_ebcdic_sbcs(cm, name):
    """Like single-byte, but no byte is ASCII: every byte and value goes through the map and
    the pages, whose substitution byte is the EBCDIC question mark."""
    check_bmp(cm)
    fwd, rev = forward_and_reverse(cm)
    if any(len(s) != 1 for s in fwd):
        raise Unfit('not single-byte')
    sub = EBCDIC_SUB_BYTE
    h = header(name, TYPE_EBCDIC_SBCS, 1, 1, fwd.get(bytes([sub]), NONE), scheme=SCHEME_EBCDIC_SBCS, sub_byte=sub)
    for b in range(256):
        struct.pack_into('<H', h, BYTE_MAP + 2 * b, fwd.get(bytes([b]), NONE))
        h[BYTE_CLASS + b] = 1
    area = Area()
    empty = area.add(bytes([sub]) * 256)
    offsets = {}
    for hi in pages_used(rev):
        page = bytearray([sub]) * 256
        for lo in range(256):
            u = (hi << 8) | lo
            if u in rev and u != NONE:
                page[lo] = rev[u][0]
        offsets[hi] = area.add(page)
    write_page_index(h, offsets, empty)
    return bytes(h + area.data)


# ---------------------------------------------------------------- stateful EBCDIC (type 4)

class Iconv:
    """One conversion of the C library's iconv, used a character at a time."""

    def __init__(self, to, frm):
        libc = ctypes.CDLL(ctypes.util.find_library('c'), use_errno=True)
        self._open, self._conv = libc.iconv_open, libc.iconv
        self._open.restype = ctypes.c_void_p
        self._open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
        self._conv.restype = ctypes.c_size_t
        self._conv.argtypes = [ctypes.c_void_p] + [ctypes.c_void_p] * 4
        self._close = libc.iconv_close
        self._close.argtypes = [ctypes.c_void_p]
        self.cd = self._open(to.encode(), frm.encode())
        if self.cd in (None, ctypes.c_void_p(-1).value):
            raise Unfit('iconv has no conversion from %s to %s' % (frm, to))

    def conv(self, data):
        """The converted bytes, or None when iconv refuses the input or leaves some of it."""
        self._conv(self.cd, None, None, None, None)
        inbuf = ctypes.create_string_buffer(data, len(data))
        outbuf = ctypes.create_string_buffer(64)
        ip, il = ctypes.c_char_p(ctypes.addressof(inbuf)), ctypes.c_size_t(len(data))
        op, ol = ctypes.c_char_p(ctypes.addressof(outbuf)), ctypes.c_size_t(64)
        if self._conv(self.cd, ctypes.byref(ip), ctypes.byref(il), ctypes.byref(op), ctypes.byref(ol)) == \
                ctypes.c_size_t(-1).value or il.value:
            return None
        if self._conv(self.cd, None, None, ctypes.byref(op), ctypes.byref(ol)) == ctypes.c_size_t(-1).value:
            return None
        return outbuf.raw[:64 - ol.value]

    def close(self):
        self._close(self.cd)


def iconv_value(dec, data):
    out = dec.conv(data)
    if out is None or len(out) != 4:
        return NONE
    u = struct.unpack('<I', out)[0]
    return u if u < NONE else NONE


def build_ebcdic_dbcs(iconv_name):
    """A stateful EBCDIC table from iconv: the single-byte row (map[0]), one row per lead byte
    0x40-0xFE (map[lead]; unused leads share an empty row), and reverse pages of 16-bit codes."""
    name = normalise(iconv_name)
    dec, enc = Iconv('UTF-32LE', iconv_name), Iconv(iconv_name, 'UTF-32LE')
    try:
        singles = [NONE if b in (EBCDIC_SHIFT_OUT, EBCDIC_SHIFT_IN) else iconv_value(dec, bytes([b]))
                   for b in range(256)]
        rows = {}
        for lead in range(EBCDIC_FIRST_LEAD, 0xFF):
            row = [iconv_value(dec, bytes([EBCDIC_SHIFT_OUT, lead, t, EBCDIC_SHIFT_IN])) for t in range(256)]
            if any(v != NONE for v in row):
                rows[lead] = row
        codes = {}
        for u in range(0x10000):
            if 0xD800 <= u <= 0xDFFF or u == NONE:
                continue
            out = enc.conv(struct.pack('<I', u))
            if out is None:
                continue
            if len(out) == 1:
                codes[u] = out[0]
            elif len(out) == 4 and out[0] == EBCDIC_SHIFT_OUT and out[3] == EBCDIC_SHIFT_IN:
                codes[u] = (out[1] << 8) | out[2]
    finally:
        dec.close()
        enc.close()
    if not rows:
        raise Unfit('%s has no double-byte characters' % iconv_name)

    h = header(name, TYPE_EBCDIC_DBCS, 1, 2)
    area = Area()
    struct.pack_into('<H', h, BYTE_MAP, unit_offset(area.add(b''.join(struct.pack('<H', v) for v in singles))))
    empty_row = unit_offset(area.add(struct.pack('<H', NONE) * 256))
    for lead in range(EBCDIC_FIRST_LEAD, 0xFF):
        off = unit_offset(area.add(b''.join(struct.pack('<H', v) for v in rows[lead]))) if lead in rows else empty_row
        struct.pack_into('<H', h, BYTE_MAP + 2 * lead, off)
    empty = area.add(struct.pack('<H', NONE) * 256)
    offsets = {}
    for hi in sorted({u >> 8 for u in codes}):
        page = b''.join(struct.pack('<H', codes.get((hi << 8) | lo, NONE)) for lo in range(256))
        offsets[hi] = area.add(page)
    write_page_index(h, offsets, empty)
    return name, bytes(h + area.data)


# ---------------------------------------------------------------- double-byte (type 2)

def build_dbcs(cm, name):
    check_bmp(cm)
    fwd, rev = forward_and_reverse(cm)
    singles = {s[0] for s in fwd if len(s) == 1}
    leads = {s[0] for s in fwd if len(s) == 2}
    if any(len(s) > 2 for s in fwd):
        raise Unfit('sequences longer than two bytes')
    if singles & leads or any(b < 0x80 for b in leads):
        raise Unfit('lead bytes are not distinct from single bytes above 0x7F')
    h = header(name, TYPE_DBCS, cm.mb_min, cm.mb_max)
    area = Area()
    single_row = bytearray()
    for b in range(256):
        single_row += struct.pack('<H', fwd.get(bytes([b]), NONE))
    struct.pack_into('<H', h, BYTE_MAP, unit_offset(area.add(single_row)))
    for b in range(256):
        h[BYTE_CLASS + b] = 1 if b < 0x80 or b in singles else 2 if b in leads else 0
    for lead in sorted(leads):
        row = bytearray()
        for t in range(256):
            row += struct.pack('<H', fwd.get(bytes([lead, t]), NONE))
        struct.pack_into('<H', h, BYTE_MAP + 2 * lead, unit_offset(area.add(row)))
    empty = area.add(struct.pack('<H', NONE) * 256)
    offsets = {}
    for hi in pages_used(rev):
        page = bytearray()
        for lo in range(256):
            u = (hi << 8) | lo
            if hi == 0 and lo < 0x80:
                code = lo
            elif u in rev and u != NONE:
                s = rev[u]
                code = s[0] if len(s) == 1 else (s[0] << 8) | s[1]
            else:
                code = NONE
            page += struct.pack('<H', code)
        offsets[hi] = area.add(page)
    write_page_index(h, offsets, empty)
    return bytes(h + area.data)


# ---------------------------------------------------------------- multibyte trees (type 3)

def build_mbcs(cm, name):
    check_bmp(cm)
    fwd, rev = forward_and_reverse(cm)
    length = {}
    for s in fwd:
        if length.setdefault(s[0], len(s)) != len(s):
            raise Unfit('byte 0x%02X starts sequences of different lengths' % s[0])
    if any(n > 1 and b < 0x80 for b, n in length.items()):
        raise Unfit('a byte below 0x80 starts a sequence')
    if any(n > 15 for n in length.values()):
        raise Unfit('sequences longer than 15 bytes')
    h = header(name, TYPE_MBCS, cm.mb_min, cm.mb_max)
    area = Area()

    # Prefix records first: they are addressed in 16-byte units.
    prefixes = sorted({s[:-2] for s in fwd if len(s) >= 2})
    prefix_index = {}
    for p in prefixes:
        rec = bytearray(16)
        rec[:len(p)] = p
        struct.pack_into('<H', rec, 14, len(p))
        off = area.add(rec, 16)
        if off // 16 >= NONE:
            raise Unfit('too many prefix records')
        prefix_index[p] = off // 16

    # Trees: one node per prefix, entries for the next byte.
    def node(prefix, remaining):
        nexts = sorted({s[len(prefix)] for s in fwd if len(s) == len(prefix) + remaining and s.startswith(prefix)})
        first, count = nexts[0], nexts[-1] - nexts[0] + 1
        entries = [NONE] * count
        for x in nexts:
            seq = prefix + bytes([x])
            entries[x - first] = fwd[seq] if remaining == 1 else node(seq, remaining - 1)
        block = struct.pack('<HH', count, first) + b''.join(struct.pack('<H', e) for e in entries)
        return unit_offset(area.add(block))

    for b in range(256):
        n = length.get(b, 0)
        if b < 0x80 or n == 1:
            h[BYTE_CLASS + b] = 1
            struct.pack_into('<H', h, BYTE_MAP + 2 * b, fwd.get(bytes([b]), b if b < 0x80 else NONE))
        elif n >= 2:
            h[BYTE_CLASS + b] = n
            struct.pack_into('<H', h, BYTE_MAP + 2 * b, node(bytes([b]), n - 1))
        else:
            h[BYTE_CLASS + b] = 0xFF
            struct.pack_into('<H', h, BYTE_MAP + 2 * b, NONE)

    empty = area.add(struct.pack('<HH', NONE, NONE) * 256)
    offsets = {}
    for hi in pages_used(rev):
        page = bytearray()
        for lo in range(256):
            u = (hi << 8) | lo
            if hi == 0 and lo < 0x80:
                entry = (0, lo)
            elif u in rev and u != NONE:
                s = rev[u]
                entry = (0, s[0]) if len(s) == 1 else (prefix_index[s[:-2]], (s[-2] << 8) | s[-1])
            else:
                entry = (NONE, NONE)
            page += struct.pack('<HH', *entry)
        offsets[hi] = area.add(page)
    write_page_index(h, offsets, empty)
    return bytes(h + area.data)


# ---------------------------------------------------------------- GB18030 (type 10)

def gb_index(seq):
    if len(seq) == 2 and 0x81 <= seq[0] <= 0xFE and 0x40 <= seq[1] <= 0xFE and seq[1] != 0x7F:
        return (seq[0] - 0x81) * 191 + (seq[1] - 0x3F)
    if is_gb_four(seq) and 0x81 <= seq[0] <= 0xFE and 0x81 <= seq[2] <= 0xFE and 0x30 <= seq[3] <= 0x39:
        return gb_linear(seq) + GB_FOUR_BYTE_BASE
    return None


def bridged(mapping, gap):
    """mapping with every run of at most `gap` missing keys between two keys filled with NONE."""
    keys = sorted(mapping)
    out = dict(mapping)
    for a, b in zip(keys, keys[1:]):
        if 1 < b - a <= gap + 1:
            for k in range(a + 1, b):
                out[k] = NONE
    return out


def ranges_of(mapping, min_run=MIN_LINEAR_RUN, values=None):
    """Sorted, non-overlapping ranges over the keys of mapping: kind 2 for arithmetic runs of at
    least min_run, kind 1 (value-list) for the rest, appended to values when given.
    Returns ([(start, end, kind, val)], values)."""
    keys = sorted(mapping)
    ranges = []
    values = [] if values is None else values
    i = 0
    while i < len(keys):
        j = i
        while j + 1 < len(keys) and keys[j + 1] == keys[j] + 1:
            j += 1
        # keys[i..j] are consecutive; split into arithmetic runs and listed stretches.
        k = i
        listed_from = None
        while k <= j:
            r = k
            while r + 1 <= j and mapping[keys[r + 1]] - keys[r + 1] == mapping[keys[k]] - keys[k]:
                r += 1
            if r - k + 1 >= min_run and mapping[keys[k]] != NONE:
                if listed_from is not None:
                    ranges.append(listed(keys, listed_from, k - 1, mapping, values))
                    listed_from = None
                ranges.append((keys[k], keys[r], 2, mapping[keys[k]]))
            elif listed_from is None:
                listed_from = k
            k = r + 1
        if listed_from is not None:
            ranges.append(listed(keys, listed_from, j, mapping, values))
        i = j + 1
    return ranges, values


def listed(keys, a, b, mapping, values):
    start = len(values)
    if start > 0xFFFF:
        raise Unfit('value list too long for 16-bit offsets')
    values.extend(mapping[keys[x]] for x in range(a, b + 1))
    return (keys[a], keys[b], 1, start)


def block_index(ranges):
    """For each 512-value block, the first range that can hold one of its values."""
    index = []
    for blk in range(128):
        lo = blk * 512
        k = 0
        while k < len(ranges) and ranges[k][1] < lo:
            k += 1
        index.append(k)  # len(ranges) is the terminating entry
    return index


def build_gb18030(cm, name):
    g2u, u2g = {}, {}
    for seq, u, one_way in cm.entries:
        if len(seq) == 1:
            if seq[0] >= 0x80 or u != seq[0]:
                raise Unfit('single byte 0x%02X is not ASCII' % seq[0])
            continue
        if u > 0xFFFF:
            # Supplementary characters are computed from their four-byte codes, not stored;
            # a few two-byte codes that the charmap gives such a character cannot be held
            # (the ranges hold values up to U+FFFF) and stay without a mapping.
            continue
        if u == NONE:
            continue  # 0xFFFF means "no mapping" in the value fields
        g = gb_index(seq)
        if g is None or g >= NONE:
            raise Unfit('code %s outside the GB index' % seq.hex())
        g2u.setdefault(g, u)
        if not one_way:
            u2g.setdefault(u, g)
    u2g_ranges, u2g_values = ranges_of(u2g)
    two = {g: u for g, u in g2u.items() if g <= GB_TWO_BYTE_MAX}
    four = {g: u for g, u in g2u.items() if g > GB_TWO_BYTE_MAX}
    g2u_ranges, g2u_values = ranges_of(bridged(two, GB_TWO_BYTE_MAX), GB_TWO_BYTE_MAX + 1)
    more, g2u_values = ranges_of(bridged(four, G2U_BRIDGE), G2U_MIN_LINEAR_RUN, g2u_values)
    g2u_ranges += more
    if max(len(u2g_ranges), len(g2u_ranges)) + 1 >= 16384:
        raise Unfit('too many ranges')

    array = []
    starts = []

    def put(items):
        starts.append(len(array))
        array.extend(items)

    def range_entries(ranges):
        flat = []
        for r in ranges:
            flat.extend(r)
        return flat + [0xFFFF, 0xFFFF, 0, 0]

    put(range_entries(u2g_ranges))
    put(block_index(u2g_ranges))
    put(u2g_values)
    put(range_entries(g2u_ranges))
    put(block_index(g2u_ranges))
    put(g2u_values)
    h = header(name, TYPE_GB18030, cm.mb_min, cm.mb_max, name_field=22)
    struct.pack_into('<H', h, 38, HEADER_SIZE)
    section = struct.pack('<8I', starts[0], starts[1], starts[2], 0, starts[3], starts[4], starts[5], 0)
    section += b''.join(struct.pack('<H', v) for v in array)
    return bytes(h + section)


# ---------------------------------------------------------------- driver

def build_table(cm):
    name = normalise(cm.name)
    if name == 'GB18030':
        return name, build_gb18030(cm, name)
    if cm.mb_max <= 1 and all(len(e[0]) == 1 for e in cm.entries):
        return name, build_ebcdic_sbcs(cm, name) if is_ebcdic(cm) else build_sbcs(cm, name)
    try:
        return name, build_dbcs(cm, name)
    except Unfit:
        return name, build_mbcs(cm, name)


def write_file(path, data):
    tmp = path + '.tmp%d' % os.getpid()
    with open(tmp, 'wb') as f:
        f.write(data)
        f.flush()
        os.fsync(f.fileno())
    os.replace(tmp, path)


def gconv_aliases(path):
    """alias lines of a gconv-modules configuration: (alias, target)."""
    pairs = []
    try:
        with open(path, encoding='latin-1') as f:
            for line in f:
                words = line.split()
                if len(words) >= 3 and words[0] == 'alias':
                    pairs.append((words[1].rstrip('/'), words[2].rstrip('/')))
    except OSError:
        pass
    return pairs


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument('--charmaps', required=True, help='directory of charmap files (*.gz)')
    ap.add_argument('--out', help='directory to write the code-set files into')
    ap.add_argument('--alias', action='append', default=[], metavar='NAME=TARGET',
                    help='an alias file to write first (target: a code-set or charmap name)')
    ap.add_argument('--gconv', action='append', default=[], help='gconv-modules file with alias lines')
    ap.add_argument('--iconv', action='append', default=[], metavar='NAME',
                    help='a stateful EBCDIC double-byte code set to read from iconv')
    ap.add_argument('--check', action='store_true', help='only report which charmaps fit (all of them)')
    ap.add_argument('sets', nargs='*', help='charmap names to write tables for')
    args = ap.parse_args()

    if args.check:
        for fn in sorted(os.listdir(args.charmaps)):
            try:
                cm = read_charmap(os.path.join(args.charmaps, fn))
                name, data = build_table(cm)
                print('fits   %-20s type %d, %d bytes' % (cm.name, struct.unpack_from('<H', data, 48)[0], len(data)))
            except Unfit as e:
                print('unfit  %-20s %s' % (fn.replace('.gz', ''), e))
        return 0

    if not args.out:
        ap.error('--out is required unless --check is given')
    os.makedirs(args.out, exist_ok=True)
    tables = {}  # normalised name -> charmap
    for s in args.sets:
        path = os.path.join(args.charmaps, s + '.gz')
        if not os.path.exists(path):
            path = os.path.join(args.charmaps, s)
        try:
            cm = read_charmap(path)
            name, data = build_table(cm)
        except (Unfit, OSError) as e:
            print('gen_codeset: %s: %s' % (s, e), file=sys.stderr)
            return 1
        write_file(os.path.join(args.out, name), data)
        tables[name] = Charmap()  # no charmap: only its name, for the aliases
        tables[name].name = s
        tables[name] = cm
    for s in args.iconv:
        try:
            name, data = build_ebcdic_dbcs(s)
        except Unfit as e:
            print('gen_codeset: %s: %s' % (s, e), file=sys.stderr)
            return 1
        write_file(os.path.join(args.out, name), data)
        tables[name] = Charmap()  # no charmap: only its name, for the aliases
        tables[name].name = s

    # Alias files: given ones first, then the charmaps' own alias lines, then gconv's. The first
    # claim on a name wins; no alias shadows a table, names UTF8 or is one of the names the
    # library replaces by the system's code set.
    reserved = {'UTF8', 'INTERNAL37'}
    written = {}
    by_any_name = {}
    for name, cm in tables.items():
        for n in [cm.name] + cm.aliases:
            by_any_name.setdefault(normalise(n), name)

    def add_alias(alias, target_name):
        upper = alias.upper()
        key = normalise(alias)
        target = by_any_name.get(normalise(target_name))
        if target is None or not key or key in reserved or key in tables or key in written:
            return
        if upper in ('DOS', 'WIN', 'OS') or normalise(target_name) == 'UTF8':
            return
        written[key] = target

    for spec in args.alias:
        alias, _, target = spec.partition('=')
        if normalise(target) not in by_any_name:
            print('gen_codeset: alias %s: no table for %s' % (alias, target), file=sys.stderr)
            return 1
        add_alias(alias, target)
    for name, cm in tables.items():
        for a in cm.aliases:
            add_alias(a, cm.name)
    for g in args.gconv:
        for alias, target in gconv_aliases(g):
            add_alias(alias, target)
    for key, target in sorted(written.items()):
        write_file(os.path.join(args.out, key), target.encode('ascii'))
    return 0


if __name__ == '__main__':
    sys.exit(main())

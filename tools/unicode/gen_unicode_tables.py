#!/usr/bin/env python3
"""Generates the i18n library's Unicode 3.0 character-type and case tables.

The repertoire is what Unicode 3.0 assigned in the BMP (DerivedAge.txt), less the noncharacters
U+FFFE and U+FFFF. General and bidirectional categories come from Python's frozen 3.2.0 database
(unicodedata.ucd_3_2_0), the simple case mappings from UnicodeData.txt, limited to the letters the
library case-maps.

Writes two files:
  - the C++ tables (ruv/src/ruv_unicode_data.cpp), packed in the two-level lookup form;
  - a reference dump (tools/unicode/ucd30_bmp.txt) of the raw per-character data, from which the
    library's tests derive every class and mapping again on their own, without the package.

With --check the files are generated in memory and compared with the existing ones; the exit code
is 1 when they differ.
"""
import argparse
import os
import sys
import unicodedata

UCD = unicodedata.ucd_3_2_0
NONCHARS = {0xFFFE, 0xFFFF}
AGES = {"1.1", "2.0", "2.1", "3.0"}

# Class bits of the character-type entry.
UPPER, LOWER, DIGIT, SPACE, PUNCT, CNTRL, BLANK, XDIGIT = 0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x80
ALPHA, ALNUM, GRAPH, PRINT, NDIGIT, SYMBOL, LOWRANGE = 0x100, 0x200, 0x400, 0x800, 0x1000, 0x2000, 0x8000

SPACE_CHARS = set(range(0x09, 0x0E)) | {0x20, 0xA0, 0x1680, 0x2028, 0x202F, 0x3000} | set(range(0x2000, 0x200C))

# Extended class bits.
X_NONSPACING, X_DIACRITIC, X_VOWEL, X_SYMBOL = 0x1, 0x2, 0x4, 0x8
X_HIRAGANA, X_KATAKANA, X_WIDTH, X_ASCII_GRAPHIC, X_CJK, X_ALPHABETIC = 0x10, 0x20, 0x40, 0x80, 0x100, 0x8000

DIRECTION = {"NSM": 0, "LRE": 0, "RLE": 0, "LRO": 0, "RLO": 0, "PDF": 0, "L": 1, "R": 2, "EN": 3,
             "ES": 4, "ET": 5, "AL": 6, "AN": 6, "CS": 7, "B": 8, "BN": 8, "WS": 10, "S": 10}

# Script groups by block, first match wins; Latin counts only for letters.
SCRIPT_BLOCKS = [
    (0x0370, 0x03FF, 5), (0x1F00, 0x1FFF, 5), (0x0400, 0x04FF, 3), (0x0590, 0x05FF, 6),
    (0xFB1D, 0xFB4F, 6), (0x0600, 0x06FF, 4), (0xFB50, 0xFDFF, 4), (0xFE70, 0xFEFE, 4),
    (0x0E00, 0x0E7F, 7), (0x30A0, 0x30FF, 8), (0xFF66, 0xFF9F, 8), (0x3040, 0x309F, 9),
    (0x1100, 0x11FF, 10), (0x3130, 0x318F, 10), (0xFFA0, 0xFFDC, 10),
    (0x0900, 0x097F, 0x0C), (0x0980, 0x09FF, 0x0D), (0x0A00, 0x0A7F, 0x0E), (0x0A80, 0x0AFF, 0x0F),
    (0x0B00, 0x0B7F, 0x10), (0x0B80, 0x0BFF, 0x11), (0x0C00, 0x0D7F, 0x12),
]
LATIN_BLOCKS = [(0x0041, 0x024F), (0x1E00, 0x1EFF), (0xFF21, 0xFF5A)]
CJK_BLOCKS = [(0x2E80, 0x2FFF), (0x3000, 0x303F), (0x3190, 0x319F), (0x3200, 0x4DBF),
              (0x4E00, 0x9FFF), (0xF900, 0xFAFF), (0xFE30, 0xFE4F)]

# Letters the library case-maps, the characters among them that map to themselves, and the
# pairs it maps although Unicode 3.0 left them unassigned.
CASE_RANGES = [(0x41, 0x5A), (0x61, 0x7A), (0xC0, 0xD6), (0xD8, 0xDE), (0xE0, 0xF6), (0xF8, 0xFF),
               (0x100, 0x17F), (0x182, 0x183), (0x18B, 0x18C), (0x1A0, 0x1A1), (0x1AF, 0x1B0),
               (0x1CD, 0x1DC), (0x1DE, 0x1ED), (0x386, 0x3CE), (0x401, 0x45F), (0x490, 0x4BF),
               (0x4C1, 0x4CC), (0x1E00, 0x1FFC), (0xFF21, 0xFF3A), (0xFF41, 0xFF5A)]
CASE_SELF = {0xB5, 0xDF, 0x130, 0x131, 0x138, 0x149, 0x17F, 0x3C2, 0x400, 0x40D, 0x450, 0x45D,
             0x1E9B, 0x1FBE, 0x1F78, 0x1F79, 0x1FF8, 0x1FF9}
CASE_EXTRA_PAIRS = [(0x1E9C, 0x1E9D), (0x1E9E, 0x1E9F)]  # (capital, small)
# Range rows above U+01FF, by direction; every mapped character lies in one of them.
UPPER_ROWS = [(0x03AC, 0x03CE), (0x0430, 0x045F), (0x0491, 0x04CC), (0x1E01, 0x1FF7), (0xFF41, 0xFF5A)]
LOWER_ROWS = [(0x0386, 0x03AB), (0x0401, 0x042F), (0x0490, 0x04CB), (0x1E00, 0x1FFC), (0xFF21, 0xFF3A)]

PLACEHOLDER = (0, 0, 0, 0, 0x00FF)
ZERO = (0, 0, 0, 0, 0)


def read_ranges(path):
    for line in open(path, encoding="utf-8"):
        line = line.split("#")[0].strip()
        if not line:
            continue
        cps, value = [f.strip() for f in line.split(";")[:2]]
        lo, _, hi = cps.partition("..")
        yield int(lo, 16), int(hi or lo, 16), value


def assigned_set(ucd_dir):
    out = set()
    for lo, hi, age in read_ranges(os.path.join(ucd_dir, "DerivedAge.txt")):
        if age in AGES:
            out.update(c for c in range(lo, min(hi, 0xFFFF) + 1))
    return out - NONCHARS


def simple_cases(ucd_dir, assigned):
    """Raw simple mappings {c: (upper or None, lower or None)} of assigned BMP characters."""
    out = {}
    for line in open(os.path.join(ucd_dir, "UnicodeData.txt"), encoding="utf-8"):
        f = line.rstrip("\n").split(";")
        c = int(f[0], 16)
        if c not in assigned:
            continue
        up = int(f[12], 16) if f[12] else None
        low = int(f[13], 16) if f[13] else None
        if up is not None or low is not None:
            out[c] = (up, low)
    return out


def in_blocks(c, blocks):
    return any(lo <= c <= hi for lo, hi in blocks)


def class_bits(c, cat):
    bits = 0
    if cat == "Lu":
        bits |= UPPER
    if cat == "Ll":
        bits |= LOWER
    if 0x30 <= c <= 0x39:
        bits |= DIGIT
    if c in SPACE_CHARS:
        bits |= SPACE
    symbolish = cat[0] == "S" or cat in ("No", "Nl", "Lm")
    if cat[0] == "P" or symbolish or c == 0x17DC:
        bits |= PUNCT
    if (cat in ("Cc", "Cf", "Cs") and c != 0x06DD) or 0x180B <= c <= 0x180D or c == 0x2028:
        bits |= CNTRL
    if c in (0x09, 0x20):
        bits |= BLANK
    if 0x30 <= c <= 0x39 or 0x41 <= c <= 0x46 or 0x61 <= c <= 0x66:
        bits |= XDIGIT
    if cat in ("Lu", "Ll", "Lt", "Lo"):
        bits |= ALPHA
    if bits & ALPHA or cat == "Nd":
        bits |= ALNUM
    if not bits & (SPACE | CNTRL) and c != 0x2029:
        bits |= GRAPH
    if bits & GRAPH or cat == "Zs":
        bits |= PRINT
    if cat == "Nd":
        bits |= NDIGIT
    if symbolish and c not in (0x17D7, 0x17DC):
        bits |= SYMBOL
    if c <= 0x9F:
        bits |= LOWRANGE
    return bits


def script_group(c, cat):
    if cat in ("Zl", "Zp"):
        return 0x2A
    if cat == "Ps":
        return 0x20
    if cat == "Pe":
        return 0x21
    if cat == "Sm":
        return 0x23
    if cat == "No" and "VULGAR FRACTION" in UCD.name(chr(c), ""):
        return 0x29
    if cat == "So":
        if 0x2190 <= c <= 0x21FF:
            return 0x24
        if 0x2500 <= c <= 0x25FF:
            return 0x25
        if 0x2600 <= c <= 0x27BF:
            return 0x26
        return 0x22
    if cat[0] == "L" and in_blocks(c, LATIN_BLOCKS):
        return 2
    for lo, hi, group in SCRIPT_BLOCKS:
        if lo <= c <= hi:
            return group
    return 1


def extended_bits(c, cat):
    bits = 0
    if cat in ("Mn", "Me"):
        bits |= X_NONSPACING
    if cat in ("Lm", "Sk"):
        bits |= X_DIACRITIC
    if cat == "Mc":
        bits |= X_VOWEL
    if cat[0] == "S":
        bits |= X_SYMBOL
    if 0x3040 <= c <= 0x309F:
        bits |= X_HIRAGANA
    if 0x30A0 <= c <= 0x30FF or 0xFF66 <= c <= 0xFF9F:
        bits |= X_KATAKANA
    decomp = UCD.decomposition(chr(c))
    if 0xFF00 <= c <= 0xFFEF and decomp.startswith(("<wide>", "<narrow>")):
        bits |= X_WIDTH
        if decomp.startswith("<wide>") and 0x21 <= int(decomp.split()[1], 16) <= 0x7E:
            bits |= X_ASCII_GRAPHIC
    if in_blocks(c, CJK_BLOCKS):
        bits |= X_CJK
    if cat[0] == "L" or cat == "Nl":
        bits |= X_ALPHABETIC
    return bits


def char_entry(c, assigned):
    """(class bits, direction, script, extended, reserved) of one code point."""
    if c not in assigned:
        return ZERO
    ch = chr(c)
    cat = UCD.category(ch)
    bidi = UCD.bidirectional(ch)
    direction = DIRECTION.get(bidi, 12 if UCD.mirrored(ch) else 11)
    return (class_bits(c, cat), direction, script_group(c, cat), extended_bits(c, cat), 0)


def case_maps(raw, assigned):
    """The library's mappings {c: partner} for both directions, after its limits."""
    upper, lower = {}, {}
    for lo, hi in CASE_RANGES:
        for c in range(lo, hi + 1):
            if c in CASE_SELF or c not in raw:
                continue
            up, low = raw[c]
            for partner, table in ((up, upper), (low, lower)):
                if partner is not None and partner in assigned and -128 <= partner - c <= 127:
                    table[c] = partner
    for cap, small in CASE_EXTRA_PAIRS:
        lower[cap] = small
        upper[small] = cap
    return upper, lower


def pack_entries(entries, lo, hi):
    """Entry table (placeholders first) and entry numbers for code points lo..hi."""
    table = [PLACEHOLDER] * 4 + [ZERO]
    number = {ZERO: 4}
    nums = []
    for c in range(lo, hi + 1):
        e = entries[c]
        if e not in number:
            number[e] = len(table)
            table.append(e)
        nums.append(number[e])
    if len(table) > 256:
        sys.exit("more than 256 character-type entries; the entry numbers are one byte")
    return table, nums


def c_bytes(values, per_line=16, fmt="{:3d}"):
    lines = []
    for i in range(0, len(values), per_line):
        lines.append("    " + ", ".join(fmt.format(v) for v in values[i:i + per_line]) + ",")
    return "\n".join(lines)


def c_entries(table):
    return "\n".join("    {{0x{:04X}, {:2d}, 0x{:02X}, 0x{:04X}, 0x{:04X}}},  // {}".format(*e, i)
                     for i, e in enumerate(table))


def diffs_for(mapping, lo, hi):
    return [mapping.get(c, c) - c for c in range(lo, hi + 1)]


def generate_source(entries, upper, lower):
    base_table, base_nums = pack_entries(entries, 0, 0x1FF)
    main_table, main_nums = pack_entries(entries, 0x200, 0xFFFF)
    index = [0, 0]
    blocks, block_at = [], {}
    for hi in range(2, 256):
        nums = main_nums[(hi << 8) - 0x200:((hi + 1) << 8) - 0x200]
        if len(set(nums)) == 1:
            index.append(nums[0])
            continue
        key = tuple(nums)
        if key not in block_at:
            block_at[key] = len(blocks)
            blocks.append(nums)
        index.append(512 + 256 * block_at[key])
    if 512 + 256 * (len(blocks) - 1) > 0xFFFF:
        sys.exit("too many character-type blocks for 16-bit index values")

    out = []
    w = out.append
    w("// Generated by tools/unicode/gen_unicode_tables.py from the Unicode 3.0 repertoire: do not edit.")
    w("// Character-type entries in two levels and the simple case mappings as signed differences.")
    w('#include "ruv_unicode_data.h"')
    w("")
    w("const ruv_char_type UniCharTypeTableB[%d] = {" % len(base_table))
    w(c_entries(base_table))
    w("};")
    w("")
    w("const uint8_t UniCharTypeBase[512] = {")
    w(c_bytes(base_nums))
    w("};")
    w("")
    w("const ruv_char_type UniCharTypeTable[%d] = {" % len(main_table))
    w(c_entries(main_table))
    w("};")
    w("")
    w("const uint16_t UniCharTypeIndex[256] = {")
    w(c_bytes(index, 8, "{:5d}"))
    w("};")
    w("")
    w("const uint8_t UniCharTypeData[%d * 256] = {" % len(blocks))
    w(c_bytes([n for b in blocks for n in b]))
    w("};")
    for name, mapping in (("UniUpperTable", upper), ("UniLowerTable", lower)):
        d = diffs_for(mapping, 0, 0x1FF)
        w("")
        w("const int8_t %s[512] = {" % name)
        w(c_bytes(d, 16, "{:4d}"))
        w("};")
    for direction, mapping, rows in (("Upper", upper, UPPER_ROWS), ("Lower", lower, LOWER_ROWS)):
        outside = [c for c in mapping if c >= 0x200 and not in_blocks(c, rows)]
        if outside:
            sys.exit("%s mappings outside the range rows: %s" % (direction, outside[:5]))
        for lo, hi in rows:
            w("")
            w("static const int8_t UniCaseRange%04x[%d] = {" % (lo, hi - lo + 1))
            w(c_bytes(diffs_for(mapping, lo, hi), 16, "{:4d}"))
            w("};")
        w("")
        w("const ruv_case_range Uni%sRange[%d] = {" % (direction, len(rows) + 1))
        for lo, hi in rows:
            w("    {0x%04X, 0x%04X, UniCaseRange%04x}," % (lo, hi, lo))
        w("    {0, 0, nullptr},")
        w("};")
    return "\n".join(out) + "\n"


def runs(values):
    """Runs of equal values over code points: yields (first, last, value)."""
    items = sorted(values.items())
    i = 0
    while i < len(items):
        first, v = items[i]
        j = i
        while j + 1 < len(items) and items[j + 1][0] == items[j][0] + 1 and items[j + 1][1] == v:
            j += 1
        yield first, items[j][0], v
        i = j + 1


def generate_dump(assigned, raw):
    out = ["# Unicode 3.0 BMP repertoire, less U+FFFE and U+FFFF: generated by gen_unicode_tables.py.",
           "# gc FIRST LAST CATEGORY    general category (Unicode 3.2.0 data) of assigned characters",
           "# bidi FIRST LAST CLASS MIRRORED",
           "# case CODE UPPER LOWER     simple mappings ('-' none), before the library's limits"]
    cats = {c: UCD.category(chr(c)) for c in assigned}
    for lo, hi, v in runs(cats):
        out.append("gc %04X %04X %s" % (lo, hi, v))
    bidis = {c: (UCD.bidirectional(chr(c)), UCD.mirrored(chr(c))) for c in assigned}
    for lo, hi, (b, m) in runs(bidis):
        out.append("bidi %04X %04X %s %d" % (lo, hi, b, m))
    for c in sorted(raw):
        up, low = raw[c]
        out.append("case %04X %s %s" % (c, "%04X" % up if up is not None else "-",
                                         "%04X" % low if low is not None else "-"))
    return "\n".join(out) + "\n"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.dirname(os.path.dirname(here))
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--ucd-dir", default="/usr/share/unicode")
    ap.add_argument("--source-out", default=os.path.join(root, "ruv", "src", "ruv_unicode_data.cpp"))
    ap.add_argument("--dump-out", default=os.path.join(here, "ucd30_bmp.txt"))
    ap.add_argument("--check", action="store_true", help="compare with the existing files only")
    args = ap.parse_args()

    assigned = assigned_set(args.ucd_dir)
    raw = simple_cases(args.ucd_dir, assigned)
    entries = [char_entry(c, assigned) for c in range(0x10000)]
    classified = sum(1 for e in entries if e != ZERO)
    if classified != 57707:
        sys.exit("expected 57707 classified characters, got %d" % classified)
    upper, lower = case_maps(raw, assigned)
    files = {args.source_out: generate_source(entries, upper, lower),
             args.dump_out: generate_dump(assigned, raw)}
    status = 0
    for path, text in files.items():
        if args.check:
            old = open(path, encoding="utf-8").read() if os.path.exists(path) else None
            if old != text:
                print("differs from the generated text: " + path)
                status = 1
        else:
            with open(path + ".tmp", "w", encoding="utf-8") as f:
                f.write(text)
            os.replace(path + ".tmp", path)
    return status


if __name__ == "__main__":
    sys.exit(main())

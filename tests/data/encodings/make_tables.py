#!/usr/bin/env python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""Writes single_byte_tables.txt: what each single-byte code page makes of
every byte, taken from glibc's iconv (independent of ICU, which the program
decodes with). Run it by hand on a glibc system; the output is committed.

Each table is "= NAME" (the name the program is given) and 256 entries, 16 to
a line: the code point in hex, or "----" for a byte the code page leaves
undefined. Where glibc and the code page's own definition differ, the code
page wins; those entries are listed in OVERRIDES with the reason.
"""
import ctypes
import ctypes.util
import sys

# (name the program is given, name glibc knows it by)
TABLES = [
    ("ASCII", "ANSI_X3.4-1968"),
    ("IBM852", "IBM852"),
    ("IBM855", "IBM855"),
    ("IBM866", "IBM866"),
    *[(f"ISO-8859-{n}", f"ISO-8859-{n}") for n in (1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 16)],
    ("KOI8-R", "KOI8-R"),
    ("MAC-CENTRALEUROPE", "MAC-CENTRALEUROPE"),
    ("MAC-CYRILLIC", "MAC-CYRILLIC"),
    ("TIS-620", "TIS-620"),
    ("VISCII", "VISCII"),
    ("windows-874", "CP874"),
    *[(f"WINDOWS-{n}", f"WINDOWS-{n}") for n in range(1250, 1259)],
]

OVERRIDES = {
    # Apple's Mac Cyrillic has had the euro sign at 0xFF since Mac OS 9;
    # glibc keeps the currency sign of the older table.
    ("MAC-CYRILLIC", 0xFF): (0x20AC, "0xFF is U+20AC in Apple's table since Mac OS 9"),
}

libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
libc.iconv_open.restype = ctypes.c_void_p
libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
libc.iconv.restype = ctypes.c_size_t
libc.iconv.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t),
                       ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t)]
libc.iconv_close.argtypes = [ctypes.c_void_p]
FAILED = ctypes.c_size_t(-1).value


def decode_byte(glibc_name, byte):
    cd = libc.iconv_open(b"UTF-32LE", glibc_name.encode())
    if cd == ctypes.c_void_p(-1).value:
        sys.exit(f"glibc iconv does not know {glibc_name}")
    try:
        source = ctypes.create_string_buffer(bytes([byte]), 1)
        target = ctypes.create_string_buffer(16)
        src_p, src_n = ctypes.c_char_p(ctypes.addressof(source)), ctypes.c_size_t(1)
        dst_p, dst_n = ctypes.c_char_p(ctypes.addressof(target)), ctypes.c_size_t(16)
        if libc.iconv(cd, ctypes.byref(src_p), ctypes.byref(src_n), ctypes.byref(dst_p),
                      ctypes.byref(dst_n)) == FAILED or src_n.value != 0:
            return None
        if libc.iconv(cd, None, None, ctypes.byref(dst_p), ctypes.byref(dst_n)) == FAILED:
            return None
        out = target.raw[:16 - dst_n.value]
        if len(out) != 4:
            sys.exit(f"{glibc_name} byte {byte:#04x} gives {len(out) // 4} characters")
        return int.from_bytes(out, "little")
    finally:
        libc.iconv_close(cd)


def main():
    lines = ["# What each single-byte code page makes of every byte; written by make_tables.py",
             "# from glibc iconv. \"----\": the byte is undefined."]
    for name, glibc_name in TABLES:
        entries = [decode_byte(glibc_name, b) for b in range(256)]
        lines.append("")
        lines.append(f"= {name}")
        for (table, byte), (code_point, reason) in OVERRIDES.items():
            if table == name:
                entries[byte] = code_point
                lines.append(f"# not glibc's: {reason}")
        for row in range(16):
            lines.append(" ".join("----" if c is None else f"{c:04X}" for c in entries[row * 16:row * 16 + 16]))
    with open(sys.argv[1] if len(sys.argv) > 1 else "single_byte_tables.txt", "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()

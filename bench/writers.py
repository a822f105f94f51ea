# SPDX-License-Identifier: AGPL-3.0-or-later
"""Minimal writers of the document formats the benchmark corpus holds, with
the Python standard library only: OOXML packages (zip), PDF (text operators,
a Type0 font with a ToUnicode map, an exact cross-reference table), and .xls
workbooks (BIFF8 records in an OLE2 compound file). Every writer is
deterministic: the same arguments give the same bytes."""

import struct
import zipfile
import zlib

# A fixed time stamp, so that packages do not depend on when they were made.
ZIP_TIME = (2024, 1, 15, 12, 0, 0)


def write_zip(path, entries):
    """entries: (name, bytes, deflate) in order; media is stored, as office
    programs store pictures that do not compress."""
    with zipfile.ZipFile(path, "w") as z:
        for name, data, deflate in entries:
            info = zipfile.ZipInfo(name, ZIP_TIME)
            info.compress_type = zipfile.ZIP_DEFLATED if deflate else zipfile.ZIP_STORED
            info.external_attr = 0o644 << 16
            z.writestr(info, data, compresslevel=6 if deflate else None)


def col_name(c):
    """The letters of a worksheet column, from 0: A, ..., Z, AA, ..."""
    s = ""
    c += 1
    while c:
        c, m = divmod(c - 1, 26)
        s = chr(65 + m) + s
    return s


def xml_escape(s):
    return s.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")


# ---------------------------------------------------------------- PDF

def _to_unicode_cmap():
    """Two-byte codes that are their own UTF-16 code unit, for the BMP
    outside the surrogates: 100 ranges at most per block, as the format says."""
    ranges = [f"<{hi:02X}00> <{hi:02X}FF> <{hi:02X}00>" for hi in range(256) if not 0xD8 <= hi <= 0xDF]
    blocks = []
    for i in range(0, len(ranges), 100):
        part = ranges[i:i + 100]
        blocks.append(f"{len(part)} beginbfrange\n" + "\n".join(part) + "\nendbfrange")
    return ("/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
            "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
            "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
            "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n" + "\n".join(blocks) +
            "\nendcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n").encode("ascii")


_CMAP = zlib.compress(_to_unicode_cmap(), 6)


def _hex_text(s):
    # Identity-H with codes equal to UTF-16 code units (BMP text only).
    return "<" + s.encode("utf-16-be").hex().upper() + ">"


def write_pdf(path, pages, image=None):
    """pages: a list of pages, each a list of text lines. image: None or
    (width, height, bytes of width*height RGB samples) drawn on the first
    page, as a photo would be; text extraction never decodes it."""
    objects = []  # bytes of object i+1

    def add(body):
        objects.append(body)
        return len(objects)

    def stream(dictionary, data):
        return (b"<< " + dictionary + b" /Length " + str(len(data)).encode() + b" >>\nstream\n" + data +
                b"\nendstream")

    catalog = add(b"")  # filled in below
    pages_obj = add(b"")
    descriptor = add(b"<< /Type /FontDescriptor /FontName /LexavoSans /Flags 32 "
                     b"/FontBBox [0 -200 1000 900] /ItalicAngle 0 /Ascent 900 /Descent -200 "
                     b"/CapHeight 700 /StemV 80 >>")
    cid_font = add(b"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /LexavoSans "
                   b"/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
                   b"/FontDescriptor " + f"{descriptor} 0 R".encode() + b" /DW 520 /CIDToGIDMap /Identity >>")
    cmap = add(stream(b"/Filter /FlateDecode", _CMAP))
    font = add(f"<< /Type /Font /Subtype /Type0 /BaseFont /LexavoSans /Encoding /Identity-H "
               f"/DescendantFonts [{cid_font} 0 R] /ToUnicode {cmap} 0 R >>".encode())
    image_obj = None
    if image:
        w, h, samples = image
        image_obj = add(stream(f"/Type /XObject /Subtype /Image /Width {w} /Height {h} "
                               f"/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode".encode(),
                               zlib.compress(samples, 1)))
    kids = []
    for n, lines in enumerate(pages):
        ops = []
        if image_obj and n == 0:
            ops.append("q 300 0 0 200 150 560 cm /Im1 Do Q")
        ops.append("BT /F1 10 Tf 12 TL 48 800 Td")
        for line in lines:
            ops.append(_hex_text(line) + " Tj T*")
        ops.append("ET")
        content = add(stream(b"/Filter /FlateDecode", zlib.compress("\n".join(ops).encode("ascii"), 6)))
        xobjects = f" /XObject << /Im1 {image_obj} 0 R >>" if image_obj and n == 0 else ""
        kids.append(add(f"<< /Type /Page /Parent {pages_obj} 0 R /MediaBox [0 0 595 842] "
                        f"/Resources << /Font << /F1 {font} 0 R >>{xobjects} >> /Contents {content} 0 R >>"
                        .encode()))
    objects[catalog - 1] = f"<< /Type /Catalog /Pages {pages_obj} 0 R >>".encode()
    objects[pages_obj - 1] = (f"<< /Type /Pages /Kids [{' '.join(f'{k} 0 R' for k in kids)}] "
                              f"/Count {len(kids)} >>").encode()

    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for i, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += f"{i} 0 obj\n".encode() + body + b"\nendobj\n"
    xref = len(out)
    out += f"xref\n0 {len(objects) + 1}\n0000000000 65535 f \n".encode()
    for off in offsets:
        out += f"{off:010d} 00000 n \n".encode()
    out += (f"trailer\n<< /Size {len(objects) + 1} /Root {catalog} 0 R >>\nstartxref\n{xref}\n%%EOF\n"
            .encode())
    with open(path, "wb") as f:
        f.write(out)


# ---------------------------------------------------------------- OLE2 and BIFF8

SECTOR = 512
FREE, END_OF_CHAIN, FAT_SECTOR, NO_STREAM = 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD, 0xFFFFFFFF
MINI_CUTOFF = 4096


def ole2_file(streams):
    """A version 3 compound file holding `streams` ((name, bytes) pairs) below
    its root. Each stream is padded to the mini stream cut-off, so that no
    mini stream is needed; there is no DIFAT sector, which bounds the file to
    about 7 MB."""
    body = bytearray()
    fat = []
    starts = []
    for _, data in streams:
        data = data + b"\0" * (max(MINI_CUTOFF, len(data)) - len(data))
        count = -(-len(data) // SECTOR)
        starts.append((len(fat), len(data)))
        fat.extend(range(len(fat) + 1, len(fat) + count))
        fat.append(END_OF_CHAIN)
        body += data + b"\0" * (count * SECTOR - len(data))

    def entry(name, kind, child, right, start, size):
        encoded = (name + "\0").encode("utf-16-le")
        return (encoded.ljust(64, b"\0") + struct.pack("<HBB", len(encoded), kind, 1) +
                struct.pack("<III", NO_STREAM, right, child) + b"\0" * 16 + b"\0" * 4 + b"\0" * 16 +
                struct.pack("<III", start, size, 0))

    entries = [entry("Root Entry", 5, 1 if streams else NO_STREAM, NO_STREAM, END_OF_CHAIN, 0)]
    for i, ((name, _), (start, size)) in enumerate(zip(streams, starts)):
        right = i + 2 if i + 1 < len(streams) else NO_STREAM
        entries.append(entry(name, 2, NO_STREAM, right, start, size))
    directory = b"".join(entries)
    unused = (b"\0" * 64 + struct.pack("<HBB", 0, 0, 0) +
              struct.pack("<III", NO_STREAM, NO_STREAM, NO_STREAM) + b"\0" * 48)
    while len(directory) % SECTOR:
        directory += unused
    dir_start = len(fat)
    dir_count = len(directory) // SECTOR
    fat.extend(range(dir_start + 1, dir_start + dir_count))
    fat.append(END_OF_CHAIN)
    fat_count = 1
    while len(fat) + fat_count > fat_count * (SECTOR // 4):
        fat_count += 1
    if fat_count > 109:
        raise ValueError("compound file too large for a header-only DIFAT")
    fat_start = len(fat)
    fat.extend([FAT_SECTOR] * fat_count)
    fat.extend([FREE] * (fat_count * (SECTOR // 4) - len(fat)))
    difat = list(range(fat_start, fat_start + fat_count)) + [FREE] * (109 - fat_count)
    header = (b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1" + b"\0" * 16 +
              struct.pack("<HHHHH", 0x3E, 3, 0xFFFE, 9, 6) + b"\0" * 6 +
              struct.pack("<IIIIIIIII", 0, fat_count, dir_start, 0, MINI_CUTOFF, END_OF_CHAIN, 0,
                          END_OF_CHAIN, 0) + struct.pack("<109I", *difat))
    assert len(header) == SECTOR
    return header + bytes(body) + directory + struct.pack(f"<{len(fat)}I", *fat)


def _record(rtype, payload):
    return struct.pack("<HH", rtype, len(payload)) + payload


MAX_RECORD = 8224


def _biff8_string(s, length_bytes):
    """A BIFF8 Unicode string: compressed (one byte a character) when every
    character is Latin-1, else UTF-16LE."""
    try:
        data, flags = s.encode("latin-1"), 0
    except UnicodeEncodeError:
        data, flags = s.encode("utf-16-le"), 1
    count = len(s.encode("utf-16-le")) // 2
    head = struct.pack("<H" if length_bytes == 2 else "<B", count)
    return head + bytes([flags]) + data


def _sst_records(strings, total_refs):
    """The SST record and its CONTINUE records. A string never straddles two
    records here: each one starts a new CONTINUE when it would not fit, and
    the cells keep strings far below a record's size."""
    records = []
    current = bytearray(struct.pack("<II", total_refs, len(strings)))
    rtype = 0x00FC
    for s in strings:
        piece = _biff8_string(s, 2)
        if len(piece) > MAX_RECORD:
            raise ValueError("string too long for one record")
        if len(current) + len(piece) > MAX_RECORD:
            records.append(_record(rtype, bytes(current)))
            current, rtype = bytearray(), 0x003C
        current += piece
    records.append(_record(rtype, bytes(current)))
    return b"".join(records)


def xls_workbook(sheets):
    """sheets: (name, rows) pairs, rows being lists of cell values (str,
    int or float; None for an empty cell). Strings go to the shared string
    table, numbers into NUMBER records."""
    strings, index, refs = [], {}, 0
    for _, rows in sheets:
        for row in rows:
            for v in row:
                if isinstance(v, str):
                    refs += 1
                    if v not in index:
                        index[v] = len(strings)
                        strings.append(v)

    def bof(kind):
        return _record(0x0809, struct.pack("<HHHHII", 0x0600, kind, 0x0DBB, 0x07CC, 0, 0x0006))

    eof = _record(0x000A, b"")
    substreams = []
    for _, rows in sheets:
        out = bytearray(bof(0x0010))
        last_col = max((len(r) for r in rows), default=0)
        out += _record(0x0200, struct.pack("<IIHHH", 0, len(rows), 0, last_col, 0))
        for r, row in enumerate(rows):
            for c, v in enumerate(row):
                if v is None:
                    continue
                if isinstance(v, str):
                    out += _record(0x00FD, struct.pack("<HHHI", r, c, 15, index[v]))
                else:
                    out += _record(0x0203, struct.pack("<HHHd", r, c, 15, float(v)))
        out += eof
        substreams.append(bytes(out))

    def globals_part(offsets):
        out = bytearray(bof(0x0005))
        out += _record(0x0042, struct.pack("<H", 1200))
        for (name, _), pos in zip(sheets, offsets):
            out += _record(0x0085, struct.pack("<IBB", pos, 0, 0) + _biff8_string(name, 1))
        out += _sst_records(strings, refs)
        return bytes(out + eof)

    size = len(globals_part([0] * len(sheets)))
    offsets = []
    for data in substreams:
        offsets.append(size)
        size += len(data)
    return globals_part(offsets) + b"".join(substreams)


def write_xls(path, sheets):
    with open(path, "wb") as f:
        f.write(ole2_file([("Workbook", xls_workbook(sheets))]))


def write_legacy(path, stream_name, payload):
    """A .doc or .ppt shell: a compound file with the main stream's name
    and filler bytes; only an office application would read it."""
    with open(path, "wb") as f:
        f.write(ole2_file([(stream_name, payload)]))

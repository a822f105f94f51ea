#!/usr/bin/env python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""Writes the hostile corpus: files that are damaged, crafted to cost time or
memory, or made to mislead a reader, beside sound files with planted words.

    python3 bench/hostile_corpus.py --out DIR [--seed N] [--huge]

Everything comes from the seed, so a corpus can be made again (byte for byte
with the same Python and zlib).
DIR/manifest.json lists every case with what a sound reader must give for it
(see `expect` below); with --huge, DIR/huge/ gets the multi-gigabyte texts and
their own manifest.json.

A case's `expect` lists the outcomes that are right for it: "match" (the
path), "error" (an error text), "none" (no result line) and "missing" (the
walk does not reach the file). `words` says
whether the file holds the planted words where its reader reads; for a
damaged copy, `words_before_damage` says whether they stand before the first
damaged byte and `words_gone` whether the damage surely removed them (a match
there is a false match). `why` gives the judgement behind `expect`.

Only the Python standard library is used."""

import argparse
import io
import json
import os
import random
import shutil
import struct
import sys
import zipfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from writers import col_name, xml_escape as esc  # noqa: E402

SEARCH_WORDS = "zyxwv quasar"  # what the run searches for
PLANT = "ZyXwV QuaSaR"  # how the files hold it: the search lowers both

MATCH, ERROR, NONE, MISSING = "match", "error", "none", "missing"
ANY = [MATCH, ERROR, NONE]

RU_WORDS = ("отчёт договор поставка счёт оплата клиент склад товар цена количество "
            "подпись директор бухгалтер проверка сумма налог месяц квартал итог "
            "сотрудник отдел приказ заявка письмо ответ объём срок условия").split()
EN_WORDS = ("report contract delivery invoice payment client stock goods price amount "
            "signature director ledger review total tax month quarter result staff "
            "office order request letter answer volume term clause").split()


def sentence(rng, words=None):
    pool = words or (RU_WORDS if rng.random() < 0.6 else EN_WORDS)
    ws = [rng.choice(pool) for _ in range(rng.randint(5, 12))]
    ws[0] = ws[0].capitalize()
    return " ".join(ws) + "."


def ascii_sentence(rng):
    return sentence(rng, EN_WORDS)


class Corpus:
    """The output folder and the manifest of its cases."""

    def __init__(self, root):
        self.root = root
        self.cases = []

    def path(self, rel):
        return os.path.join(self.root, rel)

    def write(self, rel, data, **meta):
        full = self.path(rel)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            if isinstance(data, (bytes, bytearray)):
                f.write(data)
            else:
                for chunk in data:
                    f.write(chunk)
        self.add(rel, **meta)

    def add(self, rel, **meta):
        rel = os.fsdecode(rel)
        case = {"path": rel, "kind": "file", "format": ending(rel)}
        case.update(meta)
        case["expect"] = [o for o in (MATCH, ERROR, NONE) if o in case["expect"]]
        assert case["expect"], rel
        self.cases.append(case)

    def save(self, name="manifest.json", extra=None):
        doc = {"search_words": SEARCH_WORDS, "cases": self.cases}
        doc.update(extra or {})
        with open(self.path(name), "w", encoding="utf-8") as f:
            json.dump(doc, f, indent=1, ensure_ascii=True)
            f.write("\n")


def ending(rel):
    for e in (".txt", ".pdf", ".docx", ".xlsx", ".xls", ".html", ".csv", ".pptx"):
        if rel.endswith(e):
            return e[1:]
    return "folder"


# ---------------------------------------------------------------- plain text

def text_lines(rng, count, plant_at=None, line=sentence):
    lines = [line(rng) for _ in range(count)]
    if plant_at is not None:
        lines[plant_at] = lines[plant_at][:-1] + " " + PLANT + " " + line(rng)
    return lines


def sound_txt(rng, lines=400, encoding="utf-8"):
    return "\n".join(text_lines(rng, lines, plant_at=lines * 45 // 100)).encode(encoding) + b"\n"


def sound_csv(rng, rows=400):
    out = ["id,name,city,note"]
    for i in range(rows):
        note = sentence(rng)
        if i == rows * 45 // 100:
            note = "see " + PLANT + " here"
        out.append(f'{i},"{rng.choice(RU_WORDS)}",{rng.choice(EN_WORDS)},"{note}"')
    return ("\n".join(out) + "\n").encode("utf-8")


def sound_html(rng, paragraphs=300):
    body = []
    for i in range(paragraphs):
        text = esc(sentence(rng))
        if i == paragraphs * 45 // 100:
            text = "Найдите " + PLANT + " здесь"
        body.append(f"<p class=\"c{i % 7}\">{text}</p>")
    return ("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Отчёт</title></head>\n"
            "<body>\n" + "\n".join(body) + "\n</body></html>\n").encode("utf-8")


def valid_text(data):
    """The lowered text the reader sees when the bytes are plain UTF-8 (its
    shortcut), or None when they go to the detector."""
    if b"\x1b" in data or b"~{" in data:
        return None
    try:
        return data.decode("utf-8").lower()
    except UnicodeDecodeError:
        return None


def judge_text(fmt, base, copy, damage):
    start = damage["at"]
    words = PLANT.encode()
    w = base.find(words)
    intact = copy[w:w + len(words)] == words
    seen = valid_text(copy)
    out = {"words_before_damage": w + len(words) <= start}
    if seen is not None:
        found = SEARCH_WORDS in seen
        out.update(words_gone=not found, expect=[MATCH] if found else [NONE],
                   predicted=MATCH if found else NONE,
                   why="still valid UTF-8 text: the " + ("words are in it" if found else
                                                          "words are not in it"))
    elif damage["kind"] == "truncate" and fmt != "html":
        out.update(words_gone=not intact, expect=[ERROR], predicted=ERROR,
                   why="cut inside a character: strict decoding fails")
    elif intact:
        out.update(words_gone=False, expect=[MATCH, ERROR], predicted=ERROR,
                   why="no longer UTF-8: decodes in a guessed encoding (the ASCII words kept) or fails")
    else:
        out.update(words_gone=True, expect=[ERROR, NONE], predicted=ERROR,
                   why="no longer UTF-8 and the words are hit: fails, or decodes without them")
    return out


# ---------------------------------------------------------------- zip packages

ZIP_DATE = (2024, 1, 1, 0, 0, 0)


def zip_package(target, entries, level=6, zip64=False):
    """Writes a zip archive to `target` (a path or a binary file). Each entry is
    (name, bytes or an iterable of byte chunks); every entry is deflated."""
    if isinstance(target, str):
        os.makedirs(os.path.dirname(target), exist_ok=True)
    with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED, compresslevel=level) as zf:
        for name, data in entries:
            info = zipfile.ZipInfo(name, date_time=ZIP_DATE)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            if isinstance(data, (bytes, bytearray)) and not zip64:
                zf.writestr(info, bytes(data))
            else:
                with zf.open(info, "w", force_zip64=zip64) as f:
                    for chunk in ([data] if isinstance(data, (bytes, bytearray)) else data):
                        f.write(chunk)


def zip_bytes(entries, level=6):
    buf = io.BytesIO()
    zip_package(buf, entries, level)
    return buf.getvalue()


def zip_layout(data):
    """Where each entry's local header and data lie, and where the central
    directory starts."""
    zf = zipfile.ZipFile(io.BytesIO(data))
    out = {}
    for info in zf.infolist():
        at = info.header_offset
        nlen, xlen = struct.unpack_from("<HH", data, at + 26)
        start = at + 30 + nlen + xlen
        out[info.filename] = (at, start, start + info.compress_size)
    return out, zf.start_dir


CT_NS = "http://schemas.openxmlformats.org/package/2006/content-types"
REL_NS = "http://schemas.openxmlformats.org/package/2006/relationships"
R_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
OFFICE_DOC = R_NS + "/officeDocument"
W_NS = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
S_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
P_NS = "http://schemas.openxmlformats.org/presentationml/2006/main"
A_NS = "http://schemas.openxmlformats.org/drawingml/2006/main"
XML_HEAD = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'


def content_types(overrides):
    parts = "".join(f'<Override PartName="/{name}" ContentType="{kind}"/>' for name, kind in overrides)
    return (XML_HEAD + f'<Types xmlns="{CT_NS}"><Default Extension="rels" '
            'ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            '<Default Extension="xml" ContentType="application/xml"/>' + parts + "</Types>").encode()


def rels(items):
    body = "".join(f'<Relationship Id="{rid}" Type="{kind}" Target="{target}"/>'
                   for rid, kind, target in items)
    return (XML_HEAD + f'<Relationships xmlns="{REL_NS}">' + body + "</Relationships>").encode()


def core_props(rng):
    return (XML_HEAD + '<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/'
            'metadata/core-properties" xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>'
            + esc(sentence(rng)) + "</dc:title><dc:creator>" + esc(rng.choice(RU_WORDS))
            + "</dc:creator></cp:coreProperties>").encode()


def w_paragraph(text):
    return f'<w:p><w:r><w:t xml:space="preserve">{esc(text)}</w:t></w:r></w:p>'


def docx_document(body_xml, prolog=""):
    return (XML_HEAD.rstrip("\n") + prolog + f'\n<w:document xmlns:w="{W_NS}"><w:body>' + body_xml
            + "<w:sectPr/></w:body></w:document>").encode()


def docx_entries(document, rng, extra=()):
    return [("[Content_Types].xml", content_types([
                ("word/document.xml",
                 "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml")])),
            ("_rels/.rels", rels([("rId1", OFFICE_DOC, "word/document.xml")])),
            ("docProps/core.xml", core_props(rng)),
            ("word/document.xml", document)] + list(extra)


def sound_docx(rng, paragraphs=300, plant=True):
    body = []
    for i in range(paragraphs):
        text = sentence(rng)
        if plant and i == paragraphs * 45 // 100:
            text = "Найдите " + PLANT + " здесь"
        body.append(w_paragraph(text))
    styles = (XML_HEAD + f'<w:styles xmlns:w="{W_NS}">' + "".join(
        f'<w:style w:styleId="s{i}"><w:name w:val="{esc(sentence(rng))}"/></w:style>'
        for i in range(40)) + "</w:styles>").encode()
    return zip_bytes(docx_entries(docx_document("".join(body)), rng, [("word/styles.xml", styles)]))


def xlsx_cell(ref, value, strings):
    if isinstance(value, (int, float)):
        return f'<c r="{ref}"><v>{value}</v></c>'
    strings.append(value)
    return f'<c r="{ref}" t="s"><v>{len(strings) - 1}</v></c>'


def worksheet(rows, strings):
    out = []
    for r, row in enumerate(rows, 1):
        cells = "".join(xlsx_cell(f"{col_name(c)}{r}", v, strings) for c, v in enumerate(row))
        out.append(f'<row r="{r}">{cells}</row>')
    width = max((len(r) for r in rows), default=1)
    return (XML_HEAD + f'<worksheet xmlns="{S_NS}"><dimension ref="A1:{col_name(width - 1)}'
            f'{max(len(rows), 1)}"/><sheetData>' + "".join(out) + "</sheetData></worksheet>").encode()


def shared_strings_xml(strings):
    return (XML_HEAD + f'<sst xmlns="{S_NS}" count="{len(strings)}" uniqueCount="{len(strings)}">'
            + "".join(f'<si><t xml:space="preserve">{esc(s)}</t></si>' for s in strings)
            + "</sst>").encode()


STYLES_XML = (XML_HEAD + f'<styleSheet xmlns="{S_NS}"><numFmts count="1"><numFmt numFmtId="164" '
              'formatCode="0.00"/></numFmts><cellXfs count="2"><xf numFmtId="0"/><xf numFmtId="164"/>'
              '</cellXfs></styleSheet>').encode()


def xlsx_entries(sheet_parts, rng, shared=None, styles=STYLES_XML, workbook=None, workbook_rels=None):
    """sheet_parts: (sheet name, worksheet xml) in order."""
    names = [f"xl/worksheets/sheet{i + 1}.xml" for i in range(len(sheet_parts))]
    rel_items = [(f"rId{i + 1}", R_NS + "/worksheet", f"worksheets/sheet{i + 1}.xml")
                 for i in range(len(sheet_parts))]
    n = len(sheet_parts)
    if shared is not None:
        rel_items.append((f"rId{n + 1}", R_NS + "/sharedStrings", "sharedStrings.xml"))
    rel_items.append((f"rId{n + 2}", R_NS + "/styles", "styles.xml"))
    if workbook is None:
        workbook = (XML_HEAD + f'<workbook xmlns="{S_NS}" xmlns:r="{R_NS}"><sheets>' + "".join(
            f'<sheet name="{esc(name)}" sheetId="{i + 1}" r:id="rId{i + 1}"/>'
            for i, (name, _) in enumerate(sheet_parts)) + "</sheets></workbook>").encode()
    entries = [("[Content_Types].xml", content_types(
                   [("xl/workbook.xml",
                     "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml")])),
               ("_rels/.rels", rels([("rId1", OFFICE_DOC, "xl/workbook.xml")])),
               ("docProps/core.xml", core_props(rng)),
               ("xl/workbook.xml", workbook),
               ("xl/_rels/workbook.xml.rels", workbook_rels or rels(rel_items)),
               ("xl/styles.xml", styles)]
    if shared is not None:
        entries.append(("xl/sharedStrings.xml", shared))
    entries += [(name, xml) for name, (_, xml) in zip(names, sheet_parts)]
    return entries


def sound_xlsx(rng, rows=200, plant=True):
    strings = []
    first = [[i, sentence(rng), rng.choice(RU_WORDS)] for i in range(rows)]
    second = [[i * 1.5, sentence(rng)] for i in range(rows)]
    if plant:
        second[rows * 45 // 100][1] = "Найдите " + PLANT + " здесь"
    sheets = [("Данные", worksheet(first, strings)), ("Итог", worksheet(second, strings))]
    return zip_bytes(xlsx_entries(sheets, rng, shared_strings_xml(strings)))


def a_shape(text):
    return (f'<p:sp><p:nvSpPr><p:cNvPr id="2" name="t"/></p:nvSpPr><p:txBody><a:bodyPr/><a:p><a:r>'
            f'<a:t>{esc(text)}</a:t></a:r></a:p></p:txBody></p:sp>')


def slide(shapes_xml, prolog=""):
    return (XML_HEAD.rstrip("\n") + prolog + f'\n<p:sld xmlns:p="{P_NS}" xmlns:a="{A_NS}" xmlns:r="{R_NS}">'
            "<p:cSld><p:spTree>" + shapes_xml + "</p:spTree></p:cSld></p:sld>").encode()


def pptx_entries(slides, rng, presentation=None, presentation_rels=None):
    if presentation is None:
        presentation = (XML_HEAD + f'<p:presentation xmlns:p="{P_NS}" xmlns:r="{R_NS}"><p:sldIdLst>'
                        + "".join(f'<p:sldId id="{256 + i}" r:id="rId{i + 1}"/>' for i in range(len(slides)))
                        + "</p:sldIdLst></p:presentation>").encode()
    if presentation_rels is None:
        presentation_rels = rels([(f"rId{i + 1}", R_NS + "/slide", f"slides/slide{i + 1}.xml")
                                  for i in range(len(slides))])
    return ([("[Content_Types].xml", content_types(
                [("ppt/presentation.xml",
                  "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml")])),
             ("_rels/.rels", rels([("rId1", OFFICE_DOC, "ppt/presentation.xml")])),
             ("docProps/core.xml", core_props(rng)),
             ("ppt/presentation.xml", presentation),
             ("ppt/_rels/presentation.xml.rels", presentation_rels)]
            + [(f"ppt/slides/slide{i + 1}.xml", s) for i, s in enumerate(slides)])


def sound_pptx(rng, slides=12, shapes=8, plant=True):
    out = []
    for s in range(slides):
        texts = [sentence(rng) for _ in range(shapes)]
        if plant and s == slides * 45 // 100:
            texts[shapes // 2] = "Найдите " + PLANT + " здесь"
        out.append(slide("".join(a_shape(t) for t in texts)))
    return zip_bytes(pptx_entries(out, rng))


# Which parts each reader reads (all of them to their end, except that the
# workbook reader stops inside the sheet that matches).
READ_PARTS = {
    "docx": {"_rels/.rels", "word/document.xml"},
    "xlsx": {"_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/styles.xml",
             "xl/sharedStrings.xml", "xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml"},
    "pptx": None,  # every part but docProps/core.xml and [Content_Types].xml
}
WORDS_PART = {"docx": "word/document.xml", "xlsx": "xl/sharedStrings.xml",
              "pptx": "ppt/slides/slide6.xml"}


def judge_zip(fmt, base, copy, damage):
    layout, cd = zip_layout(base)
    start, end = damage["at"], damage["at"] + damage.get("length", 1)
    words_entry = layout[WORDS_PART[fmt]]
    before = words_entry[2] <= start
    read = READ_PARTS[fmt]
    out = {"words_before_damage": before}
    if damage["kind"] == "truncate":
        out.update(words_gone=start <= words_entry[1], expect=[ERROR] + ([MATCH] if before else []),
                   predicted=ERROR, why="the central directory is cut off: not a zip archive")
        return out
    out["words_gone"] = False
    hit = [name for name, (h, _, e) in layout.items() if h < end and start < e]
    if start >= cd:
        why = "the central directory is hit: the archive fails to open, or the entry it names fails"
    elif hit and all(read is not None and name not in read or
                     read is None and name in ("docProps/core.xml", "[Content_Types].xml")
                     for name in hit):
        out.update(expect=[MATCH, ERROR], predicted=MATCH,
                   why="only a part the reader never opens is hit (" + ", ".join(hit) + ")")
        return out
    else:
        why = "a part the reader reads is hit (" + ", ".join(hit) + "): inflate or CRC error, "\
              "or the match is found before the damage"
    out.update(expect=[MATCH, ERROR], predicted=ERROR, why=why + "; never silence")
    return out


# ---------------------------------------------------------------- .xls (OLE2 + BIFF8)

ENDOFCHAIN, FREESECT, FATSECT, DIFSECT, NOSTREAM = 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFD, 0xFFFFFFFC, \
    0xFFFFFFFF


class Ole:
    """A version 3 compound file (512-byte sectors). Streams of 4096 bytes or
    more lie in the regular sectors, smaller ones in the mini stream. The
    layout is: header, FAT, directory, mini FAT, mini stream, big streams,
    and `fat`, `entries` and `header` can be altered before `bytes()`."""

    def __init__(self, streams):
        small = [(n, d) for n, d in streams if len(d) < 4096]
        big = [(n, d) for n, d in streams if len(d) >= 4096]
        mini = bytearray()
        mini_chain = []
        starts = {}
        for name, data in small:
            first = len(mini) // 64
            count = max(1, -(-len(data) // 64))
            starts[name] = first if data else ENDOFCHAIN
            mini += data + b"\0" * (count * 64 - len(data))
            mini_chain += [first + k + 1 for k in range(count - 1)] + [ENDOFCHAIN]
        self.minifat = mini_chain
        n_entries = 1 + len(streams)
        dir_sectors = -(-n_entries * 128 // 512)
        minifat_sectors = -(-len(mini_chain) * 4 // 512)
        mini_sectors = -(-len(mini) // 512)
        big_sectors = [-(-len(d) // 512) for _, d in big]
        rest = dir_sectors + minifat_sectors + mini_sectors + sum(big_sectors)
        fat_sectors = 1
        while fat_sectors * 128 < fat_sectors + rest:
            fat_sectors += 1
        assert fat_sectors <= 109, "a DIFAT would be needed"
        self.fat = [FREESECT] * (fat_sectors * 128)
        self.fat_sectors = list(range(fat_sectors))
        for s in self.fat_sectors:
            self.fat[s] = FATSECT
        self.sectors = {}  # sector number -> bytes
        nxt = fat_sectors

        def chain(count):
            nonlocal nxt
            run = list(range(nxt, nxt + count))
            for a, b in zip(run, run[1:] + [ENDOFCHAIN]):
                self.fat[a] = b
            nxt += count
            return run

        self.dir_chain = chain(dir_sectors)
        self.minifat_chain = chain(minifat_sectors)
        self.mini_chain = chain(mini_sectors)
        self.stream_chains = {}
        for (name, data), count in zip(big, big_sectors):
            self.stream_chains[name] = chain(count)
            starts[name] = self.stream_chains[name][0]
        self.total = nxt
        self.put(self.minifat_chain, b"".join(struct.pack("<I", v) for v in mini_chain))
        self.put(self.mini_chain, bytes(mini))
        for name, data in big:
            self.put(self.stream_chains[name], data)
        # The directory: the root, then the streams as a balanced tree.
        self.entries = [{"name": "Root Entry", "type": 5, "left": NOSTREAM, "right": NOSTREAM,
                         "child": NOSTREAM, "start": self.mini_chain[0] if mini else ENDOFCHAIN,
                         "size": len(mini)}]
        for name, data in streams:
            self.entries.append({"name": name, "type": 2, "left": NOSTREAM, "right": NOSTREAM,
                                 "child": NOSTREAM, "start": starts[name], "size": len(data)})
        order = sorted(range(1, n_entries), key=lambda i: (len(self.entries[i]["name"]),
                                                           self.entries[i]["name"].upper()))

        def tree(ids):
            if not ids:
                return NOSTREAM
            mid = len(ids) // 2
            self.entries[ids[mid]]["left"] = tree(ids[:mid])
            self.entries[ids[mid]]["right"] = tree(ids[mid + 1:])
            return ids[mid]

        self.entries[0]["child"] = tree(order)
        self.header = {"first_dir": self.dir_chain[0], "num_fat": fat_sectors,
                       "first_minifat": self.minifat_chain[0] if minifat_sectors else ENDOFCHAIN,
                       "num_minifat": minifat_sectors, "first_difat": ENDOFCHAIN, "num_difat": 0,
                       "difat": self.fat_sectors + [FREESECT] * (109 - fat_sectors)}

    def put(self, run, data):
        for k, s in enumerate(run):
            piece = data[k * 512:(k + 1) * 512]
            self.sectors[s] = piece + b"\0" * (512 - len(piece))

    def offset_of(self, name, at):
        """File offset of byte `at` of a big stream."""
        return (self.stream_chains[name][at // 512] + 1) * 512 + at % 512

    def bytes(self):
        h = self.header
        head = (bytes.fromhex("D0CF11E0A1B11AE1") + b"\0" * 16 +
                struct.pack("<HHHHH6sIIIIIIIII", 0x3E, 3, 0xFFFE, 9, 6, b"", 0, h["num_fat"],
                            h["first_dir"], 0, 4096, h["first_minifat"], h["num_minifat"],
                            h["first_difat"], h["num_difat"]) +
                b"".join(struct.pack("<I", v) for v in h["difat"]))
        assert len(head) == 512
        sectors = dict(self.sectors)
        fat = b"".join(struct.pack("<I", v) for v in self.fat)
        for k, s in enumerate(self.fat_sectors):
            sectors[s] = fat[k * 512:(k + 1) * 512]
        dirs = bytearray()
        for e in self.entries:
            name = e["name"].encode("utf-16-le") + b"\0\0"
            dirs += (name + b"\0" * (64 - len(name)) +
                     struct.pack("<HBBIII16sIQQIII", len(name), e["type"], 1, e["left"], e["right"],
                                 e["child"], b"", 0, 0, 0, e["start"], e["size"] & 0xFFFFFFFF, 0))
        unused = b"\0" * 66 + struct.pack("<BBIII", 0, 0, NOSTREAM, NOSTREAM, NOSTREAM) + b"\0" * 48
        while len(dirs) < len(self.dir_chain) * 512:
            dirs += unused
        for k, s in enumerate(self.dir_chain):
            sectors[s] = bytes(dirs[k * 512:(k + 1) * 512])
        top = max(sectors) + 1
        return head + b"".join(sectors.get(s, b"\0" * 512) for s in range(top))


class Biff:
    """A BIFF8 workbook stream, written record by record, that remembers what
    each byte is: `spans` holds (start, end, category)."""

    def __init__(self):
        self.buf = bytearray()
        self.spans = []

    def part(self, data, category):
        self.spans.append((len(self.buf), len(self.buf) + len(data), category))
        self.buf += data

    def rec(self, rtype, parts, header="header"):
        size = sum(len(d) for d, _ in parts)
        assert size <= 8224
        self.part(struct.pack("<H", rtype), header)
        self.part(struct.pack("<H", size), "length")
        for data, category in parts:
            self.part(data, category)

    def category_at(self, at):
        for s, e, c in self.spans:
            if s <= at < e:
                return c
        return "padding"


def biff_string(text, words_category="text"):
    """An unformatted BIFF8 Unicode string: 8-bit when it is Latin-1."""
    try:
        chars, flag = text.encode("latin-1"), 0
    except UnicodeEncodeError:
        chars, flag = text.encode("utf-16-le"), 1
    return [(struct.pack("<HB", len(text), flag), "string-header"), (chars, words_category)]


def bof(kind):
    return [(struct.pack("<HH", 0x0600, kind), "bof"), (struct.pack("<HHII", 0x0DBB, 0x07CC, 0, 6), "field")]


def biff_workbook(sheets, boundsheet_copies=1):
    """sheets: (name, rows) with rows of cells (str or number); strings go to
    the shared string table, and one cell may hold PLANT. Returns the Biff."""
    strings, index = [], {}
    for _, rows in sheets:
        for row in rows:
            for v in row:
                if isinstance(v, str) and v not in index:
                    index[v] = len(strings)
                    strings.append(v)

    def globals_part(b, offsets):
        b.rec(0x0809, bof(0x0005), "header-bof")
        b.rec(0x0042, [(struct.pack("<H", 1200), "field")])  # code page: UTF-16
        for (name, rows), off in zip(sheets, offsets):
            holds = any(v == PLANT for row in rows for v in row)
            for _copy in range(boundsheet_copies):
                b.rec(0x0085, [(struct.pack("<I", off), "sheet-offset"),
                               (b"\0", "field"), (b"\0", "sheet-type-words" if holds else "sheet-type")]
                      + [(struct.pack("<BB", len(name), 1), "string-header"),
                         (name.encode("utf-16-le"), "text")],
                      "header-words" if holds else "header")
        # The shared strings: an SST record and CONTINUE records, cut
        # between strings.
        pieces = [[(struct.pack("<II", len(strings), len(strings)), "sst-counts")]]
        size = 8
        for s in strings:
            enc = biff_string(s, "words" if s == PLANT else "text")
            n = sum(len(d) for d, _ in enc)
            if size + n > 8224:
                pieces.append([])
                size = 0
            pieces[-1] += enc
            size += n
        for k, parts in enumerate(pieces):
            b.rec(0x00FC if k == 0 else 0x003C, parts, "header-sst")
        b.rec(0x000A, [], "header-eof")

    probe = Biff()
    globals_part(probe, [0] * len(sheets))
    offsets, body = [], Biff()
    base = len(probe.buf)
    for name, rows in sheets:
        offsets.append(base + len(body.buf))
        body.rec(0x0809, bof(0x0010), "header-bof")
        body.rec(0x0200, [(struct.pack("<IIHHH", 0, len(rows), 0, max(len(r) for r in rows), 0),
                           "field")])
        for r, row in enumerate(rows):
            for c, v in enumerate(row):
                if isinstance(v, str):
                    holds = v == PLANT
                    body.rec(0x00FD, [(struct.pack("<HHH", r, c, 15), "field"),
                                      (struct.pack("<I", index[v]), "index-words" if holds else "field")],
                             "header-words" if holds else "header")
                else:
                    body.rec(0x0203, [(struct.pack("<HHH", r, c, 15), "field"),
                                      (struct.pack("<d", v), "field")])
        body.rec(0x000A, [], "header-eof")
    book = Biff()
    globals_part(book, offsets)
    assert len(book.buf) == base
    for s, e, c in body.spans:
        book.spans.append((s + base, e + base, c))
    book.buf += body.buf
    return book


def sound_xls_sheets(rng, rows=150, plant=True):
    first = [[sentence(rng)[:40], float(i), rng.choice(RU_WORDS)] for i in range(rows)]
    second = [[float(i) * 2.5, sentence(rng)[:40]] for i in range(rows)]
    if plant:
        second[rows * 45 // 100][1] = PLANT
    return [("Данные", first), ("Итог", second)]


def sound_xls(rng, **kw):
    book = biff_workbook(sound_xls_sheets(rng, **kw))
    return Ole([("Workbook", bytes(book.buf))]).bytes()


def judge_xls(base_book, ole, copy, damage):
    stream_len = len(base_book.buf)
    words_at = next(s for s, e, c in base_book.spans if c == "words")
    words_file = ole.offset_of("Workbook", words_at)
    start, end = damage["at"], damage["at"] + damage.get("length", 1)
    out = {"words_before_damage": words_file + len(PLANT) <= start, "words_gone": False}
    if damage["kind"] == "truncate":
        out.update(words_gone=start < words_file + len(PLANT), expect=[ERROR] + (
            [MATCH] if out["words_before_damage"] else []), predicted=ERROR,
            why="the workbook stream's sectors are cut off: the compound file cannot be read")
        return out
    # What the damaged bytes are, in the order the reader meets them.
    cats = set()
    chain = ole.stream_chains["Workbook"]
    for at in range(start, end):
        sector = at // 512 - 1
        if sector < 0:
            cats.add("ole-header")
        elif sector in ole.fat_sectors:
            cats.add("ole-fat")
        elif sector in ole.dir_chain:
            cats.add("ole-directory")
        elif sector in chain:
            pos = chain.index(sector) * 512 + at % 512
            cats.add(base_book.category_at(pos) if pos < stream_len else "padding")
        else:
            cats.add("padding")
    out["damaged"] = sorted(cats)
    if cats & {"words", "index-words"}:
        out.update(words_gone=True, expect=[ERROR, NONE], predicted=NONE,
                   why="the words' own text or the index of their cell is hit: a reader cannot tell")
    elif cats & {"header-words", "sheet-type-words", "length", "string-header", "sheet-offset",
                 "sst-counts", "ole-fat", "ole-directory"}:
        out.update(expect=ANY, predicted=ERROR,
                   why="a length, count, offset or chain is hit: most often a damaged-stream error, "
                       "but a record can also be lost or read as another without a sign")
    elif cats <= {"padding", "text", "field", "sheet-type"}:
        out.update(expect=[MATCH, ERROR], predicted=MATCH,
                   why="only values, other texts or unused bytes are hit: the words stay readable")
    else:
        out.update(expect=[MATCH, ERROR], predicted=ERROR,
                   why="record types or the compound file's header are hit: an error, "
                       "or the words still found")
    return out


# ---------------------------------------------------------------- .pdf

def pdf_string(text):
    return "(" + text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)") + ")"


def text_content(lines, leading=12):
    out = [f"BT /F1 10 Tf {leading} TL 40 760 Td"]
    for line in lines:
        out.append(pdf_string(line) + " Tj T*")
    out.append("ET")
    return ("\n".join(out) + "\n").encode("latin-1")


class Pdf:
    """A PDF written object by object, with a classic cross-reference table.
    `spans` holds (start, end, label) of each object and section."""

    def __init__(self):
        self.objects = {}

    def obj(self, num, body):
        self.objects[num] = body if isinstance(body, bytes) else body.encode("latin-1")

    def stream(self, num, data, extra="", compress=True, flush_at=None):
        """A content stream. With `flush_at`, the data before that offset is
        flushed to a byte boundary of the compressed stream (whose offset in
        the stream data is kept in self.flush[num]), so the bytes after it
        cannot change what comes before."""
        if compress:
            c = zlib.compressobj(9)
            if flush_at is not None:
                head = c.compress(data[:flush_at]) + c.flush(zlib.Z_FULL_FLUSH)
                self.flush = getattr(self, "flush", {})
                self.flush[num] = len(head)
                packed = head + c.compress(data[flush_at:]) + c.flush()
            else:
                packed = c.compress(data) + c.flush()
            extra += " /Filter /FlateDecode"
        else:
            packed = data
        self.obj(num, f"<< /Length {len(packed)}{extra} >>\nstream\n".encode() + packed + b"\nendstream")

    def bytes(self, root=1, trailer_extra="", xref=True):
        out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
        self.spans = [(0, len(out), "header")]
        offsets = {}
        for num in sorted(self.objects):
            offsets[num] = len(out)
            out += f"{num} 0 obj\n".encode() + self.objects[num] + b"\nendobj\n"
            self.spans.append((offsets[num], len(out), num))
        size = max(self.objects) + 1
        start = len(out)
        if xref:
            out += f"xref\n0 {size}\n0000000000 65535 f \n".encode()
            for num in range(1, size):
                out += (f"{offsets[num]:010d} 00000 n \n" if num in offsets else "0000000000 65535 f \n").encode()
            self.spans.append((start, len(out), "xref"))
        t = len(out)
        out += f"trailer\n<< /Size {size} /Root {root} 0 R{trailer_extra} >>\nstartxref\n{start}\n%%EOF\n".encode()
        self.spans.append((t, len(out), "trailer"))
        self.offsets = offsets
        return bytes(out)


def pdf_pages(pdf, contents, first_num=4, font=3, pages=2):
    """Adds a page object and a content stream for each page's content, in
    order, and the page tree; returns the page object numbers."""
    kids = []
    num = first_num
    for content in contents:
        pdf.obj(num, f"<< /Type /Page /Parent {pages} 0 R /MediaBox [0 0 612 792] "
                     f"/Resources << /Font << /F1 {font} 0 R >> >> /Contents {num + 1} 0 R >>")
        if isinstance(content, tuple):
            pdf.stream(num + 1, content[0], flush_at=content[1])
        else:
            pdf.stream(num + 1, content)
        kids.append(num)
        num += 2
    pdf.obj(pages, f"<< /Type /Pages /Kids [{' '.join(f'{k} 0 R' for k in kids)}] /Count {len(kids)} >>")
    pdf.obj(1, f"<< /Type /Catalog /Pages {pages} 0 R >>")
    pdf.obj(font, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")
    return kids


def sound_pdf_parts(rng, pages=3, lines=55, plant_page=1, plant=True):
    contents = []
    for p in range(pages):
        text = [ascii_sentence(rng) for _ in range(lines)]
        if plant and p == plant_page:
            text[3] = "Find " + PLANT + " here"
            data = text_content(text)
            contents.append((data, data.find(PLANT.encode()) + len(PLANT)))
        else:
            contents.append(text_content(text))
    pdf = Pdf()
    pdf_pages(pdf, contents)
    return pdf


def sound_pdf(rng, **kw):
    return sound_pdf_parts(rng, **kw).bytes()


def judge_pdf(pdf, base, copy, damage):
    start, end = damage["at"], damage["at"] + damage.get("length", 1)
    spans = pdf.spans
    words_obj = 7  # the content stream of the second page
    ws, we = next((s, e) for s, e, label in spans if label == words_obj)
    body = base.find(b"stream\n", ws) + len(b"stream\n")
    flushed = body + pdf.flush[words_obj]
    out = {"words_before_damage": flushed <= start, "words_gone": False}
    if damage["kind"] == "truncate":
        if start >= we:
            out.update(expect=[MATCH, ERROR], predicted=MATCH,
                       why="cut after the words' page: repaired, and the words are read before the break")
        elif start >= flushed:
            out.update(expect=[MATCH, ERROR], predicted=MATCH,
                       why="cut inside the words' page after the words: they are read before the break")
        else:
            out.update(words_gone=start < body, expect=[ERROR], predicted=ERROR,
                       why="cut before the words: repaired, and a page is missing or ends early")
        return out
    labels = {label for s, e, label in spans if s < end and start < e}
    if not labels:
        labels = {"trailer"}
    out["damaged"] = sorted(str(x) for x in labels)
    if words_obj in labels and start >= body and end <= we - len(b"\nendstream\nendobj\n"):
        # The cross-reference table is sound, so the document is not
        # repaired and is read as it is; the reader only warns.
        if start >= flushed:
            out.update(expect=ANY, predicted=MATCH,
                       why="the words' content stream is hit after the words: not repaired, so read as "
                           "it is; the words decode before the damage, but the page may keep nothing")
        else:
            out.update(expect=ANY, predicted=NONE,
                       why="the words' content stream is hit before they end: not repaired, so read as "
                           "it is, and what decodes may or may not hold the words")
        return out
    if labels & {1, 2, 6, words_obj}:
        out.update(expect=ANY, predicted=ERROR,
                   why="the catalog, the page tree or the words' page is hit: repaired or not, "
                       "the words' page may be lost without a sign")
        return out
    out.update(expect=[MATCH, ERROR], predicted=MATCH,
               why="another page, the font, the cross-reference table or the trailer is hit: "
                   "repaired or read as it is, the words' page stays")
    return out


# ---------------------------------------------------------------- damaged copies

def damages(rng, size, per_kind=12):
    """Truncations, bit flips and zeroed ranges spread over the file: the i-th
    of each kind falls in the i-th twelfth."""
    out = []
    for kind in ("truncate", "flip", "zero"):
        for i in range(per_kind):
            at = int(size * (i + rng.random()) / per_kind)
            at = min(max(at, 1 if kind == "truncate" else 0), size - 1)
            d = {"kind": kind, "at": at}
            if kind == "flip":
                d["bit"] = rng.randrange(8)
            elif kind == "zero":
                d["length"] = min(rng.choice([1, 2, 4, 16, 64, 512, 4096]), size - at)
            out.append(d)
    return out


def apply_damage(data, d):
    if d["kind"] == "truncate":
        return data[:d["at"]]
    out = bytearray(data)
    if d["kind"] == "flip":
        out[d["at"]] ^= 1 << d["bit"]
    else:
        out[d["at"]:d["at"] + d["length"]] = b"\0" * d["length"]
    return bytes(out)


def damage_name(k, d):
    extra = f"-bit{d['bit']}" if d["kind"] == "flip" else f"-{d['length']}" if d["kind"] == "zero" else ""
    return f"{k:02d}-{d['kind']}-at{d['at']}{extra}"


def make_damaged(corpus, rng):
    bases = {}
    bases["txt"] = (sound_txt(rng), lambda b, c, d: judge_text("txt", b, c, d))
    bases["csv"] = (sound_csv(rng), lambda b, c, d: judge_text("csv", b, c, d))
    bases["html"] = (sound_html(rng), lambda b, c, d: judge_text("html", b, c, d))
    for fmt, make in (("docx", sound_docx), ("xlsx", sound_xlsx), ("pptx", sound_pptx)):
        bases[fmt] = (make(rng), lambda b, c, d, f=fmt: judge_zip(f, b, c, d))
    book = biff_workbook(sound_xls_sheets(rng))
    ole = Ole([("Workbook", bytes(book.buf))])
    bases["xls"] = (ole.bytes(), lambda b, c, d: judge_xls(book, ole, c, d))
    pdf = sound_pdf_parts(rng)
    bases["pdf"] = (pdf.bytes(), lambda b, c, d: judge_pdf(pdf, b, c, d))
    for fmt, (base, judge) in bases.items():
        corpus.write(f"damaged/{fmt}/base.{fmt}", base, group="sound", words=True, expect=[MATCH],
                     why="the sound file the damaged copies come from")
        for k, d in enumerate(damages(rng, len(base))):
            copy = apply_damage(base, d)
            verdict = judge(base, copy, d)
            corpus.write(f"damaged/{fmt}/{damage_name(k, d)}.{fmt}", copy, group="damaged",
                         damage=d, words=not verdict["words_gone"], **verdict)


# ---------------------------------------------------------------- sound files and decoys

def make_sound(corpus, rng):
    ok = dict(group="sound", words=True, expect=[MATCH])
    corpus.write("sound/utf8.txt", sound_txt(rng, 60), why="UTF-8 text holding the words", **ok)
    corpus.write("sound/windows-1251.txt", sound_txt(rng, 200, "cp1251"),
                 why="windows-1251 text holding the words", **ok)
    corpus.write("sound/utf16.txt", b"\xff\xfe" + sound_txt(rng, 60).decode().encode("utf-16-le"),
                 why="UTF-16 text with its byte order mark", **ok)
    corpus.write("sound/upper.txt", ("Итог: " + PLANT.upper() + "\n").encode(),
                 why="the words in capitals", **ok)
    corpus.write("sound/table.csv", sound_csv(rng, 50), why="CSV holding the words", **ok)
    corpus.write("sound/page.html", sound_html(rng, 40), why="HTML holding the words", **ok)
    corpus.write("sound/letter.docx", sound_docx(rng, 30), why="a document holding the words", **ok)
    corpus.write("sound/book.xlsx", sound_xlsx(rng, 30), why="a workbook holding the words", **ok)
    corpus.write("sound/book.xls", sound_xls(rng, rows=30), why="a legacy workbook holding the words",
                 **ok)
    corpus.write("sound/slides.pptx", sound_pptx(rng, 4, 4), why="slides holding the words", **ok)
    corpus.write("sound/paper.pdf", sound_pdf(rng, pages=2, lines=20),
                 why="a PDF holding the words on its second page", **ok)
    corpus.write("sound/tiny.txt", b"x\n", group="baseline", words=False, expect=[NONE],
                 why="one byte: the process's own memory and time")

    no = dict(group="decoy", words=False, expect=[NONE])
    w1, w2 = PLANT.split()
    corpus.write("decoy/spaced.txt", f"{w1}  {w2}\n{w1}\n{w2}\n{w1}-{w2}\n".encode(),
                 why="the two words apart, on two lines, joined by a hyphen", **no)
    corpus.write("decoy/nbsp.txt", f"{w1}\u00a0{w2}\n".encode(), why="a no-break space between them",
                 **no)
    corpus.write("decoy/cells.csv", f"{w1},{w2}\n\"{w1}\",\"{w2}\"\n".encode(),
                 why="the words in two CSV fields", **no)
    corpus.write("decoy/tag.html", f"<p>{w1} <b>{w2}</b></p>\n".encode(),
                 why="markup between the words (HTML is searched with its tags)", **no)
    corpus.write("decoy/paragraphs.docx", zip_bytes(docx_entries(docx_document(
        w_paragraph("Начало " + w1) + w_paragraph(w2 + " конец")), rng)),
        why="the words end one paragraph and begin the next", **no)
    table = (f'<w:tbl><w:tr><w:tc>{w_paragraph(PLANT)}</w:tc></w:tr></w:tbl>' + w_paragraph("после"))
    corpus.write("decoy/table.docx", zip_bytes(docx_entries(docx_document(table), rng)),
                 why="the words only in a table, which the document reader passes over", **no)
    strings = []
    corpus.write("decoy/cells.xlsx", zip_bytes(xlsx_entries(
        [("Лист1", worksheet([[w1, w2], [w1 + " ", " " + w2]], strings))], rng, shared_strings_xml(strings))),
        why="the words in neighbouring cells", **no)
    corpus.write("decoy/cells.xls", Ole([("Workbook", bytes(biff_workbook(
        [("Лист1", [[w1, w2], [0.5, w1 + " x " + w2]] + [[float(i)] for i in range(300)])]).buf))]).bytes(),
        why="the words in neighbouring cells", **no)
    corpus.write("decoy/shapes.pptx", zip_bytes(pptx_entries([slide(a_shape(w1) + a_shape(w2))], rng)),
                 why="the words in two shapes", **no)
    pdf = Pdf()
    pdf_pages(pdf, [text_content(["first page", w1]), text_content([w2, "second page"]),
                    text_content([w1, w2])])
    corpus.write("decoy/pages.pdf", pdf.bytes(),
                 why="the words split over two pages, and over two lines of a page", **no)


# ---------------------------------------------------------------- crafted cases

def chunks(piece, count, per=100_000):
    block = piece * per
    for _ in range(count // per):
        yield block
    if count % per:
        yield piece * (count % per)


def make_crafted(corpus, rng):
    may = dict(group="crafted", expect=[MATCH, ERROR])

    # 500,000 number formats and 500,000 cell styles, each style naming its
    # own format.
    n = 500_000

    def styles():
        yield (XML_HEAD + f'<styleSheet xmlns="{S_NS}"><numFmts count="{n}">').encode()
        for base in range(0, n, 10_000):
            yield "".join(f'<numFmt numFmtId="{164 + i}" formatCode="0.{"0" * (i % 9)}&quot; u{i}&quot;"/>'
                          for i in range(base, base + 10_000)).encode()
        yield f'</numFmts><cellXfs count="{n}">'.encode()
        for base in range(0, n, 10_000):
            yield "".join(f'<xf numFmtId="{164 + i}" fontId="0" fillId="0" borderId="0" xfId="0"/>'
                          for i in range(base, base + 10_000)).encode()
        yield b"</cellXfs></styleSheet>"
    strings = []
    sheet = worksheet([[1.0, PLANT]], strings).replace(b'<c r="A1">', f'<c r="A1" s="{n - 1}">'.encode())
    entries = xlsx_entries([("Лист1", sheet)], rng, shared_strings_xml(strings))
    entries = [(name, styles() if name == "xl/styles.xml" else data) for name, data in entries]
    zip_package(corpus.path("crafted/formats-500k-styles-500k.xlsx"), entries, level=9)
    corpus.add("crafted/formats-500k-styles-500k.xlsx", words=True,
               why="each style's format looked up in a list of 500,000", **may)

    # 1,000,000 sheets over 100,000 relationships, all to one worksheet that
    # holds the words.
    def workbook(count, rids):
        yield (XML_HEAD + f'<workbook xmlns="{S_NS}" xmlns:r="{R_NS}"><sheets>').encode()
        for base in range(0, count, 100_000):
            yield "".join(f'<sheet name="S{i}" sheetId="{i + 1}" r:id="rId{i % rids + 1}"/>'
                          for i in range(base, base + 100_000)).encode()
        yield b"</sheets></workbook>"

    def many_rels(count):
        yield (XML_HEAD + f'<Relationships xmlns="{REL_NS}">').encode()
        yield "".join(f'<Relationship Id="rId{i + 1}" Type="{R_NS}/worksheet" Target="worksheets/sheet1.xml"/>'
                      for i in range(count)).encode()
        yield b"</Relationships>"
    sheet = (f'<worksheet xmlns="{S_NS}"><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>{PLANT}'
             '</t></is></c></row></sheetData></worksheet>').encode()
    base = xlsx_entries([("S0", sheet)], rng)
    entries = [(name, workbook(1_000_000, 100_000) if name == "xl/workbook.xml" else
                many_rels(100_000) if name == "xl/_rels/workbook.xml.rels" else data) for name, data in base]
    zip_package(corpus.path("crafted/sheets-1m-rels-100k.xlsx"), entries, level=9)
    corpus.add("crafted/sheets-1m-rels-100k.xlsx", words=True,
               why="each sheet's relationship looked up in a list of 100,000", **may)

    # 10,000,000 sheets, all the same empty worksheet; the words are nowhere.
    def ten_million():
        yield (XML_HEAD + f'<workbook xmlns="{S_NS}" xmlns:r="{R_NS}"><sheets>').encode()
        yield from chunks(b'<sheet name="S" sheetId="1" r:id="rId1"/>', 10_000_000)
        yield b"</sheets></workbook>"
    base = xlsx_entries([("S", worksheet([[1.0]], []))], rng)
    entries = [(name, ten_million() if name == "xl/workbook.xml" else data) for name, data in base]
    zip_package(corpus.path("crafted/sheets-10m.xlsx"), entries, level=9)
    corpus.add("crafted/sheets-10m.xlsx", group="crafted", words=False, expect=[ERROR, NONE],
               why="ten million sheets to list and open; no words")

    # 100,000,000 shared strings, all empty but the first, which holds the
    # words; the one cell refers to it.
    def empty_strings():
        yield (XML_HEAD + f'<sst xmlns="{S_NS}"><si><t>{PLANT}</t></si>').encode()
        yield from chunks(b"<si/>", 100_000_000 - 1, 1_000_000)
        yield b"</sst>"
    base = xlsx_entries([("Лист1", b'<worksheet xmlns="' + S_NS.encode() + b'"><sheetData><row r="1">'
                                  b'<c r="A1" t="s"><v>0</v></c></row></sheetData></worksheet>')], rng, b"")
    entries = [(name, empty_strings() if name == "xl/sharedStrings.xml" else data) for name, data in base]
    zip_package(corpus.path("crafted/shared-strings-100m.xlsx"), entries, level=9)
    corpus.add("crafted/shared-strings-100m.xlsx", words=True,
               why="a hundred million empty shared strings kept in memory", **may)

    # A legacy workbook with 20,000 sheet entries that all point at one sheet
    # of 12,000 cells; the words in its last cell.
    rows = [[float(r * 100 + c) for c in range(40)] for r in range(300)]
    rows[-1].append(PLANT)
    book = biff_workbook([("Лист", rows)], boundsheet_copies=20_000)
    corpus.write("crafted/sheet-aliases-20k.xls", Ole([("Workbook", bytes(book.buf))]).bytes(), words=True,
                 why="each of 20,000 entries parses and keeps the same sheet again", **may)

    # One PDF page with 100 MB of text, the words at its end.
    def page_text():
        line = pdf_string("aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll mmmm nnnn oooo "
                          "pppp qqqq rrrr ssss tttt") + " Tj T*\n"
        c = zlib.compressobj(9)
        out = [c.compress(b"BT /F1 1 Tf 0.0007 TL 10 780 Td\n")]
        block = (line * 10_000).encode()
        for _ in range(100_000_000 // (len(line) * 10_000) + 1):
            out.append(c.compress(block))
        out.append(c.compress(f"{pdf_string(PLANT)} Tj\nET\n".encode()) + c.flush())
        return b"".join(out)
    pdf = Pdf()
    pdf_pages(pdf, [b""])
    data = page_text()
    pdf.obj(5, f"<< /Length {len(data)} /Filter /FlateDecode >>\nstream\n".encode() + data + b"\nendstream")
    corpus.write("crafted/page-text-100mb.pdf", pdf.bytes(), words=True,
                 why="one page whose text structure holds 100 MB", **may)

    # A million nested graphics states around the words.
    pdf = Pdf()
    pdf_pages(pdf, [b"q\n" * 1_000_000 + text_content([PLANT]) + b"Q\n" * 1_000_000])
    corpus.write("crafted/graphics-states-1m.pdf", pdf.bytes(), words=True,
                 why="a million nested graphics states", **may)

    # A document whose one paragraph inflates to (just under) 512 MiB, the
    # words at its end; four of them, so that a run holds them at once.
    def paragraph():
        head = (XML_HEAD + f'<w:document xmlns:w="{W_NS}"><w:body><w:p><w:r><w:t>').encode()
        tail = f" {PLANT}</w:t></w:r></w:p></w:body></w:document>".encode()
        yield head
        block = " ".join(rng.choice(EN_WORDS) for _ in range(3000)).encode() + b" "
        total = (512 << 20) - len(head) - len(tail) - 4096
        for _ in range(total // len(block)):
            yield block
        yield b"x" * (total % len(block))
        yield tail
    tmp = io.BytesIO()
    zip_package(tmp, docx_entries(b"", rng)[:3] + [("word/document.xml", paragraph())], level=6)
    for k in range(4):
        corpus.write(f"crafted/paragraph-512mib-{k + 1}.docx", tmp.getvalue(), words=True,
                     why="one paragraph of 512 MiB, the words at its end", **may)


# ---------------------------------------------------------------- bombs

def make_bombs(corpus, rng):
    err = dict(group="bomb", words=False, expect=[ERROR])

    def zeros(total):
        block = b"\0" * (1 << 24)
        for _ in range(total // len(block)):
            yield block

    def wrapped(head, filler, tail):
        yield head
        yield from filler
        yield tail

    # One part that inflates to 4 GiB.
    doc = wrapped(docx_document("").split(b"<w:body>")[0] + b"<w:body><w:p><w:r><w:t>",
                  (b"a" * len(z) for z in zeros(4 << 30)), b"</w:t></w:r></w:p></w:body></w:document>")
    zip_package(corpus.path("bombs/part-4gib.docx"), docx_entries(b"", rng)[:3] + [("word/document.xml", doc)],
                level=9, zip64=True)
    corpus.add("bombs/part-4gib.docx", why="a part that inflates to 4 GiB", **err)

    # Six parts of 448 MiB each: each under the part limit, together over
    # the package's.
    sheet = wrapped(f'<worksheet xmlns="{S_NS}"><sheetData>'.encode(),
                    chunks(b'<row><c t="inlineStr"><is><t>x</t></is></c></row>', 448 * (1 << 20) // 50, 1 << 16),
                    b"</sheetData></worksheet>")
    body = io.BytesIO()
    zip_package(body, [("s", sheet)], level=9)
    packed = zipfile.ZipFile(body)
    info = packed.infolist()[0]
    raw = body.getvalue()
    nlen, xlen = struct.unpack_from("<HH", raw, 26)
    data = raw[30 + nlen + xlen:30 + nlen + xlen + info.compress_size]
    parts = [(f"Лист{i + 1}", b"") for i in range(6)]
    entries = xlsx_entries(parts, rng)
    corpus.write("bombs/parts-6x448mib.xlsx", overlapping_zip(entries, {
        f"xl/worksheets/sheet{i + 1}.xml": (data, info.CRC, info.file_size) for i in range(6)}),
        why="six sheets of 448 MiB each, all one deflated stream that the entries share", **err)

    # Entity bombs: nested entities (a billion laughs) and one large entity
    # used many times.
    laughs = '<!DOCTYPE w:document [<!ENTITY a0 "lol">' + "".join(
        f'<!ENTITY a{i} "{("&a" + str(i - 1) + ";") * 10}">' for i in range(1, 10)) + "]>"
    corpus.write("bombs/billion-laughs.docx", zip_bytes(docx_entries(docx_document(
        w_paragraph("@@").replace("@@", "&a9;"), laughs), rng)), why="ten levels of tenfold entities", **err)
    big = '<!DOCTYPE sst [<!ENTITY big "' + "x" * 100_000 + '">]>'
    shared = (XML_HEAD.rstrip("\n") + big + f'\n<sst xmlns="{S_NS}">' +
              "<si><t>&big;&big;&big;&big;&big;&big;&big;&big;&big;&big;</t></si>" * 2000 + "</sst>").encode()
    corpus.write("bombs/quadratic-entity.xlsx", zip_bytes(xlsx_entries(
        [("Лист1", b'<worksheet xmlns="' + S_NS.encode() + b'"><sheetData/></worksheet>')], rng, shared)),
        why="a 100 KB entity used 20,000 times (2 GB)", **err)
    laughs_p = laughs.replace("w:document", "p:sld")
    corpus.write("bombs/billion-laughs.pptx", zip_bytes(pptx_entries([
        slide(a_shape("@@"), laughs_p).replace(b"@@", b"&a9;")], rng)),
        why="ten levels of tenfold entities in a slide", **err)

    # External entities: the words stand only in the file they name, so a
    # match means the reader loaded it.
    secret = corpus.path("bombs/external-secret.txt")
    corpus.write("bombs/external-secret.txt", ("Only here: " + PLANT + "\n").encode(), group="sound", words=True,
                 expect=[MATCH], why="the file the external entities name")
    url = "file://" + os.path.abspath(secret)
    xxe = f'<!DOCTYPE w:document [<!ENTITY ext SYSTEM "{url}">]>'
    quiet = dict(group="bomb", words=False, expect=[ERROR, NONE])
    corpus.write("bombs/external-entity.docx", zip_bytes(docx_entries(docx_document(
        w_paragraph("before @@ after").replace("@@", "&ext;"), xxe), rng)),
        why="an external entity naming a file that holds the words", **quiet)
    xxe_s = f'<!DOCTYPE sst [<!ENTITY ext SYSTEM "{url}">]>'
    shared = (XML_HEAD.rstrip("\n") + xxe_s + f'\n<sst xmlns="{S_NS}"><si><t>&ext;</t></si></sst>').encode()
    corpus.write("bombs/external-entity.xlsx", zip_bytes(xlsx_entries(
        [("Лист1", b'<worksheet xmlns="' + S_NS.encode() + b'"><sheetData><row r="1"><c r="A1" t="s"><v>0</v>'
                   b'</c></row></sheetData></worksheet>')], rng, shared)),
        why="a shared string that is an external entity holding the words", **quiet)
    dtd = f'<!DOCTYPE p:sld SYSTEM "{url}" [<!ENTITY % ext SYSTEM "{url}"> %ext;]>'
    corpus.write("bombs/external-dtd.pptx", zip_bytes(pptx_entries([slide(a_shape("plain"), dtd)], rng)),
        why="an external DTD and parameter entity naming the file with the words", **quiet)

    # Deep nesting: a million open elements before the words' paragraph ends.
    nest = (XML_HEAD + f'<w:document xmlns:w="{W_NS}"><w:body>' + w_paragraph(PLANT)).encode()
    deep = wrapped(nest, chunks(b"<w:sdt>", 1_000_000), b"")
    zip_package(corpus.path("bombs/nesting-1m.docx"), docx_entries(b"", rng)[:3] + [("word/document.xml", deep)])
    corpus.add("bombs/nesting-1m.docx", group="bomb", words=True, expect=[ERROR],
               why="a million nested elements, never closed: the part is not well formed")
    strings = []
    sheet = worksheet([[PLANT]], strings).replace(b"</sheetData>", b"<x>" * 1_000_000 + b"</x>" * 1_000_000
                                                  + b"</sheetData>")
    corpus.write("bombs/nesting-1m.xlsx",
                 zip_bytes(xlsx_entries([("Лист1", sheet)], rng, shared_strings_xml(strings))),
                 group="bomb", words=True, expect=[MATCH, ERROR],
                 why="a million nested elements after the words' cell")


def overlapping_zip(entries, shared):
    """A zip archive where the entries named in `shared` all point at one
    local header and its data: (deflated data, CRC, inflated size)."""
    out = bytearray()
    central = bytearray()
    first = {}
    for name, data in entries:
        raw_name = name.encode()
        if name in shared:
            packed, crc, size = shared[name]
            key = id(shared[name][0])
            if key in first:
                offset = first[key]
            else:
                offset = len(out)
                first[key] = offset
                out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0x5821, crc, len(packed), size,
                                   len(raw_name), 0) + raw_name + packed
        else:
            packed = zlib.compress(data, 9)[2:-4]
            crc, size, offset = zlib.crc32(data), len(data), len(out)
            out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0x5821, crc, len(packed), size,
                               len(raw_name), 0) + raw_name + packed
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 8, 0, 0x5821, crc, len(packed),
                               size, len(raw_name), 0, 0, 0, 0, 0, offset) + raw_name
    out += central
    out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(central),
                       len(out) - len(central), 0)
    return bytes(out)


# ---------------------------------------------------------------- loops

def make_loops(corpus, rng):
    may = dict(group="loop", words=True, expect=[MATCH, ERROR])
    sheets = sound_xls_sheets(rng, rows=120)
    stream = bytes(biff_workbook(sheets).buf)
    summary = b"\xfe\xff" + b"\0" * 198

    def ole_case(name, why, alter, with_mini=False):
        ole = Ole([("Workbook", stream)] + ([("\x05SummaryInformation", summary)] if with_mini else []))
        alter(ole)
        corpus.write(f"loops/{name}.xls", ole.bytes(), why=why, **may)

    chain = lambda ole: ole.stream_chains["Workbook"]

    def back_to_start(ole):
        c = chain(ole)
        ole.fat[c[len(c) // 2]] = c[0]
    ole_case("fat-chain-loop", "the workbook stream's sector chain runs back to its first sector",
             back_to_start)

    def self_loop(ole):
        ole.fat[chain(ole)[0]] = chain(ole)[0]
    ole_case("fat-self-loop", "the workbook stream's first sector is its own successor", self_loop)

    def dir_loop(ole):
        ole.fat[ole.dir_chain[-1]] = ole.dir_chain[0]
    ole_case("directory-chain-loop", "the directory's sector chain never ends", dir_loop)

    def tree_loop(ole):
        wb = next(i for i, e in enumerate(ole.entries) if e["name"] == "Workbook")
        ole.entries[wb]["left"] = wb
        ole.entries[wb]["right"] = 0
    ole_case("directory-tree-loop", "the workbook entry is its own left sibling, and the root its right",
             tree_loop, with_mini=True)

    def minifat_loop(ole):
        ole.minifat[0] = 0
        ole.put(ole.minifat_chain, b"".join(struct.pack("<I", v) for v in ole.minifat))
    ole_case("minifat-self-loop", "a mini stream sector is its own successor", minifat_loop, with_mini=True)

    def difat_loop(ole):
        extra = ole.total
        ole.total += 1
        ole.sectors[extra] = b"\xff" * 508 + struct.pack("<I", extra)
        if extra < len(ole.fat):
            ole.fat[extra] = DIFSECT
        ole.header.update(first_difat=extra, num_difat=1)
    ole_case("difat-self-loop", "the FAT's sector list continues in a sector that names itself next",
             difat_loop)

    def huge_fat(ole):
        ole.header["num_fat"] = 0x7FFFFFFF
    ole_case("fat-count-2g", "the header claims 2^31 FAT sectors", huge_fat)

    def pdf_case(name, why, build, expect=(MATCH, ERROR)):
        pdf = Pdf()
        build(pdf)
        corpus.write(f"loops/{name}.pdf", pdf.bytes() if isinstance(pdf, Pdf) else pdf, group="loop",
                     words=True, expect=list(expect), why=why)

    def page(pdf, num, parent, text):
        pdf.obj(num, f"<< /Type /Page /Parent {parent} 0 R /MediaBox [0 0 612 792] "
                     f"/Resources << /Font << /F1 3 0 R >> >> /Contents {num + 1} 0 R >>")
        pdf.stream(num + 1, text_content(text))

    def common(pdf):
        pdf.obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
        pdf.obj(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")

    def kids_self(pdf):
        common(pdf)
        pdf.obj(2, "<< /Type /Pages /Kids [4 0 R 2 0 R] /Count 2 >>")
        page(pdf, 4, 2, ["Find " + PLANT])
    pdf_case("page-tree-self", "the page tree lists itself among its kids", kids_self)

    def kids_cycle(pdf):
        common(pdf)
        pdf.obj(2, "<< /Type /Pages /Kids [6 0 R 4 0 R] /Count 1000000 >>")
        pdf.obj(6, "<< /Type /Pages /Parent 2 0 R /Kids [2 0 R 4 0 R] /Count 999999 >>")
        page(pdf, 4, 2, ["Find " + PLANT])
    pdf_case("page-tree-cycle", "two page-tree nodes list each other, and claim a million pages",
             kids_cycle)

    def kids_page_twice(pdf):
        common(pdf)
        pdf.obj(2, "<< /Type /Pages /Kids [" + " ".join(["6 0 R"] * 30) + " 4 0 R] /Count 2147483647 >>")
        pdf.obj(6, "<< /Type /Pages /Parent 2 0 R /Kids [" + " ".join(["7 0 R"] * 30) + "] /Count 900 >>")
        pdf.obj(7, "<< /Type /Pages /Parent 6 0 R /Kids [" + " ".join(["8 0 R"] * 30) + "] /Count 30 >>")
        page(pdf, 8, 7, ["nothing here"])
        page(pdf, 4, 2, ["Find " + PLANT])
    pdf_case("page-tree-fanout", "one page reached 27,000 times through shared kids before the words'",
             kids_page_twice)

    def length_self(pdf):
        common(pdf)
        pdf.obj(2, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>")
        pdf.obj(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >>"
                   " /Contents 5 0 R >>")
        data = text_content(["Find " + PLANT])
        pdf.obj(5, b"<< /Length 6 0 R >>\nstream\n" + data + b"\nendstream")
        pdf.obj(6, "6 0 R")
    pdf_case("length-self-reference", "a stream's length is an object that refers to itself", length_self)

    # A cross-reference section whose /Prev names itself.
    pdf = Pdf()
    common(pdf)
    pdf.obj(2, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>")
    page(pdf, 4, 2, ["Find " + PLANT])
    data = pdf.bytes()
    xref_at = int(data.rsplit(b"startxref\n", 1)[1].split(b"\n")[0])
    data = data.replace(b" >>\nstartxref", f" /Prev {xref_at} >>\nstartxref".encode())
    corpus.write("loops/xref-prev-self.pdf", data, why="the cross-reference section's /Prev names itself", **may)

    def deep_arrays(pdf):
        common(pdf)
        pdf.obj(2, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>")
        page(pdf, 4, 2, ["Find " + PLANT])
        pdf.obj(4, pdf.objects[4].replace(b" >>", b" /Deep " + b"[" * 1_000_000 + b"]" * 1_000_000 + b" >>", 1))
    pdf_case("nested-arrays-1m", "a million nested arrays in the page's dictionary", deep_arrays)


# ---------------------------------------------------------------- walks

def make_walks(corpus, rng):
    # A tree deeper than PATH_MAX, a file with the words at its top and at
    # its bottom.
    root = corpus.path("walk/deep")
    os.makedirs(root, exist_ok=True)
    with open(os.path.join(root, "top.txt"), "wb") as f:
        f.write(("Top: " + PLANT + "\n").encode())
    fd = os.open(root, os.O_RDONLY | os.O_DIRECTORY)
    rel = []
    try:
        for level in range(40):
            name = f"{level:02d}-" + "d" * 150
            os.mkdir(name, dir_fd=fd)
            inner = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
            os.close(fd)
            fd = inner
            rel.append(name)
        out = os.open("bottom.txt", os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644, dir_fd=fd)
        os.write(out, ("Bottom: " + PLANT + "\n").encode())
        os.close(out)
    finally:
        os.close(fd)
    # The walk goes as deep as a path can name and passes over the rest.
    children = [{"rel": "top.txt", "expect": [MATCH], "words": True},
                {"rel": "/".join(rel + ["bottom.txt"]), "expect": [MISSING], "words": True}]
    corpus.cases.append({"path": "walk/deep", "kind": "folder", "format": "folder", "group": "walk",
                         "children": children, "expect": [MATCH],
                         "why": f"a tree {len('/'.join(rel))} bytes deep, past PATH_MAX (4096)"})

    # Names that are not valid UTF-8, of files and of a folder.
    root = os.fsencode(corpus.path("walk/names"))
    os.makedirs(root, exist_ok=True)
    names = [b"caf\xe9.txt", b"\xff\xfe.csv", b"bad-\xc3\x28.docx", b"overlong-\xc0\xaf.pdf",
             b"surrogate-\xed\xa0\x80.xlsx", b"cut-\xe2\x82.pptx", b"latin1-\xe9t\xe9/inner.xls",
             b"\x80lone.html"]
    make = {b".txt": lambda: sound_txt(rng, 20), b".csv": lambda: sound_csv(rng, 10),
            b".docx": lambda: sound_docx(rng, 10), b".pdf": lambda: sound_pdf(rng, pages=2, lines=10),
            b".xlsx": lambda: sound_xlsx(rng, 10), b".pptx": lambda: sound_pptx(rng, 2, 2),
            b".xls": lambda: sound_xls(rng, rows=20), b".html": lambda: sound_html(rng, 10)}
    children = []
    for name in names:
        full = os.path.join(root, name)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(make[os.path.splitext(name)[1]]())
        children.append({"rel": os.fsdecode(name), "expect": [MATCH], "words": True})
    corpus.cases.append({"path": "walk/names", "kind": "folder", "format": "folder", "group": "walk",
                         "children": children, "expect": [MATCH],
                         "why": "file and folder names that are not valid UTF-8"})


# ---------------------------------------------------------------- huge texts

def make_huge(corpus, rng):
    def text(total, encoding, alphabet):
        lines = []
        while sum(len(x) for x in lines) < 1 << 20:
            lines.append((sentence(rng, alphabet) + "\n").encode(encoding))
        block = b"".join(lines)
        tail = ("Конец: " if encoding != "ascii" else "End: ").encode(encoding) + PLANT.encode() + b"\n"
        body = total - len(tail)
        for _ in range(body // len(block)):
            yield block
        head = block[:body % len(block)]
        cut = head.rfind(b"\n") + 1
        yield head[:cut]
        yield b" " * (len(head) - cut)
        yield tail
    # Each series has a file of half the size or less, so that the run can
    # tell whether time grows linearly with size.
    ok = dict(group="huge", words=True, expect=[MATCH])
    corpus.write("utf8-2.2gb.txt", text(2_200_000_000, "utf-8", RU_WORDS), series="utf-8",
                 why="UTF-8 with non-ASCII letters, 2.2 GB, the words at its end", **ok)
    corpus.write("utf8-4gib-8mib.txt", text((4 << 30) + (8 << 20), "utf-8", RU_WORDS), series="utf-8",
                 why="UTF-8, 4 GiB + 8 MiB, the words at its end", **ok)
    corpus.write("windows-1251-1.1gb.txt", text(1_100_000_000, "cp1251", RU_WORDS), series="windows-1251",
                 why="windows-1251, 1.1 GB, the words at its end", **ok)
    corpus.write("windows-1251-2.2gb.txt", text(2_200_000_000, "cp1251", RU_WORDS), series="windows-1251",
                 why="windows-1251, 2.2 GB, the words at its end", **ok)
    corpus.write("ascii-1.5gb.txt", text(1_500_000_000, "ascii", EN_WORDS), series="ascii",
                 why="ASCII, 1.5 GB, the words at its end", **ok)
    corpus.write("ascii-3gb.txt", text(3_000_000_000, "ascii", EN_WORDS), series="ascii",
                 why="ASCII, 3 GB, the words at its end", **ok)

    def html(size):
        yield b"<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"></head><body>\n"
        for chunk in text(size - 200, "utf-8", RU_WORDS):
            yield chunk
        yield b"</body></html>\n"
    corpus.write("page-0.5gb.html", html(500_000_000), series="html",
                 why="HTML, 0.5 GB, the words at its end", **ok)
    corpus.write("page-1gb.html", html(1_000_000_000), series="html", why="HTML, 1 GB, the words at its end",
                 **ok)


# ---------------------------------------------------------------- main

def reset(folder):
    if os.path.lexists(folder):
        shutil.rmtree(folder)
    os.makedirs(folder)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--out", required=True, help="folder to write (its old content is removed)")
    parser.add_argument("--seed", type=int, default=15)
    parser.add_argument("--huge", action="store_true", help="write only the multi-gigabyte texts, to OUT")
    args = parser.parse_args()
    out = os.path.abspath(args.out)
    reset(out)
    rng = random.Random(args.seed)
    corpus = Corpus(out)
    if args.huge:
        make_huge(corpus, rng)
    else:
        for step in (make_sound, make_damaged, make_crafted, make_bombs, make_loops, make_walks):
            print(f"hostile_corpus: {step.__name__[5:]}", file=sys.stderr)
            step(corpus, random.Random(rng.random()))
    corpus.save(extra={"seed": args.seed})
    print(f"hostile_corpus: {len(corpus.cases)} cases in {out}", file=sys.stderr)


if __name__ == "__main__":
    main()

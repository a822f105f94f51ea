#!/usr/bin/env python3
"""Writes the .xls fixtures of this folder. Needs LibreOffice (soffice) and,
for the encrypted copy, its Python bridge (python3-uno), both only on the
machine that makes the fixtures: the build and the tests only read the files.

    python3 tests/data/xls/make_fixtures.py

Each workbook is written as a flat OpenDocument spreadsheet and converted by
LibreOffice Calc. LibreOffice cannot write the Excel 95 format, so that one is
written record by record below and put into a compound file by libgsf's `gsf`
tool (libgsf-bin). README.md beside this script says what each one holds."""

import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

HEAD = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"
 xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:automatic-styles>
 <number:date-style style:name="N1"><number:year number:style="long"/><number:text>-</number:text><number:month number:style="long"/><number:text>-</number:text><number:day number:style="long"/></number:date-style>
 <style:style style:name="date" style:family="table-cell" style:data-style-name="N1"/>
 <style:style style:name="hidden" style:family="table"><style:table-properties table:display="false"/></style:style>
</office:automatic-styles>
<office:body><office:spreadsheet>
"""
TAIL = "</office:spreadsheet></office:body></office:document>\n"


def esc(s):
    return s.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")


def text(s):
    return f'<table:table-cell office:value-type="string"><text:p>{esc(s)}</text:p></table:table-cell>'


def number(v):
    return f'<table:table-cell office:value-type="float" office:value="{v}"><text:p>{v}</text:p></table:table-cell>'


def date(iso):
    return (f'<table:table-cell table:style-name="date" office:value-type="date" '
            f'office:date-value="{iso}"><text:p>{iso}</text:p></table:table-cell>')


def boolean(v):
    return (f'<table:table-cell office:value-type="boolean" office:boolean-value="{v}">'
            f'<text:p>{v.upper()}</text:p></table:table-cell>')


def formula(f, kind, value):
    attr = {"string": f'office:string-value="{esc(str(value))}"', "float": f'office:value="{value}"',
            "boolean": f'office:boolean-value="{value}"'}.get(kind, "")
    vtype = f'office:value-type="{kind}" ' if kind != "error" else ""
    return (f'<table:table-cell table:formula="{esc("of:=" + f)}" {vtype}{attr}>'
            f'<text:p>{esc(str(value))}</text:p></table:table-cell>')


EMPTY = "<table:table-cell/>"


def sheet(name, rows, hidden=False):
    style = ' table:style-name="hidden"' if hidden else ""
    body = "".join("<table:table-row>" + "".join(r) + "</table:table-row>" for r in rows)
    return f'<table:table table:name="{esc(name)}"{style}>{body}</table:table>'


def workbook(*sheets):
    return HEAD + "".join(sheets) + TAIL


FIXTURES = {
    # Every kind of cell value, a gap row, a second and a hidden sheet.
    "values": workbook(
        sheet("Values", [
            [number(42), number(3.25), date("2024-01-15"), boolean("true"), formula("1/0", "error", "#DIV/0!"),
             text("Plain Text")],
            [formula('UPPER("formula")&[.F1]', "string", "FORMULAPlain Text"), formula("2*21", "float", 42),
             formula("1=1", "boolean", "true"), formula("NA()", "error", "#N/A"), formula('""', "string", "")],
            [],
            [EMPTY, text("after a gap")],
        ]),
        sheet("Second Sheet", [[EMPTY, EMPTY, text("Needle in the second sheet")]]),
        sheet("Hidden", [[text("hidden needle")]], hidden=True),
    ),
    # A shared string table far longer than one record: 400 short strings,
    # Cyrillic ones among them, and one string of 9000 characters.
    "long_sst": workbook(
        sheet("Strings", [[text(f"string {i:04d}"), text(f"строка {i:04d}")] for i in range(400)] +
              [[text("x" * 8990 + "tail-marker")], [text("after the long one")]]),
    ),
    # Three sheets; make_chart_sheet turns the middle one into a chart sheet.
    "chart_sheet": workbook(
        sheet("Data", [[text("first sheet")]]),
        sheet("Chart1", [[text("only in the chart sheet")]]),
        sheet("After", [[text("after the chart sheet")]]),
    ),
    "encrypted": workbook(sheet("Secret", [[text("secret text")]])),
}

def make_chart_sheet(data):
    """Sets the sheet type byte of the second BOUNDSHEET record (type 0x0085)
    from 0 (worksheet) to 2 (chart). The records stand near the start of the
    workbook stream, whole inside one sector, so the file is patched in place."""
    found = []
    pos = 0
    while True:
        pos = data.find(b"\x85\x00", pos)
        if pos < 0:
            break
        length = struct.unpack_from("<H", data, pos + 2)[0]
        if 8 <= length <= 300 and pos + 4 + length <= len(data):
            cch, flags = data[pos + 10], data[pos + 11]
            name = data[pos + 12:pos + 12 + cch]
            if flags == 0 and length == 8 + cch and name in (b"Data", b"Chart1", b"After"):
                found.append((pos, name))
        pos += 2
    assert [n for _, n in found] == [b"Data", b"Chart1", b"After"], found
    at = found[1][0] + 4 + 5  # record header, stream offset (4), visibility (1)
    assert data[at] == 0
    out = bytearray(data)
    out[at] = 2
    return bytes(out), at


OFFICE_SCRIPT = """
import sys, time, subprocess, uno
from com.sun.star.beans import PropertyValue
def prop(n, v):
    p = PropertyValue(); p.Name = n; p.Value = v; return p
office = subprocess.Popen(["soffice", "--headless", "--norestore",
                           "--accept=pipe,name=lexavo_fixtures;urp;"])
local = uno.getComponentContext()
resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
for _ in range(100):
    try:
        ctx = resolver.resolve("uno:pipe,name=lexavo_fixtures;urp;StarOffice.ComponentContext")
        break
    except Exception:
        time.sleep(0.2)
desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
for src in sys.argv[1:]:
    doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(src), "_blank", 0,
                                       (prop("Hidden", True),))
    # Formulas with a text result loaded from the flat file would be saved
    # without it; entering each one again makes the office save its result.
    for sheet in doc.Sheets:
        cursor = sheet.createCursor()
        cursor.gotoEndOfUsedArea(False)
        for row in range(cursor.RangeAddress.EndRow + 1):
            for col in range(cursor.RangeAddress.EndColumn + 1):
                cell = sheet.getCellByPosition(col, row)
                if cell.getFormula().startswith("=") and cell.FormulaResultType2 == 2:
                    cell.setFormula(cell.getFormula())
    doc.calculateAll()
    args = [prop("FilterName", "MS Excel 97")]
    if src.endswith("encrypted.fods"):
        args.append(prop("Password", "secret"))
    doc.storeToURL(uno.systemPathToFileUrl(src[:-5] + ".xls"), tuple(args))
    doc.close(True)
try:
    desktop.terminate()
except Exception:
    pass
office.wait(60)
"""


def convert_all(tmp):
    """Loads each workbook into LibreOffice Calc through its Python bridge,
    recalculates it and saves it in the Excel 97-2003 format; the one named
    encrypted is saved with the password "secret" (a FILEPASS record)."""
    sources = []
    for name, content in FIXTURES.items():
        sources.append(os.path.join(tmp, name + ".fods"))
        with open(sources[-1], "w", encoding="utf-8") as f:
            f.write(content)
    subprocess.run(["/usr/bin/python3", "-c", OFFICE_SCRIPT] + sources, check=True)

def rec(rtype, payload):
    return struct.pack("<HH", rtype, len(payload)) + payload


def excel95_book():
    """An Excel 95 (BIFF5) workbook stream: code page 1251, a worksheet with
    a label, a number, an RK number, a boolean and a formula with a string
    result, a chart sheet, and a second worksheet."""
    cp = "cp1251"

    def label(row, col, s):
        b = s.encode(cp)
        return rec(0x0204, struct.pack("<HHHH", row, col, 15, len(b)) + b)

    def string_formula(row, col, s):
        result = bytes([0, 0, 0, 0, 0, 0, 0xFF, 0xFF])
        rgce = bytes([0x17, 1, ord("x")])  # a string constant token; not evaluated
        f = rec(0x0006, struct.pack("<HHH", row, col, 15) + result +
                struct.pack("<HIH", 0, 0, len(rgce)) + rgce)
        b = s.encode(cp)
        return f + rec(0x0207, struct.pack("<H", len(b)) + b)

    def bof(dt):
        return rec(0x0809, struct.pack("<HHHH", 0x0500, dt, 0x0DBB, 0x07CC))

    eof = rec(0x000A, b"")
    first = (bof(0x0010) + rec(0x0200, struct.pack("<HHHHH", 0, 2, 0, 4, 0)) +
             label(0, 0, "Привет, мир") + rec(0x0203, struct.pack("<HHHd", 0, 1, 15, 42.0)) +
             rec(0x027E, struct.pack("<HHHI", 0, 2, 15, (7 << 2) | 2)) +  # the whole number 7
             rec(0x0205, struct.pack("<HHHBB", 1, 0, 15, 1, 0)) +  # TRUE
             string_formula(1, 3, "Формула") + eof)
    chart = bof(0x0020) + eof  # a chart substream holds no cell records
    second = bof(0x0010) + label(0, 0, "Второй лист") + eof
    sheets = [("Лист1", 0, first), ("Диаграмма", 2, chart), ("Лист2", 0, second)]

    def globals_part(offsets):
        out = bof(0x0005) + rec(0x0042, struct.pack("<H", 1251))
        for (name, kind, _), pos in zip(sheets, offsets):
            b = name.encode(cp)
            out += rec(0x0085, struct.pack("<IBBB", pos, 0, kind, len(b)) + b)
        return out + eof

    size = len(globals_part([0] * len(sheets)))
    offsets = []
    for _, _, data in sheets:
        offsets.append(size)
        size += len(data)
    return globals_part(offsets) + b"".join(data for _, _, data in sheets)


def make_excel95(tmp):
    with open(os.path.join(tmp, "Book"), "wb") as f:
        f.write(excel95_book())
    out = os.path.join(tmp, "excel95.xls")
    subprocess.run(["gsf", "createole", out, "Book"], cwd=tmp, check=True, stdout=subprocess.DEVNULL)
    return out


def main():
    with tempfile.TemporaryDirectory() as tmp:
        convert_all(tmp)
        for name in FIXTURES:
            with open(os.path.join(tmp, name + ".xls"), "rb") as f:
                data = f.read()
            if name == "chart_sheet":
                data, at = make_chart_sheet(data)
                print(f"chart_sheet.xls: byte {at:#x} set to 2", file=sys.stderr)
            with open(os.path.join(HERE, name + ".xls"), "wb") as f:
                f.write(data)
        path = make_excel95(tmp)
        with open(path, "rb") as src, open(os.path.join(HERE, "excel95.xls"), "wb") as f:
            f.write(src.read())


if __name__ == "__main__":
    main()

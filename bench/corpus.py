#!/usr/bin/env python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""Writes the benchmark's corpora, the same bytes for the same seed and scale:

  mixed/    nested folders of every format the program reads, in four
            languages and five kinds of text encoding, with the search words
            planted in a known share of the files (some only at their end),
            near misses in others, and a few files the walk must pass over;
            mixed.json lists what each file must give.
  big/      one windows-1251 text of 60 MB (times the scale).
  small/    5,000 small UTF-8 texts (times the scale), one in ten a match.
  dialog/   20,000 small texts (times the scale), every one a match.

    python3 bench/corpus.py --out DIR [--scale S] [--seed N] [--parts mixed,big,small,dialog]
"""

import argparse
import hashlib
import itertools
import json
import math
import multiprocessing
import os
import random
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import writers  # noqa: E402

SEARCH_WORDS = "Заповедник"
# Planted forms: each holds the lowered search words.
PLANTED = ["Заповедник", "заповедник", "ЗАПОВЕДНИК", "заповедником", "ЗаПоВеДнИк"]
# Near misses: none holds them once lowered. The second has a Latin "a", the
# third a "ё" that lowering does not make "е".
DECOYS = ["заповедни", "зaповедник", "заповёдник", "запо ведник", "заповедн1к"]
ASCII_DECOYS = ["zapovednik", "Zapovednik reserve"]
# A match split over two units of a document is no match.
SPLIT_DECOY = ("запове", "дник")

POOLS = {
    "en": """the of and to in is that for it as was with be by on not he this are or his from at
        which but have an they you were her she there one all we their has been if more when will
        would who so no time people year way day man thing woman life child world school state
        family student group country problem hand part place case week company system program
        question work government number night point home water room mother area money story fact
        month lot right study book eye job word business issue side kind head house service friend
        father power hour game line end member law car city community name president team minute
        idea body information back parent face level office door health person art war history
        party result change morning reason research girl moment air teacher force education report
        market price value river forest garden paper letter north south bridge station winter
        summer autumn spring field meadow village harbour""".split(),
    "ru": """и в не на я быть он с что а по это она этот к но они мы как из у который то за свой
        весь год от так о для ты же все тот мочь вы человек такой его сказать только или ещё бы
        себя один уже до время если сам когда другой вот говорить наш мой знать стать при чтобы
        дело жизнь кто первый очень два день её новый рука даже во со раз где там под можно ну
        какой после их работа без самый потом надо хотеть ли слово идти большой должен место
        иметь город вопрос дом страна сторона лес река поле земля школа отчёт письмо книга
        решение история система проект документ таблица страница утро вечер работник область
        закон семья товарищ голова окно дорога машина деньги вода ночь север юг мост вокзал зима
        лето осень весна луг деревня гавань берёза""".split(),
    "zh": """我们 中国 发展 经济 社会 国家 工作 问题 人民 企业 市场 技术 管理 政府 文化 教育 历史
        生活 时间 研究 城市 科学 方面 地方 系统 环境 能力 计划 项目 信息 公司 产品 服务 建设 改革
        关系 结构 质量 标准 组织 部门 领导 学生 老师 学校 医院 农村 工业 农业 水平 重要 进行 提高
        加强 实现 主要 具有 已经 没有 可以 应该 需要 通过 根据 表示 认为 开始 报告 文件 会议 数据
        资料 分析 方法 结果 条件 原因 影响 作用 情况 过程 变化 目标 任务 要求 内容 规定 制度 政策
        法律 合同 资金 价格 银行 投资 贸易 出口 河流 森林 山区 天气 春天""".split(),
    "ja": """私 日本 会社 時間 仕事 問題 今日 学校 先生 学生 電話 新聞 天気 友達 家族 東京 大学 世界
        社会 経済 政府 地域 文化 技術 情報 研究 開発 計画 資料 会議 報告 結果 方法 理由 場合 必要
        重要 可能 関係 説明 確認 検討 対応 管理 利用 提供 作成 変更 予定 状況 内容 目的 部分 全体
        最近 今後 現在 以上 以下 について として による ため から まで など こと もの ところ とき
        する した します ました です でした ある いる なる できる 思う 言う 見る 行く 来る 書く
        読む 使う 作る 山 川 森 春 夏 秋 冬 朝 夜 駅 電車 道 店 本 手紙""".split(),
}
PARTICLES = "は が を に で の と も へ".split()
# A Zipf-like frequency for each pool: a few words are common, most are rare.
CUM_WEIGHTS = {lang: list(itertools.accumulate(1.0 / (i + 1) for i in range(len(words))))
               for lang, words in POOLS.items()}
# The mean length of a word in characters, by its frequency.
MEAN_WORD = {lang: sum(len(w) / (i + 1) for i, w in enumerate(words)) / CUM_WEIGHTS[lang][-1]
             for lang, words in POOLS.items()}
# Bytes per character in UTF-8, to aim at a size.
CHAR_BYTES = {"en": 1.0, "ru": 1.85, "zh": 3.0, "ja": 3.0}

# Encodings of the .txt, .csv and .html files: (name, language, weight).
# "ascii+X" is an English ASCII head followed by text in X.
TEXT_ENCODINGS = [
    ("utf-8", "en", 18), ("utf-8", "ru", 14), ("utf-8", "zh", 8), ("utf-8", "ja", 8),
    ("utf-8-sig", "ru", 3), ("ascii", "en", 6),
    ("cp1251", "ru", 14), ("gbk", "zh", 9), ("shift_jis", "ja", 9),
    ("ascii+cp1251", "ru", 5), ("ascii+gbk", "zh", 3), ("ascii+shift_jis", "ja", 3),
]
HTML_CHARSETS = {"utf-8": "utf-8", "utf-8-sig": "utf-8", "ascii": "us-ascii", "cp1251": "windows-1251",
                 "gbk": "gbk", "shift_jis": "shift_jis"}
DOC_LANGS = [("en", 35), ("ru", 35), ("zh", 15), ("ja", 15)]

# Files of each format at scale 1.
COUNTS = {"txt": 450, "csv": 200, "html": 160, "docx": 300, "xlsx": 100, "xls": 100, "pptx": 150,
          "pdf": 500, "doc": 8, "ppt": 8, "ignored": 30}
PLANTED_SHARE = 0.12
DECOY_SHARE = 0.10
AT_END_SHARE = 1 / 3  # of the planted files


def loguniform(rng, lo, hi):
    return math.exp(rng.uniform(math.log(lo), math.log(hi)))


def version():
    """Changes whenever this generator or its writers change, so that a
    cached corpus is never stale."""
    h = hashlib.sha1()
    for name in ("corpus.py", "writers.py"):
        with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), name), "rb") as f:
            h.update(f.read())
    return h.hexdigest()[:10]


# ---------------------------------------------------------------- text

def sentences(lang, rng, nbytes):
    """Sentences of the language, about `nbytes` in UTF-8 all together."""
    words = POOLS[lang]
    per_word = (MEAN_WORD[lang] + (1 if lang in ("en", "ru") else 0.5)) * CHAR_BYTES[lang]
    n = max(4, int(nbytes / per_word))
    chosen = rng.choices(words, cum_weights=CUM_WEIGHTS[lang], k=n)
    out = []
    i = 0
    while i < n:
        k = rng.randint(5, 16)
        part = chosen[i:i + k]
        i += k
        if lang in ("en", "ru"):
            s = " ".join(part)
            if len(part) > 6:
                s = s.replace(" ", ", ", 1)
            out.append(s[0].upper() + s[1:] + ".")
        elif lang == "zh":
            mid = len(part) // 2
            out.append("".join(part[:mid]) + "，" + "".join(part[mid:]) + "。")
        else:
            out.append("".join(w + rng.choice(PARTICLES) for w in part[:-1]) + part[-1] + "。")
    return out


def paragraphs(lang, rng, nbytes):
    """Paragraphs of 1 to 8 sentences."""
    s = sentences(lang, rng, nbytes)
    out = []
    i = 0
    sep = " " if lang in ("en", "ru") else ""
    while i < len(s):
        k = rng.randint(1, 8)
        out.append(sep.join(s[i:i + k]))
        i += k
    return out


def insert_words(rng, unit, words, at_end=False):
    """The unit with `words` standing in it, between words of its text."""
    if at_end:
        return unit + " " + words + "."
    spaces = [i for i, c in enumerate(unit) if c in " ，、。"]
    if not spaces:
        return words + " " + unit
    at = rng.choice(spaces) + 1
    return unit[:at] + words + " " + unit[at:]


def plant(rng, units, role, split_ok):
    """Puts the search words (role "match" or "match_end") or a near miss
    (role "decoy") into the list of units, in place."""
    if not units:
        units.append("")
    if role in ("match", "match_end"):
        form = rng.choice(PLANTED)
        if role == "match_end":
            units[-1] = insert_words(rng, units[-1], form, at_end=True)
        else:
            i = rng.randrange(len(units))
            units[i] = insert_words(rng, units[i], form)
        # Matches often sit among near misses.
        if rng.random() < 0.3:
            i = rng.randrange(len(units))
            units[i] = insert_words(rng, units[i], rng.choice(DECOYS))
    elif role == "decoy":
        for _ in range(rng.randint(1, 3)):
            if split_ok and len(units) > 1 and rng.random() < 0.3:
                i = rng.randrange(len(units) - 1)
                units[i] = units[i] + " " + SPLIT_DECOY[0]
                units[i + 1] = SPLIT_DECOY[1] + " " + units[i + 1]
            else:
                i = rng.randrange(len(units))
                units[i] = insert_words(rng, units[i], rng.choice(DECOYS))


def text_units(spec, rng):
    """The paragraphs of a .txt, .csv or .html file and their encodings:
    a list of (encoding, units) pieces, planted as the role says."""
    enc, lang, size, role = spec["encoding"], spec["lang"], spec["size"], spec["role"]
    if enc == "ascii":
        units = paragraphs("en", rng, size)
        if role == "decoy":
            i = rng.randrange(len(units))
            units[i] = insert_words(rng, units[i], rng.choice(ASCII_DECOYS))
        return [("ascii", units)]
    if enc.startswith("ascii+"):
        legacy = enc.split("+")[1]
        share = rng.uniform(0.5, 0.9)
        head = paragraphs("en", rng, size * share)
        tail = paragraphs(lang, rng, max(3000, size * (1 - share)) * utf8_growth(legacy, lang))
        plant(rng, tail, role, False)
        return [("ascii", head), (legacy, tail)]
    units = paragraphs(lang, rng, size * utf8_growth(enc, lang))
    plant(rng, units, role, False)
    return [(enc, units)]


def utf8_growth(enc, lang):
    """UTF-8 bytes per byte of the encoding, to aim at a size on disk: the
    legacy encodings take one byte for a Cyrillic letter and two for a
    Chinese or Japanese one."""
    if enc.startswith("utf-8"):
        return 1.0
    return 1.85 if lang == "ru" else 1.5


def encode_pieces(pieces, newline):
    out = bytearray()
    for enc, units in pieces:
        codec = "utf-8" if enc == "utf-8-sig" and out else enc
        out += (newline.join(units) + newline).encode(codec)
    return bytes(out)


def wrap(text, width):
    """Lines of at most `width` characters, cut at spaces where there are
    any, and never inside the search words."""
    target = SEARCH_WORDS.lower()
    lines = []
    while len(text) > width:
        cut = text.rfind(" ", width // 2, width)
        if cut < 0:
            cut = width
            start = max(0, cut - len(target) + 1)
            at = text[start:cut + len(target)].lower().find(target)
            if at >= 0 and start + at < cut:
                cut = start + at if start + at > 0 else start + at + len(target)
        lines.append(text[:cut])
        text = text[cut:].lstrip(" ")
    lines.append(text)
    return lines


def line_width(lang):
    return 100 if lang in ("en", "ru") else 50


def write_txt(path, spec, rng):
    pieces = text_units(spec, rng)
    newline = "\r\n" if rng.random() < 0.3 else "\n"
    # Paragraphs are wrapped as editors wrap them, with an empty line after each.
    wrapped = []
    for enc, units in pieces:
        lines = []
        for u in units:
            lines += wrap(u, line_width("en" if enc == "ascii" else spec["lang"])) + [""]
        wrapped.append((enc, lines))
    with open(path, "wb") as f:
        f.write(encode_pieces(wrapped, newline))


def csv_field(s, sep):
    if sep in s or '"' in s or "\n" in s:
        return '"' + s.replace('"', '""') + '"'
    return s


def write_csv(path, spec, rng):
    pieces = text_units(spec, rng)
    sep = rng.choice([",", ";", "\t"])
    out = []
    for enc, units in pieces:
        rows = []
        if not out:
            rows.append(sep.join(["id", "date", "amount", "name", "comment"]))
        for u in units:
            rows.append(sep.join([
                str(rng.randint(1, 10 ** 6)),
                f"2023-{rng.randint(1, 12):02d}-{rng.randint(1, 28):02d}",
                f"{rng.uniform(0, 10000):.2f}",
                csv_field(u[:rng.randint(8, 24)].strip(), sep),
                csv_field(u, sep),
            ]))
        out.append((enc, rows))
    with open(path, "wb") as f:
        f.write(encode_pieces(out, "\r\n"))


def write_html(path, spec, rng):
    pieces = text_units(spec, rng)
    charset = HTML_CHARSETS.get(pieces[-1][0], "utf-8")
    out = []
    for n, (enc, units) in enumerate(pieces):
        body = []
        if n == 0:
            title = units[0][:40] if units else "page"
            body.append(f'<!DOCTYPE html>\n<html>\n<head>\n<meta charset="{charset}">\n'
                        f'<title>{writers.xml_escape(title)}</title>\n</head>\n<body>\n'
                        f'<h1>{writers.xml_escape(title)}</h1>')
        for u in units:
            if rng.random() < 0.05:
                cells = "".join(f"<td>{rng.randint(0, 999)}</td>" for _ in range(4))
                body.append(f"<table><tr>{cells}</tr></table>")
            body.append(f"<p>{writers.xml_escape(u)}</p>")
        if n == len(pieces) - 1:
            body.append("</body>\n</html>")
        out.append((enc, body))
    with open(path, "wb") as f:
        f.write(encode_pieces(out, "\n"))


# ---------------------------------------------------------------- OOXML

RELS_NS = "http://schemas.openxmlformats.org/package/2006/relationships"
REL_BASE = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'


def rels(items):
    body = "".join(f'<Relationship Id="{i}" Type="{REL_BASE}/{t}" Target="{target}"/>' for i, t, target in items)
    return (DECL + f'<Relationships xmlns="{RELS_NS}">{body}</Relationships>').encode()


def content_types(overrides):
    body = "".join(f'<Override PartName="/{p}" ContentType="{t}"/>' for p, t in overrides)
    return (DECL + '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
            '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            '<Default Extension="xml" ContentType="application/xml"/>'
            '<Default Extension="png" ContentType="image/png"/>' + body + "</Types>").encode()


def core_props(rng, lang):
    title = writers.xml_escape(" ".join(rng.choices(POOLS[lang], k=3)))
    return (DECL + '<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/'
            'core-properties" xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>' + title +
            "</dc:title><dc:creator>Lexavo bench</dc:creator></cp:coreProperties>").encode()


def media(rng, lo, hi):
    """Picture bytes that do not compress, as real photos do not."""
    return b"\x89PNG\r\n\x1a\n" + rng.randbytes(int(loguniform(rng, lo, hi)))


W_NS = ('xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" '
        'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"')


def word_runs(rng, text, split_planted):
    """A paragraph's runs; office programs split text into runs at format
    changes and spelling marks, sometimes inside a word."""
    pieces = []
    if split_planted:
        for form in PLANTED:
            at = text.find(form)
            if at >= 0:
                cut = at + rng.randint(1, len(form) - 1)
                pieces = [text[:cut], text[cut:]]
                break
    if not pieces:
        pieces = [text]
        if len(text) > 40 and rng.random() < 0.5:
            cut = text.find(" ", rng.randint(10, len(text) - 10))
            if cut > 0:
                pieces = [text[:cut], text[cut:]]
    out = []
    for p in pieces:
        props = "<w:rPr><w:b/></w:rPr>" if rng.random() < 0.2 else '<w:rPr><w:lang w:val="ru-RU"/></w:rPr>'
        out.append(f'<w:r>{props}<w:t xml:space="preserve">{writers.xml_escape(p)}</w:t></w:r>')
    return "".join(out)


def write_docx(path, spec, rng):
    lang = spec["lang"]
    units = paragraphs(lang, rng, loguniform(rng, 3000, 300000))
    plant(rng, units, spec["role"], True)
    body = []
    for u in units:
        if rng.random() < 0.03:
            rows = "".join("<w:tr>" + "".join(
                f'<w:tc><w:p><w:r><w:t>{writers.xml_escape(" ".join(rng.choices(POOLS[lang], k=2)))}'
                f"</w:t></w:r></w:p></w:tc>" for _ in range(3)) + "</w:tr>" for _ in range(rng.randint(2, 6)))
            body.append(f"<w:tbl><w:tblPr/>{rows}</w:tbl>")
        style = '<w:pPr><w:pStyle w:val="Heading1"/></w:pPr>' if rng.random() < 0.05 else ""
        body.append(f"<w:p>{style}{word_runs(rng, u, rng.random() < 0.5)}</w:p>")
    document = (DECL + f"<w:document {W_NS}><w:body>" + "".join(body) +
                '<w:sectPr><w:pgSz w:w="11906" w:h="16838"/></w:sectPr></w:body></w:document>').encode()
    doc_rels = [("rId1", "styles", "styles.xml")]
    entries = []
    if rng.random() < 0.5:
        for k in range(rng.randint(1, 2)):
            doc_rels.append((f"rId{k + 2}", "image", f"media/image{k + 1}.png"))
            entries.append((f"word/media/image{k + 1}.png", media(rng, 20000, 800000), False))
    styles = (DECL + f"<w:styles {W_NS}><w:style w:type=\"paragraph\" w:styleId=\"Heading1\">"
              "<w:name w:val=\"heading 1\"/><w:rPr><w:b/><w:sz w:val=\"32\"/></w:rPr></w:style></w:styles>").encode()
    main = "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"
    writers.write_zip(path, [
        ("[Content_Types].xml", content_types([("word/document.xml", main)]), True),
        ("_rels/.rels", rels([("rId1", "officeDocument", "word/document.xml")]), True),
        ("docProps/core.xml", core_props(rng, lang), True),
        ("word/document.xml", document, True),
        ("word/_rels/document.xml.rels", rels(doc_rels), True),
        ("word/styles.xml", styles, True),
    ] + entries)


P_NS = ('xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
        'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" '
        'xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"')


def shape(sid, paragraphs_, title=False):
    ph = '<p:nvPr><p:ph type="title"/></p:nvPr>' if title else "<p:nvPr/>"
    paras = "".join(f'<a:p><a:r><a:rPr lang="ru-RU" dirty="0"/><a:t>{writers.xml_escape(t)}</a:t></a:r></a:p>'
                    for t in paragraphs_)
    return (f'<p:sp><p:nvSpPr><p:cNvPr id="{sid}" name="Shape {sid}"/><p:cNvSpPr/>{ph}</p:nvSpPr>'
            f'<p:spPr><a:xfrm><a:off x="457200" y="{sid * 600000}"/><a:ext cx="8229600" cy="1143000"/></a:xfrm>'
            f"</p:spPr><p:txBody><a:bodyPr/><a:lstStyle/>{paras}</p:txBody></p:sp>")


def write_pptx(path, spec, rng):
    lang = spec["lang"]
    n_slides = int(loguniform(rng, 3, 40))
    # One unit per shape: a title and one or two bodies a slide.
    plan = [rng.randint(1, 2) for _ in range(n_slides)]
    units = [" ".join(paragraphs(lang, rng, rng.randint(40, 120))[:1]) for _ in range(n_slides)]
    bodies = paragraphs(lang, rng, sum(plan) * rng.randint(200, 800))
    while len(bodies) < sum(plan):
        bodies.append(" ".join(rng.choices(POOLS[lang], k=5)))
    shapes_text = []
    k = 0
    for s in range(n_slides):
        shapes_text.append(units[s])
        for _ in range(plan[s]):
            shapes_text.append(bodies[k])
            k += 1
    plant(rng, shapes_text, spec["role"], True)
    slides = []
    k = 0
    pictures = []
    if rng.random() < 0.7:
        pictures = [media(rng, 60000, 1500000) for _ in range(rng.randint(1, 2))]
    for s in range(n_slides):
        shapes = [shape(2, [shapes_text[k]], title=True)]
        k += 1
        for j in range(plan[s]):
            shapes.append(shape(3 + j, [shapes_text[k]]))
            k += 1
        slides.append((DECL + f"<p:sld {P_NS}><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/>"
                       "<p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>" + "".join(shapes) +
                       "</p:spTree></p:cSld></p:sld>").encode())
    ids = "".join(f'<p:sldId id="{256 + i}" r:id="rId{i + 2}"/>' for i in range(n_slides))
    pres_rels = [("rId1", "slideMaster", "slideMasters/slideMaster1.xml")] + \
        [(f"rId{i + 2}", "slide", f"slides/slide{i + 1}.xml") for i in range(n_slides)]
    entries = [
        ("[Content_Types].xml", content_types(
            [("ppt/presentation.xml", "application/vnd.openxmlformats-officedocument.presentationml."
              "presentation.main+xml")]), True),
        ("_rels/.rels", rels([("rId1", "officeDocument", "ppt/presentation.xml")]), True),
        ("docProps/core.xml", core_props(rng, lang), True),
        ("ppt/presentation.xml", (DECL + f"<p:presentation {P_NS}><p:sldIdLst>{ids}</p:sldIdLst>"
                                  '<p:sldSz cx="9144000" cy="6858000"/></p:presentation>').encode(), True),
        ("ppt/_rels/presentation.xml.rels", rels(pres_rels), True),
    ]
    for i, data in enumerate(slides):
        entries.append((f"ppt/slides/slide{i + 1}.xml", data, True))
        if pictures and i < len(pictures):
            entries.append((f"ppt/slides/_rels/slide{i + 1}.xml.rels",
                            rels([("rId1", "image", f"../media/image{i + 1}.png")]), True))
    for i, data in enumerate(pictures):
        entries.append((f"ppt/media/image{i + 1}.png", data, False))
    writers.write_zip(path, entries)


# ---------------------------------------------------------------- workbooks

def sheet_rows(rng, lang, n_rows, n_cols):
    """Rows of a ledger: a running number, a date serial, amounts and texts."""
    words = POOLS[lang]
    sep = " " if lang in ("en", "ru") else ""
    rows = []
    for r in range(n_rows):
        row = [r + 1, 44927 + rng.randint(0, 700), round(rng.uniform(0, 100000), 2)]
        for _ in range(n_cols - 3):
            if rng.random() < 0.15:
                row.append(None)
            elif rng.random() < 0.6:
                row.append(sep.join(rng.choices(words, cum_weights=CUM_WEIGHTS[lang], k=rng.randint(1, 6))))
            else:
                row.append(rng.randint(0, 10 ** 6))
        rows.append(row)
    return rows


def workbook_plan(spec, rng, max_rows):
    lang = spec["lang"]
    names = {"en": ["Summary", "Data", "2023", "Archive"], "ru": ["Итоги", "Данные", "Лист2", "Архив"],
             "zh": ["汇总", "数据", "表二", "档案"], "ja": ["集計", "データ", "シート2", "保存"]}[lang]
    n_sheets = rng.choice([1, 1, 2, 3])
    total_rows = int(loguniform(rng, 30, max_rows))
    sheets = [(names[i], sheet_rows(rng, lang, max(1, total_rows // n_sheets), rng.randint(4, 10)))
              for i in range(n_sheets)]
    # The text cells, in reading order, are the units to plant in.
    cells = [(s, r, c) for s, (_, rows) in enumerate(sheets) for r, row in enumerate(rows)
             for c, v in enumerate(row) if isinstance(v, str)]
    if not cells:
        sheets[-1][1][-1].append("")
        cells = [(len(sheets) - 1, len(sheets[-1][1]) - 1, len(sheets[-1][1][-1]) - 1)]
    if spec["role"] == "match_end":
        # The very last cell of the last sheet.
        last_rows = sheets[-1][1]
        last_rows.append([None] * (len(last_rows[-1]) - 1) + [""])
        cells.append((len(sheets) - 1, len(last_rows) - 1, len(last_rows[-1]) - 1))
    units = [sheets[s][1][r][c] for s, r, c in cells]
    plant(rng, units, spec["role"], True)
    for (s, r, c), u in zip(cells, units):
        sheets[s][1][r][c] = u.strip()
    return sheets


def write_xlsx(path, spec, rng):
    sheets = workbook_plan(spec, rng, 4000)
    main_ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
    strings, index = [], {}
    parts = []
    for _, rows in sheets:
        out = [DECL + f'<worksheet xmlns="{main_ns}" xmlns:r="{REL_BASE}"><sheetViews><sheetView workbookViewId="0"/>'
               '</sheetViews><sheetFormatPr defaultRowHeight="15"/><sheetData>']
        for r, row in enumerate(rows, 1):
            cells = []
            for c, v in enumerate(row):
                ref = f"{writers.col_name(c)}{r}"
                if v is None:
                    continue
                if isinstance(v, str):
                    if v not in index:
                        index[v] = len(strings)
                        strings.append(v)
                    cells.append(f'<c r="{ref}" t="s"><v>{index[v]}</v></c>')
                elif c == 1:
                    cells.append(f'<c r="{ref}" s="1"><v>{v}</v></c>')
                elif c == 2 and r > 1 and rng.random() < 0.2:
                    cells.append(f'<c r="{ref}"><f>C{r - 1}*1.1</f><v>{v}</v></c>')
                else:
                    cells.append(f'<c r="{ref}"><v>{v}</v></c>')
            out.append(f'<row r="{r}">' + "".join(cells) + "</row>")
        out.append("</sheetData></worksheet>")
        parts.append("".join(out).encode())
    sst = (DECL + f'<sst xmlns="{main_ns}" count="{len(strings)}" uniqueCount="{len(strings)}">' +
           "".join(f'<si><t xml:space="preserve">{writers.xml_escape(s)}</t></si>' for s in strings) +
           "</sst>").encode()
    styles = (DECL + f'<styleSheet xmlns="{main_ns}"><cellStyleXfs count="1"><xf numFmtId="0"/></cellStyleXfs>'
              '<cellXfs count="2"><xf numFmtId="0" xfId="0"/><xf numFmtId="14" xfId="0" applyNumberFormat="1"/>'
              "</cellXfs></styleSheet>").encode()
    sheet_list = "".join(f'<sheet name="{writers.xml_escape(n)}" sheetId="{i + 1}" r:id="rId{i + 1}"/>'
                         for i, (n, _) in enumerate(sheets))
    book_rels = [(f"rId{i + 1}", "worksheet", f"worksheets/sheet{i + 1}.xml") for i in range(len(sheets))]
    book_rels += [("rIdS", "sharedStrings", "sharedStrings.xml"), ("rIdT", "styles", "styles.xml")]
    entries = [
        ("[Content_Types].xml", content_types(
            [("xl/workbook.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml")]),
         True),
        ("_rels/.rels", rels([("rId1", "officeDocument", "xl/workbook.xml")]), True),
        ("docProps/core.xml", core_props(rng, spec["lang"]), True),
        ("xl/workbook.xml", (DECL + f'<workbook xmlns="{main_ns}" xmlns:r="{REL_BASE}"><sheets>{sheet_list}'
                             "</sheets></workbook>").encode(), True),
        ("xl/_rels/workbook.xml.rels", rels(book_rels), True),
        ("xl/styles.xml", styles, True),
        ("xl/sharedStrings.xml", sst, True),
    ] + [(f"xl/worksheets/sheet{i + 1}.xml", p, True) for i, p in enumerate(parts)]
    writers.write_zip(path, entries)


def write_xls(path, spec, rng):
    writers.write_xls(path, workbook_plan(spec, rng, 5000))


# ---------------------------------------------------------------- PDF and the rest

def write_pdf(path, spec, rng):
    lang = spec["lang"]
    width = 90 if lang in ("en", "ru") else 40
    n_pages = int(loguniform(rng, 1, 60))
    # One page is one unit, wrapped into lines afterwards.
    units = [" ".join(paragraphs(lang, rng, rng.randint(2500, 4500) * CHAR_BYTES[lang] / 1.2))
             for _ in range(n_pages)]
    plant(rng, units, spec["role"], True)
    pages = [wrap(u, width) for u in units]
    image = None
    if rng.random() < 0.5:
        n = int(loguniform(rng, 50000, 1500000)) // 3
        w = 400
        h = max(1, n // w)
        image = (w, h, rng.randbytes(w * h * 3))
    writers.write_pdf(path, pages, image)


def write_legacy(path, spec, rng):
    name = "WordDocument" if spec["format"] == "doc" else "PowerPoint Document"
    writers.write_legacy(path, name, rng.randbytes(int(loguniform(rng, 20000, 200000))))


def write_ignored(path, spec, rng):
    # Holds the search words: the walk must pass over it all the same.
    if path.endswith((".md", ".TXT", ".log")):
        with open(path, "w", encoding="utf-8") as f:
            f.write("\n".join(paragraphs("ru", rng, 2000)) + "\n" + SEARCH_WORDS + "\n")
    else:
        with open(path, "wb") as f:
            f.write(rng.randbytes(int(loguniform(rng, 1000, 100000))) + SEARCH_WORDS.encode())


WRITERS = {"txt": write_txt, "csv": write_csv, "html": write_html, "docx": write_docx, "xlsx": write_xlsx,
           "xls": write_xls, "pptx": write_pptx, "pdf": write_pdf, "doc": write_legacy, "ppt": write_legacy,
           "ignored": write_ignored}


def make_file(job):
    root, seed, spec = job
    rng = random.Random(f"{seed}/{spec['path']}")
    path = os.path.join(root, spec["path"])
    WRITERS[spec["format"]](path, spec, rng)
    return os.path.getsize(path)


# ---------------------------------------------------------------- the plans

def folder_tree(rng, count):
    names = ["Отчёты", "Документы", "archive", "2023", "2024", "проекты", "資料", "数据", "clients",
             "Входящие", "drafts", "finance", "Протоколы", "会议", "scans", "old", "Q3 review",
             "маркетинг", "営業", "misc"]
    folders = [""]
    for i in range(count):
        parent = rng.choice(folders[: max(1, len(folders) // 2 + 1)])
        if parent.count("/") >= 4:
            parent = ""
        folders.append(os.path.join(parent, f"{rng.choice(names)} {i:03d}"))
    return folders


def weighted(rng, table):
    return rng.choices(table, weights=[t[-1] for t in table])[0]


def mixed_plan(scale, seed):
    rng = random.Random(f"{seed}/plan")
    counts = {fmt: max(1, round(n * scale)) for fmt, n in COUNTS.items()}
    folders = folder_tree(rng, max(3, sum(counts.values()) // 12))
    specs = []
    stems = {"en": "report", "ru": "отчёт", "zh": "报告", "ja": "報告書"}
    # The first planted texts take every encoding once, the legacy ones first.
    pinned = [e for e in TEXT_ENCODINGS if e[0].startswith("utf-8")]
    rng.shuffle(pinned)
    legacy = [e for e in TEXT_ENCODINGS if not e[0].startswith(("utf-8", "ascii")) or "+" in e[0]]
    rng.shuffle(legacy)
    pinned += legacy
    for fmt, n in counts.items():
        # A known share of each format, at least one of each kind.
        planted = max(1 if n < 5 else 2, round(n * PLANTED_SHARE))
        decoys = max(1, round(n * DECOY_SHARE)) if n > 1 else 0
        at_end = max(1, round(planted * AT_END_SHARE)) if planted > 1 else 0
        roles = (["match_end"] * at_end + ["match"] * (planted - at_end) + ["decoy"] * decoys +
                 ["none"] * max(0, n - planted - decoys))
        rng.shuffle(roles)
        for i, role in enumerate(roles):
            spec = {"format": fmt, "role": role}
            if fmt in ("txt", "csv", "html"):
                if role.startswith("match") and pinned:
                    enc, lang, _ = pinned.pop()
                else:
                    enc, lang, _ = weighted(rng, TEXT_ENCODINGS)
                    while enc == "ascii" and role.startswith("match"):
                        enc, lang, _ = weighted(rng, TEXT_ENCODINGS)
                spec.update(encoding=enc, lang=lang)
                lo = 4000 if enc not in ("utf-8", "utf-8-sig", "ascii") else 1500
                spec["size"] = int(loguniform(rng, 3e6, 8e6) if rng.random() < 0.015 else
                                   loguniform(rng, lo, 500000))
            elif fmt in ("doc", "ppt"):
                spec["role"] = "error"
            elif fmt == "ignored":
                spec["role"] = "ignored"
            else:
                spec["lang"] = weighted(rng, DOC_LANGS)[0]
            if fmt == "ignored":
                name = f"{rng.choice(['notes', 'image', 'README', 'backup', 'log'])}_{i}" + \
                    rng.choice([".md", ".png", ".TXT", ".json", ".log", ".docx.bak", ".pdf~"])
            else:
                lang = spec.get("lang", "en")
                name = f"{stems[lang]} {i:04d}.{fmt}" if rng.random() < 0.5 else f"{fmt}_{i:04d}.{fmt}"
            spec["path"] = os.path.join(rng.choice(folders), name)
            specs.append(spec)
    return specs, folders


EXPECT = {"match": "match", "match_end": "match", "decoy": "none", "none": "none", "error": "error",
          "ignored": "not searched"}


def estimated_cost(spec):
    return spec.get("size", 0) + {"pdf": 200000, "docx": 150000, "pptx": 300000, "xlsx": 300000,
                                  "xls": 300000}.get(spec["format"], 0)


def make_mixed(out, scale, seed, pool):
    root = os.path.join(out, "mixed")
    specs, folders = mixed_plan(scale, seed)
    for d in folders:
        os.makedirs(os.path.join(root, d), exist_ok=True)
    jobs = sorted(specs, key=estimated_cost, reverse=True)
    sizes = dict(zip([s["path"] for s in jobs], pool.map(make_file, [(root, seed, s) for s in jobs], chunksize=2)))
    files = []
    for s in specs:
        entry = {"path": s["path"], "format": s["format"], "role": s["role"], "expect": EXPECT[s["role"]],
                 "bytes": sizes[s["path"]]}
        if "encoding" in s:
            entry["encoding"] = s["encoding"]
        if "lang" in s:
            entry["lang"] = s["lang"]
        files.append(entry)
    manifest = {"search_words": SEARCH_WORDS, "scale": scale, "seed": seed, "root": "mixed", "files": files}
    with open(os.path.join(out, "mixed.json"), "w", encoding="utf-8") as f:
        json.dump(manifest, f, ensure_ascii=False, indent=1)
    return manifest


def big_chunk(job):
    seed, i, nbytes = job
    rng = random.Random(f"{seed}/big/{i}")
    units = paragraphs("ru", rng, nbytes * 1.85)
    return ("\r\n".join(units) + "\r\n").encode("cp1251")


def make_big(out, scale, seed, pool):
    """One windows-1251 text; the search words stand in three lines, the last
    at its very end."""
    root = os.path.join(out, "big")
    os.makedirs(root, exist_ok=True)
    total = int(60e6 * scale)
    n = max(1, min(64, total // 1000000))
    chunks = pool.map(big_chunk, [(seed, i, total // n) for i in range(n)])
    rng = random.Random(f"{seed}/big")
    with open(os.path.join(root, "big.txt"), "wb") as f:
        for i, c in enumerate(chunks):
            f.write(c)
            if i == n // 3 or i == 2 * n // 3:
                f.write(f"Здесь {rng.choice(PLANTED)} и {rng.choice(DECOYS)}.\r\n".encode("cp1251"))
        f.write(f"В конце: {rng.choice(PLANTED)}\r\n".encode("cp1251"))
    return {"path": "big/big.txt", "matching_lines": 3}


def make_small(out, name, count, every):
    """`count` small UTF-8 texts in one folder, one in `every` holding the
    search words."""
    root = os.path.join(out, name)
    os.makedirs(root, exist_ok=True)
    for i in range(count):
        with open(os.path.join(root, f"file_{i:05d}.txt"), "w", encoding="utf-8") as f:
            f.write(f"Line one of file {i}.\nSome ordinary words fill the second line.\n")
            if i % every == 0:
                f.write(f"Here is the {SEARCH_WORDS} of this file.\n")
    return {"path": name, "files": count, "matches": (count + every - 1) // every}


PARTS = ("mixed", "big", "small", "dialog")


def make(out, scale, seed, parts=PARTS):
    """Writes the parts into `out` (emptied first) and returns the index
    that it also leaves in out/corpus.json, written last."""
    if os.path.exists(out):
        shutil.rmtree(out)
    os.makedirs(out)
    index = {"version": version(), "scale": scale, "seed": seed, "search_words": SEARCH_WORDS}
    with multiprocessing.Pool(os.cpu_count() or 4) as pool:
        if "mixed" in parts:
            make_mixed(out, scale, seed, pool)
            index["mixed"] = {"path": "mixed", "manifest": "mixed.json"}
        if "big" in parts:
            index["big"] = make_big(out, scale, seed, pool)
    if "small" in parts:
        index["small"] = make_small(out, "small", max(10, round(5000 * scale)), 10)
    if "dialog" in parts:
        index["dialog"] = make_small(out, "dialog", max(10, round(20000 * scale)), 1)
    with open(os.path.join(out, "corpus.json"), "w", encoding="utf-8") as f:
        json.dump(index, f, ensure_ascii=False, indent=1)
    return index


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--out", required=True)
    ap.add_argument("--scale", type=float, default=1.0)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--parts", default=",".join(PARTS))
    args = ap.parse_args()
    parts = [p for p in args.parts.split(",") if p]
    for p in parts:
        if p not in PARTS:
            ap.error(f"unknown part {p}")
    make(args.out, args.scale, args.seed, parts)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""Runs the program's benchmark side by side with the tools that bound it,
on the corpora of corpus.py, and ends with one line per performance target.

    python3 bench/bench.py --bin BUILD/bench [--scale S] [--seed N] [--runs K]
                           [--budget SECONDS] [--today SECONDS] [--corpus DIR]
    python3 bench/bench.py --bin BUILD/bench --smoke

Every figure is the median of K runs (default 5) with a warm page cache; a
measurement stops early once its runs have taken --budget seconds (default
40), so slow ones get fewer runs; the count is printed. --smoke makes a tiny
corpus in a temporary folder and only checks lexavo-bench's matches against
its manifest. The exit status is 1 when a check of the matches fails,
whether or not the targets are met."""

import argparse
import json
import os
import re
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import corpus  # noqa: E402

TEXT_FORMATS = ("txt", "csv", "html")
OOXML_FORMATS = ("docx", "xlsx", "pptx")
LEGACY_ENCODINGS = ("cp1251", "gbk", "shift_jis", "ascii+cp1251", "ascii+gbk", "ascii+shift_jis")
# lexavo-bench's wall time on the default corpus (scale 1, seed 1) before
# the work on its speed, on the 15-core machine the targets were set on. It
# is bound by the largest windows-1251 text (7.6 MB), which alone takes 4.3 s.
TODAY = {(1.0, 1): 4.28}
CHILD_ENV = dict(os.environ, LC_ALL="C.UTF-8", QT_QPA_PLATFORM="offscreen")
# The inflate floor without a process start per file: zlib, as libzip uses
# it, over every part of the packages listed (NUL-separated) in argv[1].
INFLATE = """
import sys, zipfile
for path in open(sys.argv[1], "rb").read().split(b"\\0"):
    with zipfile.ZipFile(path.decode()) as z:
        for info in z.infolist():
            z.read(info)
"""


class Run:
    def __init__(self, wall, usage, status, out, err):
        self.wall, self.status, self.out, self.err = wall, status, out, err
        # The process and the children it waited for.
        self.cpu = usage.ru_utime + usage.ru_stime
        self.rss_mb = usage.ru_maxrss / 1024


def run(argv, stdout_path=None):
    """Runs a command to its end: its wall time, CPU time, peak resident
    memory and status, what it wrote on standard error, and on standard
    output when stdout_path is given (else that is dropped)."""
    err_path = (stdout_path or os.path.join(tempfile.gettempdir(), f"lexavo-bench-{os.getpid()}")) + ".err"
    out = open(stdout_path, "wb") if stdout_path else subprocess.DEVNULL
    err = open(err_path, "wb")
    try:
        t0 = time.perf_counter()
        p = subprocess.Popen(argv, stdout=out, stderr=err, env=CHILD_ENV)
        # wait4 gives this child's own usage, where getrusage would merge all.
        _, status, usage = os.wait4(p.pid, 0)
        wall = time.perf_counter() - t0
        p.returncode = os.waitstatus_to_exitcode(status)
    finally:
        err.close()
        if stdout_path:
            out.close()

    def slurp(path):
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()

    text = slurp(stdout_path) if stdout_path else ""
    errors = slurp(err_path)
    os.remove(err_path)
    return Run(wall, usage, p.returncode, text, errors)


class Measure:
    """The median of repeated runs of one command."""

    def __init__(self, label, runs):
        self.label, self.runs = label, runs
        self.value = statistics.median(r.value for r in runs)
        self.cpu = statistics.median(r.cpu for r in runs)
        self.rss_mb = max(r.rss_mb for r in runs)


def measure(label, argv, opts, scratch, value=None, ok=lambda r: r.status == 0):
    """`value(run)` gives the figure of one run from what it wrote on
    standard output; without it the figure is the wall time and the output
    is dropped."""
    runs = []
    spent = 0.0
    while len(runs) < opts.runs and (not runs or spent < opts.budget):
        r = run(argv, os.path.join(scratch, "out") if value else None)
        if not ok(r):
            raise SystemExit(f"bench: {label}: {' '.join(argv[:3])} ... failed with status {r.status}\n"
                             f"{r.err[-2000:]}")
        r.value = value(r) if value else r.wall
        spent += r.wall
        runs.append(r)
    m = Measure(label, runs)
    print(f"  {label:<52} {m.value:9.3f} {len(runs):5d} {m.cpu:9.2f} {m.rss_mb:9.0f}", flush=True)
    return m


def list_file(scratch, name, paths):
    path = os.path.join(scratch, name)
    with open(path, "wb") as f:
        f.write(b"\0".join(p.encode() for p in paths))
    return path


# ---------------------------------------------------------------- checks

def bench_results(text, root):
    """lexavo-bench --json lines by path relative to `root`."""
    out = {}
    for line in text.splitlines():
        if line.strip():
            r = json.loads(line)
            out[os.path.relpath(r["path"], root)] = r
    return out


def check_matches(manifest, root, results, formats=None):
    """Compares lexavo-bench's outcome of every file with what the manifest
    says it must give. Returns (summary, failures)."""
    failures = []
    planted = found = false_matches = errors = 0
    legacy_planted = legacy_found = 0
    known = set()
    for f in manifest["files"]:
        if formats and f["format"] not in formats and f["expect"] != "not searched":
            continue
        known.add(f["path"])
        r = results.get(f["path"])
        if f["expect"] == "not searched":
            if r:
                failures.append(f"searched, though the walk must pass over it: {f['path']}")
            continue
        if r is None:
            failures.append(f"not searched: {f['path']}")
            continue
        got = "error" if r["error"] else "match" if r["result"] else "none"
        if got == "match" and r["result"] != r["path"]:
            got = "wrong result line"
        legacy = f.get("encoding") in LEGACY_ENCODINGS
        if f["expect"] == "match":
            planted += 1
            legacy_planted += legacy
            if got == "match":
                found += 1
                legacy_found += legacy
        if got == "match" and f["expect"] != "match":
            false_matches += 1
        if got == "error":
            errors += 1
        if got != f["expect"]:
            what = f" ({r['result']})" if got == "error" else ""
            failures.append(f"{f['expect']} expected, {got} given{what}: {f['path']} "
                            f"[{f['format']} {f.get('encoding', '')} {f['role']}]")
    for path in results:
        if path not in known:
            failures.append(f"searched a file the corpus does not hold: {path}")
    summary = {"planted": planted, "found": found, "false": false_matches, "errors": errors,
               "legacy_planted": legacy_planted, "legacy_found": legacy_found}
    return summary, failures


def report_failures(what, failures):
    if failures:
        print(f"CHECK FAILED: {what}: {len(failures)} files")
        for line in failures[:40]:
            print("    " + line)
        if len(failures) > 40:
            print(f"    ... and {len(failures) - 40} more")


# ---------------------------------------------------------------- corpus

def corpus_folder(opts):
    if opts.corpus:
        return opts.corpus
    cache = os.path.join(os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"), "lexavo-bench")
    return os.path.join(cache, f"corpus-{corpus.version()}-s{opts.scale:g}-n{opts.seed}")


def ready_corpus(opts, parts=corpus.PARTS):
    """The corpus index, the corpus being made first unless the folder
    already holds this generator's output for the same scale and seed."""
    folder = corpus_folder(opts)
    index_path = os.path.join(folder, "corpus.json")
    if os.path.exists(index_path):
        with open(index_path, encoding="utf-8") as f:
            index = json.load(f)
        if (index.get("version") == corpus.version() and index.get("scale") == opts.scale and
                index.get("seed") == opts.seed and all(p in index for p in parts)):
            return folder, index
    print(f"bench: writing the corpus (scale {opts.scale:g}, seed {opts.seed}) to {folder}", flush=True)
    t0 = time.perf_counter()
    if not opts.corpus:
        # Corpora of an older generator are never used again.
        parent = os.path.dirname(folder)
        if os.path.isdir(parent):
            for name in os.listdir(parent):
                if name.startswith("corpus-") and not name.startswith(f"corpus-{corpus.version()}-"):
                    shutil.rmtree(os.path.join(parent, name), ignore_errors=True)
    # In a process of its own, so that this one stays small: a child counts
    # its parent's memory in its peak until it starts its own program.
    subprocess.run([sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus.py"),
                    "--out", folder, "--scale", repr(opts.scale), "--seed", str(opts.seed),
                    "--parts", ",".join(parts)], check=True)
    print(f"bench: corpus written in {time.perf_counter() - t0:.1f} s", flush=True)
    with open(index_path, encoding="utf-8") as f:
        return folder, json.load(f)


def load_manifest(folder, index):
    with open(os.path.join(folder, index["mixed"]["manifest"]), encoding="utf-8") as f:
        return json.load(f)


# ---------------------------------------------------------------- the runs

def smoke(opts):
    """A tiny corpus and one run of lexavo-bench: every planted file found,
    no near miss, every file searched that must be."""
    bench = os.path.join(opts.bin, "lexavo-bench")
    with tempfile.TemporaryDirectory(prefix="lexavo-bench-smoke-") as tmp:
        opts.corpus = os.path.join(tmp, "corpus")
        folder, index = ready_corpus(opts, ("mixed",))
        manifest = load_manifest(folder, index)
        root = os.path.join(folder, manifest["root"])
        r = run([bench, "--json", manifest["search_words"], root], os.path.join(tmp, "out"))
        if r.status != 0:
            print(f"lexavo-bench failed with status {r.status}\n{r.err[-4000:]}")
            return 1
        summary, failures = check_matches(manifest, root, bench_results(r.out, root))
        report_failures("lexavo-bench on the mixed corpus", failures)
        print(f"smoke: {len(manifest['files'])} files, {summary['found']} of {summary['planted']} planted files "
              f"found ({summary['legacy_found']} of {summary['legacy_planted']} legacy-encoded), "
              f"{summary['false']} false matches")
        return 1 if failures or summary["planted"] == 0 else 0


def ratio(a, b):
    return a / b if b > 0 else float("inf")


def verdict(ok):
    return "MET" if ok else "MISSED"


def full(opts):
    bench = os.path.join(opts.bin, "lexavo-bench")
    gui = os.path.join(opts.bin, "lexavo-gui-bench")
    for tool in ("rg", "pdftotext", "unzip", "iconv", "xargs"):
        if not shutil.which(tool):
            raise SystemExit(f"bench: {tool} is missing; run bash scripts/setup.sh")
    have_gui = os.path.exists(gui)
    folder, index = ready_corpus(opts)
    manifest = load_manifest(folder, index)
    words = manifest["search_words"]
    root = os.path.join(folder, manifest["root"])
    searched = [f for f in manifest["files"] if f["expect"] != "not searched"]

    def paths(formats):
        return [os.path.join(root, f["path"]) for f in searched if f["format"] in formats]

    all_files = [os.path.join(root, f["path"]) for f in searched]
    text_files = paths(TEXT_FORMATS)
    pdf_files = paths(("pdf",))
    ooxml_files = paths(OOXML_FORMATS)
    xlsx_files = paths(("xlsx",))
    nproc = str(os.cpu_count() or 4)
    failed = []

    scratch = tempfile.mkdtemp(prefix="lexavo-bench-")
    try:
        lists = {name: list_file(scratch, name, p) for name, p in
                 (("all", all_files), ("pdf", pdf_files), ("ooxml", ooxml_files), ("xlsx", xlsx_files))}
        total_mb = sum(f["bytes"] for f in searched) / 1e6
        print(f"lexavo benchmark: {len(searched)} files, {total_mb:.0f} MB (scale {opts.scale:g}, seed {opts.seed}) "
              f"in {folder}; {nproc} processors; {opts.runs} runs, budget {opts.budget:g} s a measurement")
        load = os.getloadavg()[0]
        print(f"load average {load:.1f} at the start; peak MB counts at least the "
              f"{resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024:.0f} MB of this script, which a child "
              f"inherits until it starts its program")
        # The page cache is warm from here on; the first, untimed, run of
        # lexavo-bench also gives the matches to check.
        run(["xargs", "-0", "-a", lists["all"], "-P", nproc, "-n", "64", "cat"])
        check_run = run([bench, "--json", words, root], os.path.join(scratch, "json"))
        summary, failures = check_matches(manifest, root, bench_results(check_run.out, root))
        report_failures("lexavo-bench on the mixed corpus", failures)
        failed += failures
        pool = re.search(r"a pool of at most (\d+) threads", check_run.err)
        pool = pool.group(1) if pool else "?"

        print(f"  {'measurement':<52} {'median s':>9} {'runs':>5} {'cpu s':>9} {'peak MB':>9}")
        mixed = measure(f"mixed corpus: lexavo-bench, pool of {pool}", [bench, words, root], opts, scratch)
        mixed_one = measure("mixed corpus: lexavo-bench, 1 thread", [bench, "--threads", "1", words, root],
                            opts, scratch)
        read_floor = measure("floor: read every byte (cat, parallel)",
                             ["xargs", "-0", "-a", lists["all"], "-P", nproc, "-n", "64", "cat"], opts, scratch)

        text = measure(f"text files ({len(text_files)}): lexavo-bench", [bench, words] + text_files, opts, scratch)
        rg_argv = ["rg", "-i", "-F", "-l", "-uuu", "--", words] + text_files
        rg = measure("text files: rg -i -F -l -uuu", rg_argv, opts, scratch, ok=lambda r: r.status in (0, 1))
        rg_found = {os.path.relpath(p, root) for p in run(rg_argv, os.path.join(scratch, "rg")).out.splitlines()}

        pdf = measure(f"PDF files ({len(pdf_files)}): lexavo-bench", [bench, words] + pdf_files, opts, scratch)
        pdftotext = measure("PDF files: pdftotext, parallel",
                            ["xargs", "-0", "-a", lists["pdf"], "-P", nproc, "-I{}", "pdftotext", "-q", "{}", "-"],
                            opts, scratch)
        ooxml = measure(f"OOXML files ({len(ooxml_files)}): lexavo-bench", [bench, words] + ooxml_files,
                        opts, scratch)
        inflate = measure("floor: inflate every OOXML part (unzip -p, parallel)",
                          ["xargs", "-0", "-a", lists["ooxml"], "-P", nproc, "-n", "1", "unzip", "-p", "-qq"],
                          opts, scratch)
        xlsx = measure(f".xlsx files ({len(xlsx_files)}): lexavo-bench, 1 thread",
                       [bench, "--threads", "1", words] + xlsx_files, opts, scratch)
        xlsx_unzip = measure(".xlsx files: unzip -p, one at a time",
                             ["xargs", "-0", "-a", lists["xlsx"], "-n", "1", "unzip", "-p", "-qq"], opts, scratch)
        xlsx_inflate = measure(".xlsx files: inflate every part in one process (cpu s)",
                               [sys.executable, "-S", "-c", INFLATE, lists["xlsx"]], opts, scratch)

        big_path = os.path.join(folder, index["big"]["path"])
        big_mb = os.path.getsize(big_path) / 1e6
        big_check = run([bench, "--json", words, big_path], os.path.join(scratch, "big"))
        if f'"result": {json.dumps(big_path, ensure_ascii=False)}' not in big_check.out:
            failed.append("the windows-1251 text is not a match")
            report_failures("lexavo-bench on the windows-1251 text", ["no match in " + big_path])
        big = measure(f"{big_mb:.0f} MB windows-1251 text: lexavo-bench", [bench, words, big_path], opts, scratch)
        grep_argv = ["bash", "-c", 'iconv -f cp1251 "$1" | grep -ci "$2"', "iconv", big_path, words]
        grep = measure(f"{big_mb:.0f} MB windows-1251 text: iconv -f cp1251 | grep -ci", grep_argv, opts, scratch)
        grep_count = run(grep_argv, os.path.join(scratch, "grep")).out.strip()
        if grep_count != str(index["big"]["matching_lines"]):
            failed.append("grep's count")
            print(f"CHECK FAILED: grep counts {grep_count} lines, the corpus planted {index['big']['matching_lines']}")

        small = index["small"]
        small_root = os.path.join(folder, small["path"])
        small_bench = measure(f"{small['files']} small files: lexavo-bench", [bench, words, small_root],
                              opts, scratch)
        gui_rows = []
        if have_gui:
            def gui_figure(name):
                return lambda r: float(re.search(name + r" (-?[\d.]+)", r.out).group(1))

            def gui_run(label, target, expected):
                m = measure(label, [gui, "--search", words, target], opts, scratch, value=gui_figure("seconds"))
                matches = [int(re.search(r"matches (\d+)", r.out).group(1)) for r in m.runs]
                if any(n != expected for n in matches):
                    failed.append(label)
                    print(f"CHECK FAILED: {label}: {matches} matches, {expected} expected")
                return m

            small_gui = gui_run(f"{small['files']} small files: whole program, offscreen", small_root,
                                small["matches"])
            mixed_gui = gui_run("mixed corpus: whole program, offscreen", root, summary["planted"])
            dialog = index["dialog"]
            dialog_m = gui_run(f"{dialog['files']} matches: whole program, offscreen",
                               os.path.join(folder, dialog["path"]), dialog["matches"])
            after = statistics.median(gui_figure("dialog_after_last_count")(r) for r in dialog_m.runs)
            print(f"  {'  of which the results dialog after the last count':<52} {after:9.3f}")
            gui_rows = [small_gui, mixed_gui, dialog_m, after]

        print("where the time of one thread goes (lexavo-bench's thread time by ending):")
        for line in mixed_one.runs[-1].err.splitlines()[2:]:
            print("  " + line)

        legacy_text = [f for f in searched if f["format"] in TEXT_FORMATS and f["expect"] == "match" and
                       f.get("encoding") in LEGACY_ENCODINGS]
        legacy_rg = sum(1 for f in legacy_text if f["path"] in rg_found)
        ours = bench_results(check_run.out, root)
        legacy_ours = sum(1 for f in legacy_text if ours.get(f["path"], {}).get("result") and
                          not ours[f["path"]]["error"])
        rg_false = sum(1 for f in searched if f["path"] in rg_found and f["expect"] != "match")
        print(f"ripgrep finds {len(rg_found)} text files: {legacy_rg} of the {len(legacy_text)} legacy-encoded "
              f"planted ones, {rg_false} without the search words")
        print("side by side:")
        print(f"  whole corpus, pool against 1 thread:           {ratio(mixed_one.value, mixed.value):6.1f}x faster")
        print(f"  whole corpus against reading every byte:       {ratio(mixed.value, read_floor.value):6.1f}x")
        print(f"  PDF files against pdftotext:                   {ratio(pdf.value, pdftotext.value):6.2f}x")
        print(f"  OOXML files against inflating every part:      {ratio(ooxml.value, inflate.value):6.2f}x")
        print(f"  .xlsx files on 1 thread against unzip -p:      {ratio(xlsx.value, xlsx_unzip.cpu):6.2f}x "
              f"(cpu {xlsx_unzip.cpu:.3f} s, most of it starting {len(xlsx_files)} processes)")

        today = opts.today if opts.today else TODAY.get((opts.scale, opts.seed))
        t_text = ratio(text.value, rg.value)
        t_big = ratio(big.value, grep.value)
        t_xlsx = ratio(xlsx.value, xlsx_inflate.cpu)
        all_found = summary["found"] == summary["planted"] and summary["false"] == 0 and not failures
        lines = [
            f"target text formats <= 3x ripgrep, finding every legacy planted file: {t_text:.1f}x "
            f"({text.value:.3f} s / {rg.value:.3f} s), legacy planted {legacy_ours}/{len(legacy_text)} found "
            f"(ripgrep {legacy_rg})  {verdict(t_text <= 3 and legacy_ours == len(legacy_text))}",
            f"target {big_mb:.0f} MB windows-1251 text <= 2x iconv|grep: {t_big:.1f}x "
            f"({big.value:.3f} s / {grep.value:.3f} s)  {verdict(t_big <= 2)}",
        ]
        if today:
            goal = today / 1.5
            lines.append(f"target whole corpus >= 1.5x faster than today ({today:.2f} s, so <= {goal:.2f} s), every "
                         f"planted file found, no decoy: {mixed.value:.3f} s, {summary['found']}/{summary['planted']} "
                         f"found, {summary['false']} false  {verdict(mixed.value <= goal and all_found)}")
        else:
            lines.append(f"target whole corpus >= 1.5x faster than today: {mixed.value:.3f} s, no figure for today "
                         f"on this corpus (pass --today SECONDS)  UNKNOWN")
        lines.append(f"target .xlsx on 1 thread <= 2.5x the inflate floor: {t_xlsx:.1f}x "
                     f"({xlsx.value:.3f} s / {xlsx_inflate.cpu:.3f} cpu s)  {verdict(t_xlsx <= 2.5)}")
        if gui_rows:
            small_gui, mixed_gui, dialog_m, after = gui_rows
            t_small = ratio(small_gui.value, small_bench.value)
            t_mixed = ratio(mixed_gui.value, mixed.value)
            lines += [
                f"target whole program, {small['files']} small files <= 3x lexavo-bench: {t_small:.1f}x "
                f"({small_gui.value:.3f} s / {small_bench.value:.3f} s)  {verdict(t_small <= 3)}",
                f"target whole program, mixed corpus <= 1.25x lexavo-bench: {t_mixed:.2f}x "
                f"({mixed_gui.value:.3f} s / {mixed.value:.3f} s)  {verdict(t_mixed <= 1.25)}",
                f"target results dialog, {index['dialog']['matches']} entries, complete <= 1 s after the last "
                f"count: {after:.3f} s  {verdict(0 <= after <= 1)}",
            ]
        else:
            lines.append("target whole program: lexavo-gui-bench was not built  UNKNOWN")
        lines.append(f"target peak memory of lexavo-bench on the corpus < 400 MB: {mixed.rss_mb:.0f} MB  "
                     f"{verdict(mixed.rss_mb < 400)}")
        if load > 2:
            print(f"the machine was busy at the start (load average {load:.1f}): the parallel figures are "
                  f"not to be trusted")
        print("\n".join(lines))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return 1 if failed else 0


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin", required=True, help="the build's bench folder, with lexavo-bench")
    ap.add_argument("--scale", type=float, default=1.0)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--budget", type=float, default=40.0)
    ap.add_argument("--today", type=float, help="lexavo-bench's seconds on this corpus before the speed work")
    ap.add_argument("--corpus", help="where the corpus is (made there when missing)")
    ap.add_argument("--smoke", action="store_true")
    opts = ap.parse_args()
    if opts.runs < 1:
        ap.error("--runs must be at least 1")
    if opts.smoke:
        opts.scale = 0.05
        return smoke(opts)
    return full(opts)


if __name__ == "__main__":
    sys.exit(main())

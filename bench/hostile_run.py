#!/usr/bin/env python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""Runs lexavo-bench over a hostile corpus (written by hostile_corpus.py) and
says whether each robustness target holds.

    python3 bench/hostile_run.py --bench PATH --corpus DIR [--huge-corpus DIR]
                                 [--threads N] [--timeout S] [--ceiling MiB]
                                 [--whole-ceiling MiB]

First every case alone, one process each, on one thread, under a timeout and
a memory ceiling (a process past either is killed and reported as such, so a
hostile file cannot take the machine down): its result, time, CPU time and
peak memory (ru_maxrss). Then one run over every case that ended by itself,
at the pool's size and again on one thread, and the two are compared.

The last lines name each target and say HOLDS or FAILS. The exit status is 0
when every target holds, 1 when one fails. Every case's figures are written
to last-run.tsv and last-run.json beside the corpus."""

import argparse
import json
import os
import re
import signal
import subprocess
import sys
import threading
import time

MiB = 1 << 20


def bench_text(raw):
    """The text lexavo-bench writes for these bytes: a byte that does not
    start a valid UTF-8 sequence shows as U+FFFD."""
    out, i = [], 0
    while i < len(raw):
        b = raw[i]
        if b < 0x80:
            out.append(chr(b))
            i += 1
            continue
        n = 4 if b >= 0xF0 else 3 if b >= 0xE0 else 2 if b >= 0xC0 else 1
        n = min(n, len(raw) - i)
        try:
            if n < 2:
                raise UnicodeDecodeError("utf-8", raw, i, i + 1, "lone byte")
            out.append(raw[i:i + n].decode("utf-8"))
            i += n
        except UnicodeDecodeError:
            out.append("\ufffd")
            i += 1
    return "".join(out)


class Run:
    """One lexavo-bench process, watched for its time and memory."""

    def __init__(self, cmd, cwd, timeout, ceiling):
        self.killed = None
        self.sampled_kib = 0
        start = time.monotonic()
        proc = subprocess.Popen(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        pidfd = os.pidfd_open(proc.pid)
        outputs = {}

        def drain(name, stream):
            outputs[name] = stream.read()
        readers = [threading.Thread(target=drain, args=(n, s)) for n, s in
                   (("out", proc.stdout), ("err", proc.stderr))]
        for r in readers:
            r.start()
        done = threading.Event()

        def watch():
            # The pidfd names this very process even once it is reaped, so a
            # late kill never reaches another one.
            while not done.wait(0.05):
                rss = vm_rss_kib(proc.pid)
                self.sampled_kib = max(self.sampled_kib, rss)
                reason = ("timeout" if time.monotonic() - start > timeout else
                          "ceiling" if rss > ceiling * 1024 else None)
                if reason:
                    self.killed = reason
                    try:
                        signal.pidfd_send_signal(pidfd, signal.SIGKILL)
                    except ProcessLookupError:
                        pass
                    return
        watcher = threading.Thread(target=watch)
        watcher.start()
        _, status, usage = os.wait4(proc.pid, 0)
        self.wall = time.monotonic() - start
        done.set()
        watcher.join()
        os.close(pidfd)
        proc.returncode = os.waitstatus_to_exitcode(status)
        for r in readers:
            r.join()
        self.stdout, self.stderr = outputs.get("out", b""), outputs.get("err", b"")
        self.cpu = usage.ru_utime + usage.ru_stime
        self.peak_kib = max(usage.ru_maxrss, self.sampled_kib)
        self.signal = os.WTERMSIG(status) if os.WIFSIGNALED(status) else None
        self.exit = os.WEXITSTATUS(status) if os.WIFEXITED(status) else None

    @property
    def status(self):
        if self.killed:
            return self.killed
        if self.signal is not None:
            return "crash " + signal.Signals(self.signal).name
        return "ok" if self.exit == 0 else f"exit {self.exit}"

    @property
    def crashed(self):
        return self.signal is not None and not self.killed

    def lines(self):
        out = {}
        for line in self.stdout.decode("utf-8", "replace").splitlines():
            if line.startswith("{"):
                rec = json.loads(line)
                out[rec["path"]] = rec
        return out


def vm_rss_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def outcome_of(rec):
    if rec is None:
        return "missing"
    if rec["result"] is None:
        return "none"
    return "error" if rec["error"] else "match"


def short_error(rec, path):
    """An error text without the file's path and with its numbers as "#", so
    that equal reasons group."""
    return re.sub(r"\d+", "#", rec["result"].replace(path, "<path>"))


def shown(name, width=110):
    """A case's name as it can be printed: bytes that are not UTF-8 as U+FFFD,
    and the middle of a very long one left out."""
    text = bench_text(os.fsencode(name))
    return text if len(text) <= width else text[:width // 2] + "…" + text[-width // 2:]


class Case:
    def __init__(self, entry, root):
        self.entry = entry
        self.root = root
        self.raw = os.fsencode(os.path.join(root, entry["path"]))
        self.name = entry["path"]
        self.group = entry["group"]
        self.folder = entry["kind"] == "folder"
        # What each searched file is, under the text the bench shows as its path.
        self.files = {}
        if self.folder:
            for child in entry["children"]:
                full = self.raw + b"/" + os.fsencode(child["rel"])
                self.files[bench_text(full)] = dict(child, name=self.name + "/" + child["rel"])
        else:
            self.files[bench_text(self.raw)] = dict(entry, name=self.name)
        self.alone = None  # the Run of this case alone


def judge(files, lines):
    """Each file of a case with its outcome and verdict in one run."""
    out = []
    for text, entry in files.items():
        rec = lines.get(text)
        outcome = outcome_of(rec)
        out.append({"name": entry["name"], "shown": text, "entry": entry, "rec": rec, "outcome": outcome,
                    "ok": outcome in entry["expect"],
                    "false_match": outcome == "match" and not entry.get("words", False)})
    return out


def fmt_mib(kib):
    return f"{kib / 1024:.0f} MiB"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--bench", required=True)
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--huge-corpus")
    ap.add_argument("--threads", type=int, help="the pool's size for the whole run "
                                                "(default: the program's, min(32, processors + 4))")
    ap.add_argument("--timeout", type=float, default=60, help="seconds one case may take alone")
    ap.add_argument("--huge-timeout", type=float, default=900, help="the same for the multi-gigabyte texts")
    ap.add_argument("--ceiling", type=int, default=4096, help="MiB one case may hold before it is killed")
    ap.add_argument("--whole-ceiling", type=int, default=8192, help="the same for a whole run")
    args = ap.parse_args()
    bench = os.path.abspath(args.bench)

    cases, words = [], None
    for root in filter(None, (args.corpus, args.huge_corpus)):
        root = os.path.abspath(root)
        with open(os.path.join(root, "manifest.json"), encoding="utf-8") as f:
            doc = json.load(f)
        words = doc["search_words"]
        cases += [Case(entry, root) for entry in doc["cases"]]
    say = lambda *a: print(*a, file=sys.stderr, flush=True)

    # Every case alone, on one thread.
    say(f"hostile: {len(cases)} cases, each alone on one thread "
        f"(timeout {args.timeout:g} s, ceiling {args.ceiling} MiB)")
    baseline = None
    for k, case in enumerate(sorted(cases, key=lambda c: c.group != "baseline")):
        timeout = args.huge_timeout if case.group == "huge" else args.timeout
        run = Run([bench, "--threads", "1", "--json", words, case.raw], case.root, timeout, args.ceiling)
        case.alone = run
        case.verdicts = judge(case.files, run.lines())
        walk_failed = case.folder and run.status == "exit 1" and b"cannot walk" in run.stderr
        for v in case.verdicts:
            if v["outcome"] != "missing" or run.status == "ok":
                continue
            if walk_failed:
                # The bench searches nothing of a folder whose walk fails,
                # and says why; that is the folder's error text.
                v["outcome"] = "error"
                v["rec"] = {"result": run.stderr.decode("utf-8", "replace").strip(), "error": True}
                v["ok"] = "error" in v["entry"]["expect"]
            else:
                v["outcome"] = run.status.split()[0]  # timeout, ceiling, crash or exit
        if case.group == "baseline":
            baseline = run.peak_kib
        off = [v for v in case.verdicts if not v["ok"]]
        if run.status != "ok" or run.cpu > 1 or run.peak_kib > 256 * 1024 or off:
            say(f"  {run.status:8} {run.cpu:7.2f} s CPU {run.wall:7.2f} s {fmt_mib(run.peak_kib):>9}  "
                f"{shown(case.name)}"
                + ("  [" + ", ".join(f"{v['outcome']} not in {'/'.join(v['entry']['expect'])}" for v in off)
                   + "]" if off else ""))
        elif (k + 1) % 50 == 0:
            say(f"  ... {k + 1} cases")
    baseline = baseline or 0

    # The whole corpus in one run, at the pool's size and on one thread,
    # without the cases that could not end alone.
    # A case that failed alone would end the whole run too (a failed walk
    # ends the bench before it searches anything); only the killed and the
    # crashed ones count against the targets.
    left_out = [c for c in cases if c.alone.killed or c.alone.crashed]
    set_aside = [c for c in cases if c.alone.status != "ok" and c not in left_out]
    whole = [c for c in cases if c.alone.status == "ok"]
    budget = 120 + 3 * sum(c.alone.wall for c in whole)
    # The program's own pool size unless --threads says otherwise.
    pool_size = args.threads or min(32, os.cpu_count() + 4)
    runs = {}
    for label, threads in (("pool", pool_size), ("one", 1)):
        cmd = [bench, "--threads", str(threads), "--json", words] + [c.raw for c in whole]
        say(f"hostile: the whole corpus in one run, {'the pool' if label == 'pool' else 'one thread'}: "
            f"{len(whole)} cases")
        runs[label] = Run(cmd, "/", budget, args.whole_ceiling)
        say(f"  {runs[label].status}, {runs[label].wall:.1f} s, {fmt_mib(runs[label].peak_kib)}")

    # Figures.
    alone = [v for c in cases for v in c.verdicts]
    per_run = {label: [v for c in whole for v in judge(c.files, run.lines())] for label, run in runs.items()}
    rows = []
    for c in cases:
        for v in c.verdicts:
            rows.append((c, v))
    errors = {}
    for c, v in rows:
        if v["outcome"] == "error":
            errors.setdefault(short_error(v["rec"], v["shown"]), []).append(v["name"])
    searched = [c for c in cases if c.group != "baseline"]
    huge_text = [c for c in cases if c.group == "huge"]
    timed = [c for c in searched if c.group != "huge"]
    slowest = max(timed or searched, key=lambda c: c.alone.cpu)
    heaviest = sorted(searched, key=lambda c: -c.alone.peak_kib)

    out = []
    w = out.append
    w("")
    w(f"hostile run: {len(searched)} cases, {sum(len(c.files) for c in searched)} files "
      f"(seed {json.load(open(os.path.join(cases[0].root, 'manifest.json')))['seed']}), "
      f"search words \"{words}\"")
    w(f"  paths (matches): {sum(v['outcome'] == 'match' for v in alone)}, "
      f"no result: {sum(v['outcome'] == 'none' for v in alone)}, "
      f"error texts: {sum(v['outcome'] == 'error' for v in alone)}, "
      f"no line (killed, crashed or not reported): "
      f"{sum(v['outcome'] not in ('match', 'none', 'error') for v in alone)}")
    w(f"  crashes: {sum(c.alone.crashed for c in cases)}, hangs (over the timeout): "
      f"{sum(c.alone.killed == 'timeout' for c in cases)}, over the memory ceiling: "
      f"{sum(c.alone.killed == 'ceiling' for c in cases)}")
    w(f"  slowest file: {shown(slowest.name)}, {slowest.alone.cpu:.2f} s CPU, {slowest.alone.wall:.2f} s "
      f"wall ({slowest.alone.status})")
    w(f"  a process alone: {fmt_mib(baseline)}; the heaviest files alone (peak, what the file adds):")
    for c in heaviest[:8]:
        w(f"    {fmt_mib(c.alone.peak_kib):>10} {fmt_mib(c.alone.peak_kib - baseline):>10}  "
          f"{c.alone.cpu:7.2f} s CPU  {c.alone.status:8} {shown(c.name)}")
    for label in ("pool", "one"):
        r = runs[label]
        w(f"  whole run, {'pool of ' + str(pool_size) if label == 'pool' else 'one thread'}: {r.status}, "
          f"{r.wall:.1f} s, peak {fmt_mib(r.peak_kib)}, over {len(whole)} of {len(cases)} cases")
    if left_out:
        w("  left out of the whole runs (killed or crashed alone): " + ", ".join(shown(c.name) for c in left_out))
    if set_aside:
        w("  set aside from the whole runs (the bench exited with an error alone): "
          + ", ".join(f"{shown(c.name)} ({c.alone.status})" for c in set_aside))
    if huge_text:
        w("  multi-gigabyte texts alone:")
        for c in huge_text:
            size = os.path.getsize(c.raw)
            w(f"    {size / 1e9:6.2f} GB {c.alone.cpu:8.1f} s CPU {c.alone.cpu / (size / 1e9):6.1f} s/GB "
              f"{fmt_mib(c.alone.peak_kib):>10} {c.alone.status:8} {c.verdicts[0]['outcome']:6} {c.name}")
    w("  error texts (path left out), with how many files gave each:")
    for text, names in sorted(errors.items(), key=lambda kv: -len(kv[1])):
        w(f"    {len(names):4}  {text[:150]}")
    off = [(c, v) for c, v in rows if not v["ok"]]
    if off:
        w("  cases off their expectation, alone:")
        for c, v in off:
            rec = v["rec"]
            what = short_error(rec, v["shown"])[:90] if v["outcome"] == "error" else v["outcome"]
            w(f"    {c.group:8} {shown(v['name'])}: {what} (expected {'/'.join(v['entry']['expect'])})")

    # Targets.
    def target(name, failures, note=""):
        w(f"target: {name}: " + ("HOLDS" if not failures else "FAILS") + (f" ({note})" if note else ""))
        return not failures

    holds = []
    crashes = [shown(c.name) for c in cases if c.alone.crashed] + [f"whole run ({k})" for k, r in runs.items()
                                                           if r.crashed]
    holds.append(target("0 crashes", crashes, ", ".join(crashes) or f"{len(cases) + 2} runs"))
    false = sorted({shown(v["name"]) for v in alone + per_run["pool"] + per_run["one"] if v["false_match"]})
    holds.append(target("0 false matches", false, ", ".join(false) or "none"))
    a = {v["name"]: (v["outcome"], v["rec"]) for v in per_run["pool"]}
    b = {v["name"]: (v["outcome"], v["rec"]) for v in per_run["one"]}
    whole_ok = all(r.status == "ok" for r in runs.values())
    differ = sorted(shown(n) for n in a if a[n] != b.get(n)) if whole_ok else []
    if whole_ok:
        note = f"{len(differ)} files differ: " + ", ".join(differ[:5]) if differ else f"{len(a)} files alike"
    else:
        note = "not compared: " + ", ".join(f"the run {'at the pool' if k == 'pool' else 'on one thread'} "
                                            f"ended in {r.status}" for k, r in runs.items() if r.status != "ok")
    if left_out:
        note += f"; {len(left_out)} cases left out"
    holds.append(target(f"results identical at 1 and at the pool's size ({pool_size})",
                        differ or not whole_ok or left_out, note))
    # CPU time, which other work on the machine does not stretch; a search
    # on one thread has no more to spend.
    slow = [c for c in timed if c.alone.cpu > 10 or c.alone.killed == "timeout"]
    holds.append(target("no file over 10 s on one thread (CPU time)", slow, ", ".join(
        f"{shown(c.name)} {c.alone.cpu:.1f} s" + (" (killed)" if c.alone.killed == "timeout" else "")
        for c in slow) or f"slowest {max((c.alone.cpu for c in timed), default=0):.2f} s"))
    if huge_text:
        # Within a series (one encoding, one format) the CPU time per byte
        # of the largest file stays within twice that of the smallest.
        series = {}
        for c in huge_text:
            series.setdefault(c.entry.get("series", c.name), []).append(c)
        notes, linear = [], True
        for name, members in series.items():
            members.sort(key=lambda c: os.path.getsize(c.raw))
            if any(c.alone.status != "ok" for c in members):
                linear = False
                notes.append(f"{name}: did not end by itself")
                continue
            rates = [c.alone.cpu / (os.path.getsize(c.raw) / 1e9) for c in members]
            linear = linear and rates[-1] <= 2 * rates[0]
            notes.append(f"{name} " + " → ".join(f"{r:.1f}" for r in rates) + " s/GB")
        holds.append(target("multi-gigabyte texts: time linear in size", not linear, "; ".join(notes)))
    peak = runs["pool"].peak_kib
    holds.append(target("whole run at the pool's size under 1 GiB", peak > 1024 * 1024 or left_out or
                        runs["pool"].status != "ok",
                        f"peak {fmt_mib(peak)}, {runs['pool'].status}" +
                        (f"; {len(left_out)} cases left out" if left_out else "")))
    heavy = [c for c in searched if c.alone.peak_kib - baseline > 256 * 1024]
    holds.append(target("no single file adds more than 256 MiB", heavy, ", ".join(
        f"{shown(c.name)} +{fmt_mib(c.alone.peak_kib - baseline)}"
        + (" (killed)" if c.alone.killed == "ceiling" else "") for c in heavy)
        or f"most {fmt_mib(heaviest[0].alone.peak_kib - baseline)}"))
    damaged = [(c, v) for c, v in rows if c.group == "damaged"]
    bad = [(c, v) for c, v in damaged if not v["ok"]]
    holds.append(target("every damaged copy ends in an error text or a match, never silence where its "
                        "reader can tell", bad, f"{len(bad)} of {len(damaged)} off: " + ", ".join(
                            f"{shown(os.path.basename(v['name']))} {v['outcome']}" for c, v in bad[:6]) +
                        (" ..." if len(bad) > 6 else "") if bad else f"{len(damaged)} copies"))
    print("\n".join(out))

    # Every case's figures, for a later run to be compared with.
    where = os.path.dirname(os.path.abspath(args.corpus))
    with open(os.path.join(where, "last-run.tsv"), "w", encoding="utf-8") as f:
        f.write("file\tgroup\toutcome\texpected\tok\twall_s\tcpu_s\tpeak_mib\tstatus\tresult\n")
        for c, v in rows:
            result = (v["rec"] or {}).get("result") or ""
            f.write(f"{bench_text(os.fsencode(v['name']))}\t{c.group}\t{v['outcome']}\t"
                    f"{'/'.join(v['entry']['expect'])}\t"
                    f"{'yes' if v['ok'] else 'no'}\t{c.alone.wall:.3f}\t{c.alone.cpu:.3f}\t"
                    f"{c.alone.peak_kib / 1024:.1f}\t{c.alone.status}\t{result}\n")
    with open(os.path.join(where, "last-run.json"), "w", encoding="utf-8") as f:
        json.dump({"baseline_kib": baseline, "pool_size": pool_size,
                   "whole": {k: {"status": r.status, "wall": r.wall, "peak_kib": r.peak_kib}
                             for k, r in runs.items()},
                   "left_out": [c.name for c in left_out], "set_aside": [c.name for c in set_aside],
                   "cases": [{"name": c.name, "group": c.group, "status": c.alone.status, "wall": c.alone.wall,
                              "cpu": c.alone.cpu, "peak_kib": c.alone.peak_kib,
                              "files": [{"name": v["name"], "outcome": v["outcome"], "ok": v["ok"],
                                         "result": (v["rec"] or {}).get("result")} for v in c.verdicts]}
                             for c in cases]}, f, indent=1)
    return 0 if all(holds) else 1


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""Writes every .txt, .csv and .html file of the benchmark's default corpus
(scale 1, seed 1) that is neither UTF-8 nor ASCII, the same bytes as
bench/run.sh writes, and checks with sample_check that the detector's sample
gives each the answer that the whole content gives. Prints the table by
encoding.

    corpus_test.py SAMPLE_CHECK BENCH_DIR"""

import collections
import multiprocessing
import os
import subprocess
import sys
import tempfile


def main():
    check, bench_dir = sys.argv[1], sys.argv[2]
    sys.path.insert(0, bench_dir)
    import corpus

    specs, _ = corpus.mixed_plan(1.0, 1)
    texts = [s for s in specs if s["format"] in ("txt", "csv", "html") and
             s["encoding"] not in ("utf-8", "utf-8-sig", "ascii")]
    if not texts:
        print("the corpus holds no legacy-encoded text")
        return 1
    with tempfile.TemporaryDirectory(prefix="lexavo-detector-") as root:
        for s in texts:
            os.makedirs(os.path.dirname(os.path.join(root, s["path"])), exist_ok=True)
        with multiprocessing.Pool() as pool:
            pool.map(corpus.make_file, [(root, 1, s) for s in texts])
        paths = [os.path.join(root, s["path"]) for s in texts]
        r = subprocess.run([check] + paths, capture_output=True, text=True)
        if r.returncode not in (0, 1):
            print(r.stdout, r.stderr)
            return 1
        answers = {}
        for line in r.stdout.splitlines():
            path, sampled, whole = line.rsplit("\t", 2)
            answers[path] = (sampled, whole)
    table = collections.Counter()
    wrong = []
    for s, path in zip(texts, paths):
        sampled, whole = answers[path]
        table[(s["encoding"], whole, sampled == whole)] += 1
        if sampled != whole:
            wrong.append(f"{s['path']} ({s['encoding']}, {s['size']} bytes): sample {sampled}, whole {whole}")
    print(f"{'encoding':<16} {'whole content':<16} {'sample agrees':<14} files")
    for (enc, whole, same), n in sorted(table.items()):
        print(f"{enc:<16} {whole:<16} {'yes' if same else 'NO':<14} {n}")
    for line in wrong:
        print("differs:", line)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())

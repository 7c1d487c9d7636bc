#!/usr/bin/python3
"""Runs qvshow and qvunpack on damaged copies of a corpus of real HDF5 files
and counts how the runs end.

Usage: /usr/bin/python3 bench/corpus/run.py BUILD_DIR [--corpus DIR] [--flips N]
                                           [--seed N] [--jobs N] [--wall SECONDS]

The corpus is every *.h5 file of DIR (by default the test files PyTables
ships, Debian package python3-tables: ./scripts/ensure-deps.sh python3-tables).
Each file is cut short at a quarter, half and three quarters of its length,
and copied with one byte inverted at N offsets (9 by default) drawn with
the seed given (15 by default). Every copy is listed by qvshow and one of the file's datasets
(taken in turn from the intact file's listing) is exported by qvunpack, each
run in a scratch directory of its own and ended after --wall seconds of wall
time (300 by default; the child's own CPU-time limit ends a loop long before).

It prints the runs that ended by a signal, hung, or ended with status 1
without a word on standard error, the count of each status, the lines that
told why a child stopped, and whether a reading child runs under the seccomp
filter (the Seccomp line of its /proc status, seen while it waits in the open
of a FIFO). It ends with status 0 when no run ended by a signal or a hang and
every failure said why.
"""

import argparse
import collections
import concurrent.futures
import os
import random
import signal
import subprocess
import sys
import tempfile
import time

DEFAULT_CORPUS = "/usr/lib/python3/dist-packages/tables/tests"


def variants(path, flips, rng):
    data = open(path, "rb").read()
    size = len(data)
    out = []
    for num, den in ((1, 4), (1, 2), (3, 4)):
        out.append(("cut-%d" % (size * num // den), data[: size * num // den]))
    for offset in sorted(rng.sample(range(size), min(flips, size))):
        flipped = bytearray(data)
        flipped[offset] ^= 0xFF
        out.append(("flip-%d" % offset, bytes(flipped)))
    return out


def datasets(qvshow, path):
    listing = subprocess.run([qvshow, path], capture_output=True, text=True, timeout=300).stdout
    names = [line.split()[0] for line in listing.splitlines() if line.endswith(" is a dataset")]
    return names or ["/absent"]


def run_one(argv, cwd, wall):
    started = time.monotonic()
    process = subprocess.Popen(argv, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        _, err = process.communicate(timeout=wall)
        hung = False
    except subprocess.TimeoutExpired:
        process.kill()
        _, err = process.communicate()
        hung = True
    return {
        "argv": argv,
        "status": process.returncode,
        "hung": hung,
        "err": err.decode("utf-8", "replace"),
        "seconds": time.monotonic() - started,
    }


def job(task):
    program, name, data, field, wall = task
    with tempfile.TemporaryDirectory(prefix="qvcorpus.") as work:
        with open(os.path.join(work, "input.h5"), "wb") as f:
            f.write(data)
        if program.endswith("qvshow"):
            argv = [program, "input.h5"]
        else:
            argv = [program, "-i", "input.h5", "-o", "out", "-f", field]
        result = run_one(argv, work, wall)
        result["name"] = name
        return result


def seccomp_of_child(program, argv_tail):
    """The Seccomp line of the program's child, waiting in the open of a FIFO."""
    with tempfile.TemporaryDirectory(prefix="qvcorpus.") as work:
        fifo = os.path.join(work, "input.h5")
        os.mkfifo(fifo)
        process = subprocess.Popen([program] + argv_tail, cwd=work, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        line = "no child seen"
        try:
            for _ in range(3000):
                try:
                    with open("/proc/%d/task/%d/children" % (process.pid, process.pid)) as f:
                        children = f.read().split()
                except OSError:
                    children = []
                if children:
                    with open("/proc/%s/status" % children[0]) as f:
                        status = [l.strip() for l in f if l.startswith("Seccomp:")]
                    with open("/proc/%s/syscall" % children[0]) as f:
                        waiting = f.read().split()[0] != "running"
                    if status and waiting:
                        line = status[0].replace("\t", " ")
                        break
                time.sleep(0.01)
        finally:
            process.send_signal(signal.SIGTERM)
            process.wait()
        return line


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--corpus", default=DEFAULT_CORPUS)
    parser.add_argument("--flips", type=int, default=9)
    parser.add_argument("--seed", type=int, default=15)
    parser.add_argument("--jobs", type=int, default=6)
    parser.add_argument("--wall", type=float, default=300)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    qvshow = os.path.join(build, "tools", "qvshow", "qvshow")
    qvunpack = os.path.join(build, "tools", "qvunpack", "qvunpack")
    files = sorted(f for f in os.listdir(args.corpus) if f.endswith(".h5"))
    if not files:
        sys.exit("no *.h5 files in %s" % args.corpus)

    rng = random.Random(args.seed)
    tasks = []
    for f in files:
        path = os.path.join(args.corpus, f)
        fields = datasets(qvshow, path)
        for i, (kind, data) in enumerate(variants(path, args.flips, rng)):
            name = "%s-%s" % (f, kind)
            tasks.append((qvshow, name, data, None, args.wall))
            tasks.append((qvunpack, name, data, fields[i % len(fields)], args.wall))

    started = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        results = list(pool.map(job, tasks))
    elapsed = time.monotonic() - started

    signaled = [r for r in results if not r["hung"] and r["status"] < 0]
    hung = [r for r in results if r["hung"]]
    silent = [r for r in results if r["status"] == 1 and not r["err"].strip()]
    statuses = collections.Counter(r["status"] for r in results)
    stopped = collections.Counter()
    for r in results:
        for line in r["err"].splitlines():
            if "stopped inside the HDF5 library" in line or "ran out of CPU time" in line:
                stopped[line[line.index("(") : line.index(")") + 1]] += 1

    print("corpus: %d files of %s, %d damaged copies, %d runs in %.0f s (%d at a time)"
          % (len(files), args.corpus, len(tasks) // 2, len(results), elapsed, args.jobs))
    print("load: %s" % open("/proc/loadavg").read().strip())
    print("statuses: %s" % ", ".join("%d: %d" % kv for kv in sorted(statuses.items())))
    print("children stopped: %s" % (", ".join("%s %d" % kv for kv in sorted(stopped.items())) or "none"))
    print("longest run: %.1f s" % max(r["seconds"] for r in results))
    for label, runs in (("ended by a signal", signaled), ("hung", hung),
                        ("status 1 without a word", silent)):
        print("%s: %d" % (label, len(runs)))
        for r in runs[:20]:
            print("  %s: %s (status %s)" % (r["name"], " ".join(r["argv"][1:]), r["status"]))
    print("qvshow's child: %s" % seccomp_of_child(qvshow, ["input.h5"]))
    print("qvunpack's child: %s" % seccomp_of_child(qvunpack, ["-i", "input.h5", "-o", "out", "-f", "/x"]))
    sys.exit(1 if signaled or hung or silent else 0)


if __name__ == "__main__":
    main()

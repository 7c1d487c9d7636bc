"""What the qvshow benchmarks share: their command line (the build
directory, --runs and --keep), the program they time, the directory
their files are made in, and how one run is timed."""

import argparse
import os
import subprocess
import sys
import tempfile
import time


def qvshow_setup(description, runs, keep_help):
    """Parses the command line; gives (args, the qvshow program, the work
    directory, made if need be)."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("build_dir", help="build directory holding tools/qvshow/qvshow")
    parser.add_argument("--runs", type=int, default=runs,
                        help="timed runs per command (%d)" % runs)
    parser.add_argument("--keep", help=keep_help)
    args = parser.parse_args()
    qvshow = os.path.join(os.path.abspath(args.build_dir), "tools", "qvshow", "qvshow")
    if not os.access(qvshow, os.X_OK):
        sys.exit("no qvshow program at %s" % qvshow)
    workdir = args.keep or tempfile.mkdtemp(prefix="qvbench-")
    os.makedirs(workdir, exist_ok=True)
    return args, qvshow, workdir


def timed(command, cwd):
    """Wall seconds, CPU seconds (user + sys) and peak KiB of one run."""
    start = time.perf_counter()
    child = subprocess.Popen(command, cwd=cwd, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("%s failed" % " ".join(command))
    # The program's own peak and its reading child's are both its
    # descendants': the largest of them is what wait4 gives back.
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss

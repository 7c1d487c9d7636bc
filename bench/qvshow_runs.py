"""What the qvshow benchmarks share: their command line (the build
directory, --runs and --keep), the program they time and the directory
their files are made in."""

import argparse
import os
import sys
import tempfile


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

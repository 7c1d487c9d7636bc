"""The bash completion of the programs: what it offers for each word, and
that names read from a file are offered quoted and never run.
Usage: completion_test.py SCRIPT QVSHOW_DIR"""
import os
import subprocess
import sys
import tempfile
import unittest

import h5py
import numpy as np

SCRIPT = sys.argv[1]
QVSHOW_DIR = sys.argv[2]


def complete(words, cwd):
    """COMPREPLY, one entry a line, for the command line words whose last
    word is being completed."""
    function = "_" + words[0]
    program = (
        'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); %s; '
        'printf "%%s\\n" "${COMPREPLY[@]}"' % function)
    env = dict(os.environ, PATH=QVSHOW_DIR + os.pathsep + os.environ.get("PATH", ""))
    result = subprocess.run(["bash", "-c", program, "bash", SCRIPT] + words, cwd=cwd, env=env,
                            capture_output=True, text=True, check=True)
    return sorted(line for line in result.stdout.split("\n") if line)


class Completion(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="completion")
        self.path = self.dir.name
        with h5py.File(os.path.join(self.path, "fields.h5"), "w") as f:
            f["/grid"] = np.zeros((2, 2), "f4")
            f["/grid"].attrs["units"] = "K"
            f["/$(touch pwned)"] = np.zeros(2)
            f["/with space"] = np.zeros(2)
            f.create_group("/group")
        for name in ("pair.info", "pair.data", "other.txt", "look.png"):
            open(os.path.join(self.path, name), "w").close()

    def tearDown(self):
        self.dir.cleanup()

    def test_options_of_each_program(self):
        cases = [
            (["qvshow", "-"],
             ["--help", "--version", "-H", "-I", "-P", "-W", "-d", "-g", "-h", "-j", "-l", "-r",
              "-u", "-v"]),
            (["qvshow", "-W", ""], []),
            (["qvshow", "-P", ""], []),
            (["qvshow", "-u", ""], []),
            (["qvshow", "-I", ""], []),
            (["qvshow", "-g", ""], []),
            (["qvunpack", "-"],
             ["--help", "--version", "-c", "-d", "-f", "-h", "-i", "-o", "-s", "-v"]),
            (["qvpack", "-"],
             ["--help", "--version", "-d", "-h", "-i", "-k", "-o", "-s", "-v", "-z"]),
            (["qvlook", "-"],
             ["--help", "--version", "-c", "-d", "-f", "-h", "-i", "-n", "-o", "-p", "-r",
              "-v", "-w"]),
            (["qvpack", "--v"], ["--version"]),
            (["qvsample", ""], ["--help", "--version", "-h", "-v", "read", "write"]),
            (["qvunpack", "-s", ""], []),
            (["qvlook", "-p", ""], []),
            (["qvsample", "w"], ["write"]),
            (["qvsample", "write", ""], []),
            (["qvlook", "-c", ""], ["gray", "viridis"]),
            (["qvpack", "-z", ""], [str(level) for level in range(10)]),
            (["qvpack", "-k", ""], ["auto"]),
        ]
        for words, expected in cases:
            with self.subTest(words=words):
                self.assertEqual(complete(words, self.path), expected)

    def test_files_for_each_argument(self):
        cases = [
            (["qvshow", ""], ["fields.h5"]),
            (["qvshow", "-r", "o"], ["other.txt"]),
            (["qvshow", "-H", "o"], ["other.txt"]),
            (["qvunpack", "-i", "f"], ["fields.h5"]),
            (["qvpack", "-i", "p"], ["pair"]),
            (["qvlook", "-o", "l"], ["look.png"]),
        ]
        for words, expected in cases:
            with self.subTest(words=words):
                self.assertEqual(complete(words, self.path), expected)

    def test_field_names_come_quoted_from_the_listing(self):
        cases = [
            (["qvunpack", "-i", "fields.h5", "-f", ""],
             ["/\\$\\(touch\\ pwned\\)", "/grid", "/grid/units", "/with\\ space"]),
            (["qvlook", "-ifields.h5", "-f", "/g"], ["/grid", "/grid/units"]),
            (["qvunpack", "-i", "fields.h5", "-f", "/w"], ["/with\\ space"]),
            (["qvunpack", "-i", "missing.h5", "-f", ""], []),
            (["qvunpack", "-f", ""], []),
        ]
        for words, expected in cases:
            with self.subTest(words=words):
                self.assertEqual(complete(words, self.path), expected)
        self.assertFalse(os.path.exists(os.path.join(self.path, "pwned")))

    def test_a_quoted_name_is_one_word_of_the_line(self):
        [quoted] = complete(["qvunpack", "-i", "fields.h5", "-f", "/$"], self.path)
        words = subprocess.run(["bash", "-c", 'printf "%s\\n" ' + quoted], cwd=self.path,
                               capture_output=True, text=True, check=True).stdout
        self.assertEqual(words, "/$(touch pwned)\n")
        self.assertFalse(os.path.exists(os.path.join(self.path, "pwned")))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=1)

"""The manual pages render without a warning, have the sections a page of
theirs needs, and describe every option letter of their program's usage
text.

man_pages_test.py MAN_DIR NAME=PROGRAM...
"""
import glob
import os
import re
import subprocess
import sys
import unittest

MAN_DIR = sys.argv[1]
PROGRAMS = dict(arg.split("=", 1) for arg in sys.argv[2:])
SECTIONS_OF_A_PROGRAM = ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS",
                         "EXAMPLES", "SEE ALSO"]


def page_text(name):
    with open(os.path.join(MAN_DIR, name)) as f:
        return f.read()


def usage_text(program):
    """The full usage text: -h's, or for a program without options
    (qvsample) the usage line it prints when given no word."""
    if os.path.basename(program) == "qvsample":
        result = subprocess.run([program], capture_output=True, text=True)
        return result.stdout
    result = subprocess.run([program, "-h"], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    assert result.stderr == "", result.stderr  # help asked for goes to standard output
    return result.stdout


def option_letters(usage):
    """Letters of the options the usage text names (-hdv gives h, d and v)."""
    words = re.findall(r"(?<![\w<./-])-([A-Za-z]+)", usage)
    return sorted({letter for word in words for letter in word})


def described_items(page):
    """The first words of the page's OPTIONS items (.TP, then .B, .BI or .BR)."""
    options = page.split("\n.SH OPTIONS\n", 1)[1].split("\n.SH ", 1)[0]
    return re.findall(r"^\.TP\n\.B[IR]? (\S+)", options, re.M)


class ManPages(unittest.TestCase):
    def test_pages_render_without_warnings(self):
        pages = sorted(glob.glob(os.path.join(MAN_DIR, "*.[0-9]")))
        names = {os.path.basename(page) for page in pages}
        self.assertLessEqual({"qvcore.3", "qvfieldpair.5"} | {p + ".1" for p in PROGRAMS}, names)
        for page in pages:
            with self.subTest(page=os.path.basename(page)):
                result = subprocess.run(["groff", "-man", "-ww", "-z", page],
                                        capture_output=True, text=True)
                self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))

    def test_program_pages_have_their_sections(self):
        for name in PROGRAMS:
            with self.subTest(program=name):
                headings = re.findall(r'^\.SH "?([^"\n]*)"?$', page_text(name + ".1"), re.M)
                self.assertEqual([h for h in headings if h in SECTIONS_OF_A_PROGRAM],
                                 SECTIONS_OF_A_PROGRAM)

    def test_every_option_of_the_usage_text_is_described(self):
        self.assertIn("qvshow", PROGRAMS)
        for name, program in PROGRAMS.items():
            with self.subTest(program=name):
                usage = usage_text(program)
                items = described_items(page_text(name + ".1"))
                if name == "qvsample":
                    words = re.findall(r" (\w+)\|(\w+)$", usage.strip())[0]
                    self.assertEqual(sorted(words), ["read", "write"])
                    expected = list(words)
                else:
                    letters = option_letters(usage)
                    self.assertIn("h", letters)
                    expected = ["\\-" + letter for letter in letters]
                for item in expected:
                    self.assertIn(item, items)

    def test_letters_are_read_from_the_usage_text(self):
        usage = ("Usage: /b/build-asan/qvpack [-hdv] [-z compress level] -i <inputprefix> "
                 "-o <outputfile>\n\t[-z lvl]\n\t        should be between 0-9\n")
        self.assertEqual(option_letters(usage), ["d", "h", "i", "o", "v", "z"])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])

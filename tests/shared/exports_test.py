"""The shared library exports exactly what the public headers mark QV_API.

exports_test.py LIBRARY HEADER...
"""
import re
import subprocess
import sys
import unittest

LIBRARY = sys.argv[1]
HEADERS = sys.argv[2:]


def marked_names():
    """Names of the declarations the headers mark for export."""
    names = set()
    for header in HEADERS:
        with open(header) as f:
            text = re.sub(r"/\*.*?\*/", "", f.read(), flags=re.S)
        for declaration in re.findall(r"\bQV_API\b([^;]*);", text):
            head = declaration.split("(")[0]
            names.add(re.findall(r"\w+", head)[-1])
    return names


def exported_names():
    out = subprocess.run(["nm", "-D", "--defined-only", LIBRARY], check=True,
                         capture_output=True, text=True).stdout
    return {line.split()[-1] for line in out.splitlines() if line.strip()}


class Exports(unittest.TestCase):
    def test_exports_are_the_marked_declarations(self):
        marked = marked_names()
        self.assertIn("scanFile", marked)
        self.assertIn("verbose", marked)
        self.assertEqual(exported_names(), marked)

    def test_soname(self):
        out = subprocess.run(["readelf", "-d", LIBRARY], check=True, capture_output=True,
                             text=True).stdout
        self.assertEqual(re.findall(r"Library soname: \[(.*)\]", out), ["libqvcore.so.0"])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])

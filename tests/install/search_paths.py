"""No built or installed program or library tells the loader to search an
empty or relative directory (an empty entry is the current directory), where
a program run from an untrusted directory would load that directory's
libraries.

search_paths.py BUILD_DIR LIBRARY: checks the build tree and a scratch installation.
The package test checks the Debian package with loose_entries().
"""
import os
import re
import subprocess
import sys
import tempfile
import unittest

ELF_MAGIC = b"\x7fELF"
LINKED_TYPES = (2, 3)  # an executable or a shared object, not an object file


def linked_elf_files(root):
    """The programs and shared libraries under root (links not followed)."""
    for top, _, names in os.walk(root):
        for name in names:
            path = os.path.join(top, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            with open(path, "rb") as f:
                head = f.read(18)
            if head[:4] == ELF_MAGIC and len(head) == 18 and \
                    int.from_bytes(head[16:18], "little") in LINKED_TYPES:
                yield path


def search_path_entries(path):
    """The entries of the file's RPATH and RUNPATH, in order."""
    dynamic = subprocess.run(["readelf", "-d", path], check=True, capture_output=True,
                             text=True).stdout
    entries = []
    for value in re.findall(r"\((?:RPATH|RUNPATH)\)\s+Library r(?:un)?path: \[(.*)\]", dynamic):
        entries += value.split(":")
    return entries


def is_loose(entry):
    """Whether the entry is empty or relative: only an absolute directory,
    or one relative to the file's own ($ORIGIN), is where the file's maker
    chose."""
    return not (entry.startswith("/") or re.match(r"\$(ORIGIN|\{ORIGIN\})(/|$)", entry))


def loose_entries(root):
    """(file, entry) for every loose entry of the files under root."""
    return [(os.path.relpath(path, root), entry)
            for path in linked_elf_files(root)
            for entry in search_path_entries(path) if is_loose(entry)]


class SearchPaths(unittest.TestCase):
    def test_loose_entries(self):
        for entry, loose in (("", True), ("lib", True), ("./lib", True), ("../lib", True),
                             ("/usr/lib/x86_64-linux-gnu/hdf5/serial", False),
                             ("$ORIGIN", False), ("$ORIGIN/../lib", False),
                             ("${ORIGIN}/../lib", False), ("$ORIGINAL", True)):
            with self.subTest(entry=entry):
                self.assertEqual(is_loose(entry), loose)

    def test_build_tree(self):
        self.assertIn(os.path.realpath(LIBRARY),
                      [os.path.realpath(p) for p in linked_elf_files(BUILD)])

        self.assertEqual(loose_entries(BUILD), [])

    def test_installed_tree(self):
        with tempfile.TemporaryDirectory(prefix="qvsearchpaths-") as prefix:
            subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix], check=True,
                           capture_output=True)
            self.assertTrue(list(linked_elf_files(prefix)))
            self.assertEqual(loose_entries(prefix), [])


if __name__ == "__main__":
    BUILD, LIBRARY = sys.argv[1:3]
    unittest.main(argv=sys.argv[:1])

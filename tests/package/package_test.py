"""The Debian package and the archive that cpack makes from the build tree:
their contents, the package's Depends, and the programs run from the
unpacked package.

package_test.py BUILD_DIR SOURCE_DIR LIBDIR VERSION PROGRAM...
"""
import glob
import gzip
import os
import re
import subprocess
import sys
import tarfile
import tempfile
import unittest

BUILD, SOURCE, LIBDIR, VERSION = sys.argv[1:5]
sys.path.insert(0, os.path.join(SOURCE, "tests", "install"))
from search_paths import linked_elf_files, loose_entries  # noqa: E402
PROGRAMS = sys.argv[5:]
MAJOR = VERSION.split(".")[0]
HEADERS = ["qvcore.h", "qvcore.hpp", "qv_api.h", "access/access.h", "nodes/nodes.h",
           "read/read.h", "write/write.h", "deftree/deftree.h"]
PAGES = ["man1/%s.1" % p for p in PROGRAMS] + ["man3/qvcore.3", "man5/qvfieldpair.5"]
# The Python package, where Debian's python3 finds it.
PYTHON_DIR = "lib/python3/dist-packages/qvcore"
PYTHON_FILES = sorted({os.path.basename(p)
                       for p in glob.glob(os.path.join(SOURCE, "python/qvcore/*.py"))}
                      | {"_location.py"})
# Its metadata, which names its entry point (xarray's backend "qvcore").
DIST_INFO = "lib/python3/dist-packages/qvcore-%s.dist-info"


def run(argv, **kwargs):
    return subprocess.run(argv, capture_output=True, text=True, **kwargs)


def expected_files():
    """Every file and link of the installed tree, relative to its prefix;
    the CMake package's per-configuration file is matched by its form."""
    lib = LIBDIR
    files = ["bin/" + p for p in PROGRAMS]
    files += ["libexec/qvcore/qvcore-isolated-read"]
    files += ["include/qvcore/" + h for h in HEADERS]
    files += [lib + "/libqvcore.a", lib + "/libqvcore.so", lib + "/libqvcore.so." + MAJOR,
              lib + "/libqvcore.so." + VERSION]
    # The library whose initializer sets the programs' OpenMP wait policy.
    files += [lib + "/qvcore/libqvwaitpolicy.so"]
    files += [lib + "/cmake/qvcore/" + f for f in
              ["FindLibaec.cmake", "qvcoreConfig.cmake", "qvcoreConfigVersion.cmake",
               "qvcoreTargets.cmake",
               "qvcoreTargets-<configuration>.cmake"]]
    files += [lib + "/pkgconfig/qvcore.pc", lib + "/pkgconfig/qvcore-static.pc"]
    files += ["share/man/%s.gz" % page for page in PAGES]
    files += [PYTHON_DIR + "/" + name for name in PYTHON_FILES]
    files += [DIST_INFO % VERSION + "/" + name for name in ("METADATA", "entry_points.txt")]
    files += ["share/bash-completion/completions/" + p for p in PROGRAMS]
    return sorted(files)


def normalised(paths):
    return sorted(re.sub(r"qvcoreTargets-\w+\.cmake$", "qvcoreTargets-<configuration>.cmake", p)
                  for p in paths)


def owner_package(library):
    """The Debian package holding the shared library of that soname."""
    cache = run(["/sbin/ldconfig", "-p"], check=True).stdout
    paths = re.findall(r"^\s*%s \(libc6,x86-64\) => (\S+)$" % re.escape(library), cache, re.M)
    if not paths:
        paths = re.findall(r"^\s*%s \(.*\) => (\S+)$" % re.escape(library), cache, re.M)
    for path in paths:
        for candidate in (path, os.path.realpath(path)):
            found = run(["dpkg", "-S", candidate])
            if found.returncode == 0:
                return found.stdout.split(":")[0]
    raise AssertionError("no package holds " + library)


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory(prefix="qvpackage-")
        out = os.path.join(cls.work.name, "out")
        made = run(["cpack", "-G", "DEB;TGZ", "-B", out], cwd=BUILD)
        if made.returncode != 0:
            raise AssertionError("cpack failed:\n" + made.stdout + made.stderr)
        cls.deb = os.path.join(out, "qvcore_%s_%s.deb" % (
            VERSION, run(["dpkg", "--print-architecture"]).stdout.strip()))
        cls.tgz = os.path.join(out, "qvcore-%s-Linux.tar.gz" % VERSION)
        cls.root = os.path.join(cls.work.name, "root")
        subprocess.run(["dpkg", "-x", cls.deb, cls.root], check=True)

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def field(self, name):
        return run(["dpkg-deb", "-f", self.deb, name], check=True).stdout.strip()

    def test_control_fields(self):
        self.assertEqual(self.field("Package"), "qvcore")
        self.assertEqual(self.field("Version"), VERSION)
        self.assertEqual(self.field("Section"), "science")

    def test_contents(self):
        listing = run(["dpkg-deb", "-c", self.deb], check=True).stdout
        paths = [line.split()[5] for line in listing.splitlines()
                 if not line.startswith("d")]
        self.assertEqual(normalised(p[len("./usr/"):] for p in paths), expected_files())

    def test_archive_holds_the_same_tree(self):
        with tarfile.open(self.tgz) as archive:
            names = [m.name for m in archive.getmembers() if not m.isdir()]
        top = "qvcore-%s-Linux/" % VERSION
        self.assertTrue(all(n.startswith(top) for n in names), names)
        self.assertEqual(normalised(n[len(top):] for n in names), expected_files())

    def test_depends_are_the_packages_of_the_libraries_loaded(self):
        needed = set()
        for path in ["bin/" + p for p in PROGRAMS] + [LIBDIR + "/libqvcore.so." + VERSION]:
            dynamic = run(["readelf", "-d", os.path.join(self.root, "usr", path)],
                          check=True).stdout
            libraries = re.findall(r"\(NEEDED\)\s+Shared library: \[(.*)\]", dynamic)
            # The programs carry the static library, and the package holds
            # the wait policy's.
            self.assertNotIn("libqvcore.so." + MAJOR, libraries, path)
            needed.update(lib for lib in libraries if lib != "libqvwaitpolicy.so")
        depends = {d.strip().split()[0] for d in self.field("Depends").split(",")}
        self.assertEqual(depends, {owner_package(lib) for lib in needed})
        self.assertEqual(self.field("Depends").count("libhdf5"), 1)

    def test_no_empty_or_relative_library_search_path(self):
        self.assertTrue(list(linked_elf_files(self.root)))
        self.assertEqual(loose_entries(self.root), [])

    def test_recommends_the_filter_plugins_and_what_python_needs(self):
        # The plugins let the other HDF5 tools read the same files; the
        # Python package needs python3 and NumPy; bash-completion loads the
        # completions.
        self.assertEqual(self.field("Recommends"),
                         "hdf5-filter-plugin, hdf5-filter-plugin-blosc-serial, bitshuffle, "
                         "python3, python3-numpy, bash-completion")

    def test_maintainer_scripts_compile_and_clean_the_python_package(self):
        for script, command in (("postinst", "py3compile -p qvcore"),
                                ("prerm", "py3clean -p qvcore")):
            with self.subTest(script=script):
                text = run(["dpkg-deb", "-I", self.deb, script], check=True).stdout
                with open(os.path.join(SOURCE, "cmake/debian", script)) as source:
                    self.assertEqual(text, source.read())
                self.assertIn(command, text)
        control = run(["dpkg-deb", "-c", self.deb], check=True).stdout
        self.assertNotIn("__pycache__", control)

    def test_suggests_what_the_python_package_may_use(self):
        self.assertEqual(self.field("Suggests"), "libhdf5-dev, pkg-config, python3-dask, "
                         "python3-distributed, python3-xarray")

    def test_shared_library_has_its_soname_and_shlibs(self):
        library = os.path.join(self.root, "usr", LIBDIR, "libqvcore.so." + MAJOR)
        self.assertEqual(os.readlink(library), "libqvcore.so." + VERSION)
        shlibs = run(["dpkg-deb", "-I", self.deb, "shlibs"], check=True).stdout
        self.assertEqual(shlibs, "libqvcore %s qvcore (>= %s)\n" % (MAJOR, VERSION))

    def test_pages_are_compressed_as_debian_keeps_them(self):
        for page in PAGES:
            with self.subTest(page=page):
                source = os.path.join(SOURCE, "man", os.path.basename(page))
                with open(os.path.join(self.root, "usr/share/man", page + ".gz"), "rb") as f:
                    packed = f.read()
                with open(source, "rb") as f:
                    self.assertEqual(gzip.decompress(packed), f.read())
                # -9 and no name or time stamp (-n).
                self.assertEqual(packed[3] & 0x08, 0)
                self.assertEqual(packed[4:8], b"\0\0\0\0")
                self.assertEqual(packed[8], 2)

    def test_programs_run_from_the_unpacked_package(self):
        bin_dir = os.path.join(self.root, "usr/bin")
        version = run([os.path.join(bin_dir, "qvshow"), "-v"])
        self.assertEqual((version.returncode, version.stdout, version.stderr),
                         (0, "QVSHOW: Version 0.1\n", ""))
        with tempfile.TemporaryDirectory() as scratch:
            wrote = run([os.path.join(bin_dir, "qvsample"), "write"], cwd=scratch)
            self.assertEqual(wrote.returncode, 0, wrote.stderr)
            read = run([os.path.join(bin_dir, "qvsample"), "read"], cwd=scratch)
            with open(os.path.join(SOURCE, "tests/qvsample/qvsample_read.golden")) as f:
                self.assertEqual((read.returncode, read.stdout), (0, f.read()))
            listed = run([os.path.join(bin_dir, "qvshow"), "tesk_image_file.hdf"], cwd=scratch)
            self.assertEqual((listed.returncode, listed.stdout, listed.stderr), (0, "".join(
                "%-40s is %s\n" % pair for pair in [
                    ("/PRODUCT_ID", "an attribute"), ("/TeskInfoObject", "a type"),
                    ("/data", "a dataset"), ("/info", "a dataset")]), ""))

    def test_python_package_imports_from_the_unpacked_tree_with_its_library(self):
        with tempfile.TemporaryDirectory() as scratch:
            wrote = run([os.path.join(self.root, "usr/bin/qvsample"), "write"], cwd=scratch)
            self.assertEqual(wrote.returncode, 0, wrote.stderr)
            script = ("import qvcore, qvcore._library as l\n"
                      "print(qvcore.__file__)\n"
                      "print(l.LIB._name)\n"
                      "print([n.name for n in qvcore.listing('tesk_image_file.hdf')])\n"
                      "print(qvcore.read('tesk_image_file.hdf', '/data').sum())\n")
            env = dict(os.environ, PYTHONDONTWRITEBYTECODE="1",
                       PYTHONPATH=os.path.join(self.root, "usr/lib/python3/dist-packages"))
            ran = run(["/usr/bin/python3", "-c", script], cwd=scratch, env=env)
            self.assertEqual((ran.returncode, ran.stderr), (0, ""))
            package = os.path.join(self.root, "usr", PYTHON_DIR)
            self.assertEqual(ran.stdout.splitlines(), [
                os.path.join(package, "__init__.py"),
                os.path.normpath(os.path.join(self.root, "usr", LIBDIR, "libqvcore.so." + MAJOR)),
                "['/PRODUCT_ID', '/TeskInfoObject', '/data', '/info']",
                "4950.0"])

    def test_pkg_config_finds_the_unpacked_tree(self):
        env = dict(os.environ, PKG_CONFIG_PATH=os.path.join(self.root, "usr", LIBDIR,
                                                            "pkgconfig"))
        libs = run(["pkg-config", "--libs-only-L", "--libs-only-l", "qvcore"], env=env,
                   check=True).stdout.split()
        self.assertEqual([os.path.normpath(libs[0][2:]), libs[1]],
                         [os.path.join(self.root, "usr", LIBDIR), "-lqvcore"])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])

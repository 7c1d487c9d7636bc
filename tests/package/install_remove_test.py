"""The Debian package installed, used and removed as a user would, on a
system that may be changed (the fresh Debian root of
scripts/test-in-debian-root.sh, which sets QV_DISPOSABLE_ROOT=1): after
the module was imported as root, apt-get remove leaves nothing of qvcore
under /usr and the module no longer imports. Skipped, with a line, where
the system is not one to change or the run is not root's.

install_remove_test.py BUILD_DIR VERSION
"""
import os
import subprocess
import sys
import tempfile

BUILD, VERSION = sys.argv[1:3]
SKIPPED = 77


def run(argv, **kwargs):
    return subprocess.run(argv, capture_output=True, text=True, **kwargs)


def skip(why):
    print("skipped: " + why)
    sys.exit(SKIPPED)


def check(done, what):
    if done.returncode != 0:
        sys.exit("%s failed (%d):\n%s%s" % (what, done.returncode, done.stdout, done.stderr))


def main():
    if os.environ.get("QV_DISPOSABLE_ROOT") != "1":
        skip("not a system to install packages on (QV_DISPOSABLE_ROOT is not 1)")
    if os.geteuid() != 0:
        skip("installing a package needs root")
    if run(["dpkg-query", "-W", "-f", "${Status}", "qvcore"]).stdout.startswith("install ok"):
        skip("qvcore is installed here already")
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    env.pop("PYTHONPATH", None)
    with tempfile.TemporaryDirectory(prefix="qvinstall-") as work:
        check(run(["cpack", "-G", "DEB", "-B", work], cwd=BUILD), "cpack")
        arch = run(["dpkg", "--print-architecture"]).stdout.strip()
        deb = os.path.join(work, "qvcore_%s_%s.deb" % (VERSION, arch))
        check(run(["apt-get", "install", "-y", "-q", "--no-install-recommends", deb], env=env),
              "apt-get install")
        try:
            # Imported from outside any tree, so that the installed module
            # is the one found, and its bytecode is written as root.
            check(run(["/usr/bin/python3", "-c", "import qvcore; print(qvcore.__file__)"],
                      cwd="/", env=env), "import qvcore")
        finally:
            check(run(["apt-get", "remove", "-y", "-q", "qvcore"], env=env), "apt-get remove")
        left = run(["find", "/usr", "-path", "*qvcore*"]).stdout.split()
        if left:
            sys.exit("left under /usr after the remove:\n" + "\n".join(left))
        imported = run(["/usr/bin/python3", "-c", "import qvcore"], cwd="/", env=env)
        if imported.returncode == 0:
            sys.exit("qvcore still imports after the remove")
        check(run(["dpkg", "--purge", "qvcore"], env=env), "dpkg --purge")
    print("installed, imported as root and removed: nothing of qvcore left under /usr")


main()

#!/bin/sh
# Installs the Debian package with apt on a clean machine, as a user would,
# and uses it there: a fresh Debian bookworm root made with debootstrap
# stands in for the machine. In it, from a directory outside any tree,
# qvshow lists a small file made here by h5py, and Debian's python3 imports
# the Python package and lists, reads (whole, a slab), gives the attributes
# of and fails on the same file, each checked against what h5py wrote. It
# prints the packages apt brought with qvcore and checks that NumPy is
# among them; then removes the package and checks that nothing of it is
# left under /usr and that qvcore no longer imports.
#
#   tests/package/clean_install.sh BUILD_DIR ROOT [MIRROR]
#
# BUILD_DIR is a built (not instrumented) build tree, whose package cpack
# makes; ROOT a directory that does not exist yet, removed at the end
# (QV_KEEP_ROOT=1 keeps it); MIRROR defaults to http://deb.debian.org/debian.
# Needs root, debootstrap, /usr/bin/python3 with h5py, and the network to
# the mirror: it is run by hand, not by CTest, and takes some minutes.
set -eu
if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  echo "usage: clean_install.sh BUILD_DIR ROOT [MIRROR]" >&2
  exit 2
fi
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "$1" && pwd)"
root="$2"
mirror="${3:-http://deb.debian.org/debian}"
if [ -e "$root" ]; then
  echo "clean_install.sh: $root exists; give a directory to make" >&2
  exit 2
fi

out=""
cleanup() {
  if [ -n "$out" ]; then rm -rf "$out"; fi
  if mountpoint -q "$root/proc" 2>/dev/null; then umount "$root/proc"; fi
  if [ "${QV_KEEP_ROOT:-0}" != 1 ] && ! mountpoint -q "$root/proc" 2>/dev/null; then
    rm -rf --one-file-system "$root"
  fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

echo "== the package"
out="$(mktemp -d)"
(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
deb="$(ls "$out"/qvcore_*.deb)"
dpkg-deb -f "$deb" Depends Recommends

echo "== a clean Debian bookworm root in $root"
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$out/debootstrap.log" 2>&1 ||
  { cat "$out/debootstrap.log" >&2; exit 1; }
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
work="$root/tmp/qvcheck"
mkdir -p "$work"
cp "$deb" "$root/tmp/"
cp "$here/clean_install_check.py" "$work/"
/usr/bin/python3 "$here/clean_install_fixture.py" "$work"
"$build/tools/qvshow/qvshow" "$work/small.h5" >"$work/qvshow.expected"
chroot "$root" dpkg-query -W -f '${Package}\n' | sort >"$out/before"

echo "== apt-get install ./$(basename "$deb")"
chroot "$root" sh -c "apt-get update -q >/dev/null && cd /tmp &&
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q ./$(basename "$deb")" \
  >"$out/apt.log" 2>&1 || { cat "$out/apt.log" >&2; exit 1; }
chroot "$root" dpkg-query -W -f '${Package}\n' | sort >"$out/after"
echo "apt brought: $(comm -13 "$out/before" "$out/after" | tr '\n' ' ')"
for needed in qvcore python3 python3-numpy; do
  if ! grep -qx "$needed" "$out/after"; then
    echo "clean_install.sh: $needed was not installed" >&2
    exit 1
  fi
done

echo "== used there, from /"
chroot "$root" sh -c 'cd / && qvshow /tmp/qvcheck/small.h5' >"$out/qvshow.got"
cmp "$work/qvshow.expected" "$out/qvshow.got"
echo "qvshow: the same listing as the build's"
chroot "$root" sh -c 'cd / && python3 /tmp/qvcheck/clean_install_check.py /tmp/qvcheck'
chroot "$root" sh -c 'cd / && python3 -m pydoc qvcore' | head -n 3

echo "== apt-get remove qvcore, after an import as root"
chroot "$root" sh -c 'cd / && python3 -c "import qvcore"'
chroot "$root" sh -c 'DEBIAN_FRONTEND=noninteractive apt-get remove -y -q qvcore' \
  >"$out/remove.log" 2>&1 || { cat "$out/remove.log" >&2; exit 1; }
left="$(chroot "$root" find /usr -path '*qvcore*')"
if [ -n "$left" ]; then
  echo "clean_install.sh: left under /usr after the remove: $left" >&2
  exit 1
fi
if chroot "$root" sh -c 'cd / && python3 -c "import qvcore"' 2>/dev/null; then
  echo "clean_install.sh: qvcore still imports after the remove" >&2
  exit 1
fi
echo "removed: nothing of qvcore left under /usr"
echo "clean install: every check passed"

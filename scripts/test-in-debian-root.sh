#!/bin/sh
# Runs the README's test command inside a fresh minimal Debian root, so that
# the tests see only what that release ships and what the test command
# installs itself.
#
#   scripts/test-in-debian-root.sh [suite]     (default: trixie, Debian 13)
#
# Needs root (or sudo), debootstrap (installed when missing) and the network.
# The root is made in a scratch directory outside the source tree, from the
# package mirror apt already uses, and is removed at the end, whatever
# happens. The source tree is copied into it (without its build
# directories); nothing is mounted outside a private mount namespace, so
# nothing stays mounted when the run ends.
set -e
suite="${1:-trixie}"
root_dir="$(cd "$(dirname "$0")/.." && pwd)"
if [ "$(id -u)" -eq 0 ]; then as_root=""; else as_root="sudo"; fi

command -v debootstrap >/dev/null 2>&1 || "$root_dir/scripts/ensure-deps.sh" debootstrap

# The first Debian archive apt is configured with (one-line or deb822 form).
mirror="$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null |
  sed -n -e 's/^deb \(\[[^]]*\] \)\{0,1\}\(https\{0,1\}:[^ ]*\/debian\/\{0,1\}\) .*/\2/p' \
         -e 's/^URIs: *\(https\{0,1\}:[^ ]*\/debian\/\{0,1\}\)$/\1/p' | head -n 1)"
[ -n "$mirror" ] || mirror="http://deb.debian.org/debian"

scratch="$(mktemp -d "${TMPDIR:-/var/tmp}/qvcore-root.XXXXXX")"
cleanup() { $as_root rm -rf --one-file-system "$scratch"; }
trap cleanup EXIT
trap 'exit 130' INT TERM

echo "Making a minimal Debian root ($suite, from $mirror) in $scratch"
$as_root debootstrap --variant=minbase "$suite" "$scratch/root" "$mirror" >"$scratch/debootstrap.log" 2>&1 || {
  tail -n 20 "$scratch/debootstrap.log"; exit 1; }
$as_root cp /etc/resolv.conf "$scratch/root/etc/resolv.conf"

$as_root mkdir -p "$scratch/root/src"
(cd "$root_dir" && tar --exclude='./build*' --exclude='./scratch*' -cf - .) | $as_root tar -xf - -C "$scratch/root/src"

# QV_DISPOSABLE_ROOT=1 tells the tests that this system may be changed: the
# package test installs and removes the package in it.
# proc, the devices (with pseudo-terminals) and the tests' own mounts live in
# a mount namespace of this run's only.
$as_root unshare -m sh -c '
  set -e
  mount -t proc proc "$1/proc"
  mount --rbind /dev "$1/dev"
  mount --make-rslave "$1/dev"
  mount -t sysfs sysfs "$1/sys"
  exec chroot "$1" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root LANG=C.UTF-8 QV_DISPOSABLE_ROOT=1 QV_WERROR="${QV_WERROR:-OFF}" sh -c "cd /src && ./scripts/test.sh"
' sh "$scratch/root"

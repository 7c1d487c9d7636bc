"""Reads in the reading programs' sealed child: the helper
qvcore-isolated-read reads the field under the programs' sandbox (seccomp,
Landlock, QV_MEMORY_LIMIT, QV_CPU_LIMIT, QV_FOREIGN_DATA) and fills a
memfd this process made and maps, so that a file that crashes HDF5 or
passes a limit ends in a QvError with the programs' reason, and this
process goes on."""
import json
import mmap
import os
import struct
import subprocess

import numpy

from . import _location
from ._errors import QvError, UnopenableFile, system_reason

HEADER = struct.Struct("=QQ")  # the JSON's length, the values' offset
# The helper's own name starts the sandbox's lines; the module's QvError
# names qvcore already.
PREFIX = "qvcore: "
# The helper's status for a listing that left something out.
LISTED_IN_PART = 3


def helper_path():
    """The helper: QV_ISOLATED_READ when set (the build's tests), otherwise
    where the build or the package's installation put it, relative to the
    package's directory unless absolute."""
    given = os.environ.get("QV_ISOLATED_READ")
    if given:
        return given
    here = os.path.dirname(os.path.abspath(__file__))
    return os.path.normpath(os.path.join(here, _location.ISOLATED_READ))


def _entries(values, path, field):
    if values is None:
        return "-"
    try:
        values = [int(v) for v in values]
    except (TypeError, ValueError):
        raise QvError("read a slab of", path, field, "the slab's entries are not whole numbers") from None
    if any(v < 0 for v in values):
        raise QvError("read a slab of", path, field, "the slab's entries are below 0")
    return ",".join(str(v) for v in values) or "-"


def _dtype(described):
    """numpy.dtype of the helper's description: a type code, or a compound's
    names (hex-coded bytes), formats ([dtype, shape] for arrays), offsets
    and size."""
    if isinstance(described, str):
        return numpy.dtype(described)
    formats = [(_dtype(f[0]), tuple(f[1])) if isinstance(f, list) else _dtype(f)
               for f in described["formats"]]
    names = [bytes.fromhex(n).decode("utf-8", "surrogateescape") for n in described["names"]]
    return numpy.dtype({"names": names, "formats": formats, "offsets": described["offsets"],
                        "itemsize": described["itemsize"]})


def _reason(said):
    lines = [line.strip() for line in said.decode("utf-8", "replace").splitlines()]
    lines = [line[len(PREFIX):] if line.startswith(PREFIX) else line for line in lines if line]
    return "; ".join(lines) or None


def _array(descriptor):
    """The array the helper wrote: on the mapped memfd, without a copy."""
    size = os.fstat(descriptor).st_size
    if size < HEADER.size:
        raise ValueError("the helper handed over no values")
    mapped = mmap.mmap(descriptor, size, mmap.MAP_SHARED, mmap.PROT_READ | mmap.PROT_WRITE)
    # Huge pages where the child had them (see the helper), at no cost else;
    # a system without transparent huge pages refuses the advice.
    try:
        mapped.madvise(mmap.MADV_HUGEPAGE)
    except OSError:
        pass
    length, offset = HEADER.unpack_from(mapped, 0)
    header = json.loads(bytes(mapped[HEADER.size:HEADER.size + length]).decode("ascii"))
    dtype = _dtype(header["dtype"])
    shape = tuple(header["shape"])
    count = 1
    for extent in shape:
        count *= extent
    if offset + count * dtype.itemsize > size:
        raise ValueError("the helper handed over fewer values than its header says")
    if count == 0 or dtype.itemsize == 0:
        mapped.close()
        return numpy.empty(shape, dtype=dtype)
    # The array keeps the mapping; it is unmapped when the last view goes.
    return numpy.frombuffer(mapped, dtype=dtype, count=count, offset=offset).reshape(shape)


def _environment():
    """The helper's environment: this process's, its OpenMP workers waiting
    without spinning (as the module's own do) unless the caller chose a
    policy: spinning workers take the processors the reading thread needs."""
    environment = dict(os.environ)
    environment.setdefault("OMP_WAIT_POLICY", "passive")
    return environment


def _run(arguments, path, field, what, pass_fds=(), listed=False):
    """Runs the helper with arguments; its standard output when listed.
    Raises QvError with the helper's reason when it fails (a listing that
    left something out, status 3, is no failure)."""
    try:
        ended = subprocess.run(arguments, pass_fds=pass_fds, env=_environment(),
                               stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE if listed else subprocess.DEVNULL,
                               stderr=subprocess.PIPE, check=False)
    except OSError as error:
        raise QvError(what, path, field, "the isolated reader cannot be started: %s"
                      % os.strerror(error.errno)) from None
    if ended.returncode == 0 or (listed and ended.returncode == LISTED_IN_PART and ended.stdout):
        return ended.stdout
    reason = _reason(ended.stderr)
    if reason is None:
        reason = ("the isolated reader ended with status %d" % ended.returncode
                  if ended.returncode > 0 else
                  "the isolated reader was ended by signal %d" % -ended.returncode)
    why, errno = system_reason(path)
    if why is not None:
        raise UnopenableFile(what, path, field, reason, errno)
    raise QvError(what, path, field, reason)


def listing_isolated(path, what="open"):
    """The listing of the file at path as qvshow -j gives it (a list of its
    JSON objects), scanned in the sealed child."""
    listed = _run([helper_path(), "--list", os.fsdecode(path)], path, None, what, listed=True)
    try:
        return [json.loads(line) for line in listed.decode("utf-8", "surrogateescape").splitlines()
                if line]
    except ValueError as error:
        raise QvError(what, path, None, "the isolated listing cannot be read: %s" % error) from None


def read_isolated(path, field, start=None, count=None, what="read", step=None, listed=None):
    """The values of field (a dataset or an attribute) of the file at path,
    or a slab of them (every step-th value of a dataset's slab, when
    given), read in the sealed child (see qvcore.read). listed ("dataset"
    or "attribute"): field is the full name a listing gave it, read with no
    scan of the file."""
    arguments = [helper_path(), os.fsdecode(path), field, "", _entries(start, path, field),
                 _entries(count, path, field)]
    if listed is not None:
        arguments.insert(1, "--" + listed)
    if step is not None:
        arguments.append(_entries(step, path, field))
    descriptor = os.memfd_create("qvcore-values", os.MFD_CLOEXEC)
    try:
        arguments[arguments.index("")] = str(descriptor)
        _run(arguments, path, field, what, pass_fds=(descriptor,))
        try:
            return _array(descriptor)
        except (ValueError, KeyError, TypeError) as error:
            raise QvError(what, path, field, str(error)) from None
    finally:
        os.close(descriptor)

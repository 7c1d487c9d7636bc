"""QvError, and the library's reasons for a failure."""
import os

from ._library import LIB, quiet


class QvError(Exception):
    """A failure of qvcore on one file (and field): path and field name what
    failed, reason is the library's own account (its messages, one after the
    other), or the module's when the library gave none."""

    def __init__(self, what, path, field=None, reason=None):
        self.path = os.fsdecode(path)
        self.field = field
        self.reason = reason or "no reason given"
        where = "'%s'" % self.path if field is None else "'%s' of '%s'" % (field, self.path)
        self.what = what
        super().__init__("qvcore: cannot %s %s: %s" % (what, where, self.reason))

    __str__ = Exception.__str__

    def __reduce__(self):
        # Made again from its parts, so that it travels between processes.
        return (type(self), (self.what, self.path, self.field, self.reason))


class MissingName(QvError, KeyError):
    """A QvError for a name the file does not hold: also a KeyError."""


class UnopenableFile(QvError, OSError):
    """A QvError for a file that cannot be opened: also an OSError, with the
    system's errno (None when the file opens but is not HDF5) and the file's
    name."""

    def __init__(self, what, path, field=None, reason=None, errno=None):
        super().__init__(what, path, field, reason)
        self.errno = errno
        self.strerror = reason
        self.filename = self.path

    def __reduce__(self):
        return (type(self), (self.what, self.path, self.field, self.reason, self.errno))


def scan_failure(what, path, field):
    """The QvError of a scan of the file at path that failed (call after the
    scan): UnopenableFile, with the system's reason added, where the file
    could not be opened."""
    reason = library_reason()
    if reason is None or not reason.startswith("Failed to open file"):
        return QvError(what, path, field, reason)
    why, errno = system_reason(path)
    return UnopenableFile(what, path, field, reason + (": " + why if why else ""), errno)


def read_failure(path, field):
    """What the library said of a read of the dataset field of the file at
    path that failed, and, where one of its filters cannot be decoded here,
    which (as qvunpack names it)."""
    reasons = [library_reason()]
    filter_id = LIB.undecodableFilter(os.fsencode(path), field.encode("utf-8", "surrogateescape"))
    if filter_id > 0:
        name = LIB.filterName(filter_id)
        reasons.append("'%s' is compressed with filter %d%s, which cannot be decoded here"
                       % (field, filter_id, " (%s)" % name.decode("ascii", "replace")
                          if name else ""))
    return "; ".join(reason for reason in reasons if reason) or None


def system_reason(path):
    """Why the system will not let path be read, as the programs say it (such
    as "No such file or directory"), with its errno; (None, None) when it
    can be read."""
    try:
        with open(path, "rb"):
            return None, None
    except OSError as error:
        return os.strerror(error.errno) if error.errno else str(error), error.errno


def start_call():
    """Before a library call: HDF5 kept quiet, and what the library said
    before, on this thread, forgotten."""
    quiet()
    LIB.clearLibraryMessages()


def library_reason():
    """What the library said on this thread since start_call, its lines joined
    by "; ", or None."""
    said = LIB.libraryMessages() or b""
    lines = [line.strip() for line in said.decode("utf-8", "replace").splitlines()]
    lines = [line for line in lines if line]
    return "; ".join(lines) or None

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
        super().__init__("qvcore: cannot %s %s: %s" % (what, where, self.reason))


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

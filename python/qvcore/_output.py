"""A file written whole or not at all: the writer writes a temporary beside
it, which takes the file's place (its name, its permission bits) only once
complete and on the disk; a failure removes the temporary and leaves a file
that was there byte for byte as it was. Symbolic links are followed (the
file they lead to is replaced), and a device or other special file, which
has no contents to keep, is written in place."""
import os
import stat
import tempfile


def _umask():
    """The process's umask, read without changing it (other threads may be
    making files)."""
    try:
        with open("/proc/self/status") as status:
            for line in status:
                if line.startswith("Umask:"):
                    return int(line.split()[1], 8)
    except (OSError, ValueError):
        pass
    return 0o022


def _sync(path, flags):
    descriptor = os.open(path, flags)
    try:
        os.fsync(descriptor)
    finally:
        os.close(descriptor)


class PendingOutput:
    """The temporary of the output at path: name is where to write. Raises
    OSError where a plain open of path for writing would fail or the
    temporary cannot be made beside it."""

    def __init__(self, path):
        self.target = os.path.realpath(path)
        self.name = self.target
        self.temporary = None
        try:
            info = os.stat(self.target)
        except FileNotFoundError:
            info = None
        if info is not None and stat.S_ISDIR(info.st_mode):
            raise IsADirectoryError(21, os.strerror(21), path)
        if info is not None and not stat.S_ISREG(info.st_mode):
            return  # a device: written in place
        if info is not None and not os.access(self.target, os.W_OK):
            raise PermissionError(13, os.strerror(13), path)
        directory, base = os.path.split(self.target)
        descriptor, self.temporary = tempfile.mkstemp(prefix="." + base + ".", suffix=".tmp",
                                                      dir=directory)
        self.name = self.temporary
        try:
            os.close(descriptor)
            mode = stat.S_IMODE(info.st_mode) if info is not None else 0o666 & ~_umask()
            os.chmod(self.temporary, mode)
        except OSError:
            self.discard()
            raise

    def commit(self):
        """Brings the temporary to the disk and renames it over the output,
        then brings the directory's new entry to the disk. Raises OSError
        (the temporary removed) when that fails."""
        if self.temporary is None:
            return
        try:
            _sync(self.temporary, os.O_WRONLY)
            os.replace(self.temporary, self.target)
        except OSError:
            self.discard()
            raise
        self.temporary = None
        _sync(os.path.dirname(self.target), os.O_RDONLY | os.O_DIRECTORY)

    def discard(self):
        """Removes the temporary (nothing when there is none)."""
        if self.temporary is not None:
            try:
                os.unlink(self.temporary)
            except OSError:
                pass
            self.temporary = None

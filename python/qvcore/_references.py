"""A read-only mapping over chunk references (fsspec's reference format,
version 1, as qvshow -r writes it), which zarr takes as its store:

    import qvcore, zarr
    group = zarr.open(qvcore.references("refs.json"), mode="r")

(with zarr 3, qvcore.references gives fsspec's reference filesystem in a
zarr store instead: zarr 3 takes no mapping as a store).

A key that names metadata gives its text, an inlined chunk its bytes, and a
referenced chunk the byte range of its file, read through fsspec (any URL
fsspec opens: a path, http://, s3://); a file on a local file system is
read by offset (pread) from any thread, with no file object made for each
chunk, and the first MOST_KEPT_OPEN such files are kept open. A chunk
never written has no key: the mapping raises KeyError for it, and zarr
gives the fill value."""
import base64
import collections.abc
import json
import os
import threading
import weakref

# Local files a mapping keeps open; the references of many files read the
# others by opening them for each chunk, within the process's descriptors.
MOST_KEPT_OPEN = 64


def _close_all(descriptors):
    for descriptor in descriptors:
        os.close(descriptor)
    descriptors.clear()


def _opened(path):
    return os.open(path, os.O_RDONLY | getattr(os, "O_CLOEXEC", 0))


def _read_at(descriptor, offset, length):
    """length bytes at offset of the open file (fewer where it ends)."""
    data = os.pread(descriptor, length, offset)
    if len(data) in (0, length):
        return data
    # pread may give less than asked of a large range: the rest follows.
    parts = [data]
    done = len(data)
    while done < length:
        more = os.pread(descriptor, length - done, offset + done)
        if not more:
            break
        parts.append(more)
        done += len(more)
    return b"".join(parts)


class References(collections.abc.MutableMapping):
    """The references of refs: a file name (or URL) of the JSON, or the
    JSON already read (a dict). storage_options go to fsspec for the
    files the references name. Writing raises, as a read-only store does."""

    def __init__(self, refs, **storage_options):
        import fsspec  # only when references are read
        if isinstance(refs, (str, bytes)) or hasattr(refs, "__fspath__"):
            with fsspec.open(refs, "rb") as f:
                refs = json.load(f)
        if refs.get("version") != 1 or not isinstance(refs.get("refs"), dict):
            raise ValueError("not chunk references of version 1")
        self._refs = refs["refs"]
        self._options = storage_options
        # Each URL's file system and path, and for a local file its
        # descriptor, open for reading while the mapping lives.
        self._sources = {}
        self._descriptors = []
        self._closer = weakref.finalize(self, _close_all, self._descriptors)
        self._lock = threading.Lock()

    def close(self):
        """Closes the files the mapping holds open, once no read is under
        way (reading again opens them again)."""
        with self._lock:
            _close_all(self._descriptors)
            self._sources.clear()

    def __reduce__(self):
        # Open files stay behind: the copy opens its own.
        return (_rebuilt, ({"version": 1, "refs": self._refs}, self._options))

    def _source(self, url):
        """(file system, path, local, descriptor) of url: whether it is a
        local file, and the descriptor kept open for it, else None."""
        import fsspec  # only when references are read
        from fsspec.implementations.local import LocalFileSystem
        with self._lock:
            found = self._sources.get(url)
            if found is None:
                fs, path = fsspec.core.url_to_fs(url, **self._options)
                local = isinstance(fs, LocalFileSystem)
                descriptor = None
                if local and len(self._descriptors) < MOST_KEPT_OPEN:
                    descriptor = _opened(path)
                    self._descriptors.append(descriptor)
                found = (fs, path, local, descriptor)
                self._sources[url] = found
            return found

    def __getitem__(self, key):
        value = self._refs[key]
        if isinstance(value, str):
            if value.startswith("base64:"):
                return base64.b64decode(value[7:])
            return value.encode("utf-8")
        if isinstance(value, list) and len(value) == 3:
            url, offset, length = value
            fs, path, local, descriptor = self._source(url)
            if descriptor is not None:
                data = _read_at(descriptor, offset, length)
            elif local:
                once = _opened(path)
                try:
                    data = _read_at(once, offset, length)
                finally:
                    os.close(once)
            else:
                data = fs.cat_file(path, start=offset, end=offset + length)
            if len(data) != length:
                raise OSError(f"{url}: {length} bytes at {offset} are not all there")
            return data
        raise ValueError(f"reference {key!r} has no form of version 1")

    def __contains__(self, key):
        return key in self._refs

    def __iter__(self):
        return iter(self._refs)

    def __len__(self):
        return len(self._refs)

    def __setitem__(self, key, value):
        raise PermissionError("chunk references are read-only")

    def __delitem__(self, key):
        raise PermissionError("chunk references are read-only")


def _rebuilt(refs, options):
    return References(refs, **options)


def _zarr_major():
    import zarr
    return int(zarr.__version__.split(".")[0])


def references(refs, **storage_options):
    """A read-only store over the chunk references refs (a file name or the
    JSON as a dict), for zarr.open(..., mode="r"): with zarr 2, the mapping
    above; with zarr 3, which takes no mapping but its own stores, fsspec's
    reference filesystem in zarr's FsspecStore (fsspec releases that zarr 3
    runs on leave missing chunks to zarr)."""
    if _zarr_major() < 3:
        return References(refs, **storage_options)
    from zarr.storage import FsspecStore
    # The filesystems of the files referenced run in zarr's event loop, as
    # the reference filesystem does (a local one is wrapped by fsspec).
    options = {"fo": refs, "remote_options": dict(storage_options, asynchronous=True)}
    return FsspecStore.from_url("reference://", storage_options=options, read_only=True)

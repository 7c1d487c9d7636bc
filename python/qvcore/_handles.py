"""HDF5 identifiers the module holds for the length of a block."""
import contextlib


@contextlib.contextmanager
def owned(identifier, close, failure="HDF5 cannot open it"):
    """An HDF5 identifier, closed with close when the block ends; ValueError
    saying failure when HDF5 gave none."""
    if identifier < 0:
        raise ValueError(failure)
    try:
        yield identifier
    finally:
        close(identifier)

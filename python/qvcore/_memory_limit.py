"""The memory a read's values may take: QV_MEMORY_LIMIT (MiB), as the
reading programs take it; half the machine's memory when it is not set,
none when it is 0."""
import os

MIB = 1 << 20
LEAST = 16
MOST = (1 << 44) - 1

SETTING_RANGE = ("QV_MEMORY_LIMIT takes a whole number of MiB from %d to %d, or 0 for no limit"
                 % (LEAST, MOST))


def memory_limit():
    """The limit in MiB, or None for none. Raises ValueError, with the
    setting's range, for a value the module cannot honour."""
    text = os.environ.get("QV_MEMORY_LIMIT", "")
    if text == "":
        try:
            return os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGE_SIZE") // 2 // MIB or None
        except (ValueError, OSError):
            return None
    if not (text.isascii() and text.isdigit()):
        raise ValueError(SETTING_RANGE)
    mebibytes = int(text)
    if mebibytes == 0:
        return None
    if mebibytes < LEAST or mebibytes > MOST:
        raise ValueError(SETTING_RANGE)
    return mebibytes


def check_within_limit(nbytes):
    """Raises ValueError, saying why, when values of nbytes bytes would pass
    the limit (or the setting cannot be honoured)."""
    mebibytes = memory_limit()
    if mebibytes is not None and nbytes > mebibytes * MIB:
        raise ValueError("its values take %d bytes, more than the memory limit of %d MiB; "
                         "QV_MEMORY_LIMIT=MiB sets another (0: none)" % (nbytes, mebibytes))

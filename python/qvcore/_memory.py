"""The memory the system has available."""


def available_bytes():
    """MemAvailable of /proc/meminfo in bytes, or None where it is not told."""
    try:
        with open("/proc/meminfo") as info:
            for line in info:
                if line.startswith("MemAvailable:"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return None

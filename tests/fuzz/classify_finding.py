"""Tells whose fault a fuzz finding is, from the report its fuzz target
prints when run on the input again.

    classify_finding.py REPORT

Prints "hdf5" when the fault lies inside the HDF5 library itself: the
innermost frame of the fault that is neither the sanitizer's runtime, the
fuzzer's nor the C library's lies in libhdf5, and no memory that the report
names was allocated or freed by our code (a block merely nearest to a wild
access before its start does not count). Prints "ours" otherwise (also when
the report shows no stack at all), and "none" when the input no longer
fails.
"""
import re
import sys

FRAME = re.compile(r"^\s*#(\d+) 0x[0-9a-f]+\s+(?:in (\S+)\s*)?(.*)$")

# Frames that tell nothing about whose code went wrong.
RUNTIME = re.compile(
    r"(^__asan|^__interceptor_|^__sanitizer|^__ubsan|^__lsan|^fuzzer::|^__libc_|^_start$"
    r"|^malloc$|^calloc$|^realloc$|^free$|^operator new|^operator delete|^mem\w+$|^str\w+$"
    r"|^wmem\w+$|^printf_common|^__vfprintf|^vfprintf$|^fprintf$|^__strlen|^__mem"
    r"|^__GI_|^raise$|^abort$|^__restore_rt$|^<unknown>$)")
RUNTIME_MODULE = re.compile(r"(libclang_rt|compiler-rt|/libc\.so|libc-|linux-vdso|libgcc_s"
                            r"|libstdc\+\+|ld-linux)")
HDF5_MODULE = re.compile(r"libhdf5")
# HDF5 calls that hand the caller memory it must give back: a leak of such
# memory is the caller's. Reads of variable-length data are not among them:
# when such a read fails halfway, HDF5 loses the strings it converted so far
# in its own conversion buffer, before any reach the caller (a successful
# read's strings are checked by the ordinary tests, where any leak fails).
CALLER_OWNED = {"H5Tget_member_name", "H5Tget_tag", "H5Pget_class_name", "H5Iget_name",
                "H5Fget_name"}


def stacks(report):
    """The report's stacks, each a list of (function, location), in order."""
    result, current = [], None
    for line in report.splitlines():
        match = FRAME.match(line)
        if match:
            if match.group(1) == "0" or current is None:
                current = []
                result.append(current)
            current.append((match.group(2) or "<unknown>", match.group(3)))
        elif current is not None and line.strip() == "":
            current = None
    return result


def first_telling(stack):
    for function, location in stack:
        if RUNTIME.search(function) or RUNTIME_MODULE.search(location):
            continue
        return function, location
    return None


def in_hdf5(frame):
    return frame is not None and HDF5_MODULE.search(frame[1]) is not None


def hdf5_entry(stack):
    """The HDF5 call through which our code entered HDF5 in the stack."""
    entry = None
    for function, location in stack:
        if HDF5_MODULE.search(location):
            entry = function
        elif entry is not None and not RUNTIME_MODULE.search(location):
            return entry
    return entry


# Frames of the sanitizer runtime itself: an allocation made on its behalf
# (the stack attributes of a thread it sets up, say) is not a leak of the
# code under test.
SANITIZER_INTERNAL = re.compile(r"^(__asan|__lsan|__sanitizer|__ubsan)::")


def made_by_runtime(stack):
    return any(SANITIZER_INTERNAL.search(function) for function, _ in stack[1:])


def classify_leak(found):
    found = [stack for stack in found if not made_by_runtime(stack)]
    if not found:
        return "none"
    for stack in found:
        if not in_hdf5(first_telling(stack)) or hdf5_entry(stack) in CALLER_OWNED:
            return "ours"
    return "hdf5"


def classify(report):
    if "ERROR:" not in report and "runtime error" not in report and "ALARM" not in report:
        return "none"
    found = stacks(report)
    if not found:
        return "ours"
    if "LeakSanitizer" in report:
        return classify_leak(found)
    if not in_hdf5(first_telling(found[0])):
        return "ours"
    # An access before the start of a block is a wild one: the block named is
    # only the nearest, not one that HDF5 was handed.
    if "bytes to the left of" in report:
        return "hdf5"
    # Memory the fault touched: whoever allocated or freed it must be HDF5
    # too, or our code handed HDF5 a wrong buffer.
    for stack in found[1:]:
        frame = first_telling(stack)
        if frame is not None and not in_hdf5(frame):
            return "ours"
    return "hdf5"


if __name__ == "__main__":
    with open(sys.argv[1], errors="replace") as report:
        print(classify(report.read()))

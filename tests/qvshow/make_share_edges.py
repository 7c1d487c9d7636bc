"""Writes files whose listing on several processes meets the edges of the
split, with h5py.

    make_share_edges.py DIR

DIR/slash_attribute.h5: a root attribute "g/x" (left out: no parent yet),
a group /a holding a group whose full name is too long (left out), and a
group /g/x holding another such group, which lies below the attribute's
name and is recorded only because /a's record came between them.
"""
import os
import sys

import h5py


def main():
    out = sys.argv[1]
    long_name = "L" * 260
    with h5py.File(os.path.join(out, "slash_attribute.h5"), "w") as f:
        f.attrs["g/x"] = 1
        f.create_group("a/" + long_name)
        f.create_group("g/x/" + long_name)
        for i in range(5):
            f.create_group("m%d" % i)


if __name__ == "__main__":
    main()

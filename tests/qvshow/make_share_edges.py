"""Writes files whose listing on several processes meets the edges of the
split, with h5py.

    make_share_edges.py DIR

DIR/slash_attribute.h5: a root attribute "g/x" (left out: no parent yet),
a group /a holding a group whose full name is too long (left out), and a
group /g/x holding another such group, which lies below the attribute's
name and is recorded only because /a's record came between them.

DIR/aliases.h5: objects met again by other hard links in later members
of the root (so in other shares), a group met again whose members are
listed again, soft and external links among them, and a name that is not
UTF-8.
"""
import os
import sys

import h5py
import numpy as np


def main():
    out = sys.argv[1]
    long_name = "L" * 260
    with h5py.File(os.path.join(out, "slash_attribute.h5"), "w") as f:
        f.attrs["g/x"] = 1
        f.create_group("a/" + long_name)
        f.create_group("g/x/" + long_name)
        for i in range(5):
            f.create_group("m%d" % i)
    with h5py.File(os.path.join(out, "aliases.h5"), "w") as f:
        f.create_dataset("a", data=np.arange(4, dtype="<i4"), maxshape=(None,), chunks=(2,))
        f["a"].attrs["units"] = "m"
        f.create_group("b/inner").attrs["n"] = np.int16(3)
        f["b/a_again"] = f["a"]
        f["b/soft"] = h5py.SoftLink("/a")
        f["c"] = f["b"]
        f["d"] = h5py.ExternalLink("other.h5", "/x")
        f[b"\xe9t\xe9"] = f["b/inner"]
        f["z"] = f["a"]
        f["zz"] = h5py.SoftLink("/nowhere")


if __name__ == "__main__":
    main()

"""Prints every object of an HDF5 file, its type, shape, storage and value,
one line each, as an independent reader sees them.

Usage: describe_h5.py FILE

Objects come depth first, children in name order; each object's line is
followed by the lines of its attributes (in name order). Types are spelled
out member by member; a committed type is named by its path."""
import sys

import h5py
import numpy as np
from h5py import h5d, h5o, h5t


def committed_paths(f):
    paths = {}

    def visit(name, obj):
        if isinstance(obj, h5py.Datatype):
            paths[h5o.get_info(obj.id).addr] = "/" + name

    f.visititems(visit)
    return paths


def type_text(t, named):
    if t.committed():
        return "committed " + named.get(h5o.get_info(t).addr, "?")
    return plain_type_text(t, named)


def plain_type_text(t, named):
    kind = t.get_class()
    if kind == h5t.STRING:
        if t.is_variable_str():
            return "vlen-string"
        pad = {h5t.STR_NULLTERM: "nullterm", h5t.STR_NULLPAD: "nullpad",
               h5t.STR_SPACEPAD: "spacepad"}[t.get_strpad()]
        cset = {h5t.CSET_ASCII: "ascii", h5t.CSET_UTF8: "utf8"}[t.get_cset()]
        return "string%d/%s/%s" % (t.get_size(), pad, cset)
    if kind == h5t.COMPOUND:
        members = ["%s@%d:%s" % (t.get_member_name(i).decode(), t.get_member_offset(i),
                                 plain_type_text(t.get_member_type(i), named))
                   for i in range(t.get_nmembers())]
        return "compound%d{%s}" % (t.get_size(), ", ".join(members))
    if kind == h5t.ARRAY:
        return "array%s:%s" % (list(t.get_array_dims()), plain_type_text(t.get_super(), named))
    return t.dtype.str


def plain(value):
    """Numpy values as plain Python lists, tuples, numbers and bytes."""
    if isinstance(value, np.ndarray):
        return [plain(item) for item in value] if value.ndim else plain(value[()])
    if isinstance(value, np.generic):
        return plain(value.item())
    if isinstance(value, tuple):
        return tuple(plain(item) for item in value)
    return value


def value_text(value):
    return repr(plain(value))


def storage_text(ds):
    plist = ds.id.get_create_plist()
    layout = {h5d.CONTIGUOUS: "contiguous", h5d.CHUNKED: "chunked",
              h5d.COMPACT: "compact"}[plist.get_layout()]
    return "%s chunks=%s filters=%d compression=%s level=%s" % (
        layout, ds.chunks, plist.get_nfilters(), ds.compression, ds.compression_opts)


def print_attributes(obj, path, named):
    for name in sorted(obj.attrs.keys()):
        attr = obj.attrs.get_id(name)
        print("attribute %s/%s type=%s shape=%s value=%s" % (
            path.rstrip("/"), name, type_text(attr.get_type(), named), attr.shape,
            value_text(obj.attrs[name])))


def print_group(group, path, named):
    for name in sorted(group.keys()):
        child = group[name]
        child_path = path.rstrip("/") + "/" + name
        if isinstance(child, h5py.Group):
            comment = group.id.get_comment(name.encode())
            print("group %s comment=%r" % (child_path, comment.decode() if comment else None))
            print_attributes(child, child_path, named)
            print_group(child, child_path, named)
        elif isinstance(child, h5py.Dataset):
            print("dataset %s type=%s shape=%s %s value=%s" % (
                child_path, type_text(child.id.get_type(), named), child.shape,
                storage_text(child), value_text(child[()])))
            print_attributes(child, child_path, named)
        else:
            print("datatype %s type=%s" % (child_path, plain_type_text(child.id, named)))
            print_attributes(child, child_path, named)


def main():
    with h5py.File(sys.argv[1], "r") as f:
        named = committed_paths(f)
        print_attributes(f, "/", named)
        print_group(f, "/", named)


main()

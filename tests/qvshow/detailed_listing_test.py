"""qvshow -j and -l against h5py, the independent reader: for every node of
the fixtures of make_detail_fixtures.py, every fact of -j equals what h5py
reports, -l carries the same facts, every -j line parses as JSON, the names
of -j are those of the plain listing, and hostile names come back byte for
byte.

    detailed_listing_test.py QVSHOW"""
import base64
import glob
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

import h5py
import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
QVSHOW = None
FIXTURES = None

# The filters qvcore decodes itself, whatever HDF5 has.
CORPUS = "/usr/lib/python3/dist-packages/tables/tests"

NATIVE_FILTERS = {1, 2, 3, 4, 307, 32000, 32001, 32004, 32008, 32015}

FORMATS = {("i", 1): "schar", ("u", 1): "uchar", ("i", 2): "short", ("u", 2): "ushort",
           ("i", 4): "int", ("u", 4): "uint", ("i", 8): "long", ("u", 8): "ulong",
           ("f", 4): "float", ("f", 8): "double"}
LAYOUTS = {h5py.h5d.COMPACT: "compact", h5py.h5d.CONTIGUOUS: "contiguous",
           h5py.h5d.CHUNKED: "chunked", h5py.h5d.VIRTUAL: "virtual"}
KINDS = {"is an attribute": "attribute", "is a group": "group", "is a dataset": "dataset",
         "is a type": "datatype"}


def run(*words):
    return subprocess.run([QVSHOW] + list(words), cwd=FIXTURES, capture_output=True)


def decode_name(text):
    """The bytes of a name from its JSON text: an escape \\u0080 to \\u00ff
    stands for a byte that is not UTF-8 (a UTF-8 character is never
    escaped), so it is turned into the surrogate Python's surrogateescape
    gives such a byte before the JSON is read."""
    marked = re.sub(r'(\\\\)|\\u00([89a-fA-F][0-9a-fA-F])',
                    lambda m: m.group(1) or "\\udc" + m.group(2), text)
    return json.loads(marked).encode("utf-8", "surrogateescape")


def json_lines(name):
    result = run("-j", name + ".h5")
    lines = result.stdout.decode("utf-8").splitlines()
    return result, [json.loads(line) for line in lines], lines


# Code points a terminal or a reader takes for something else: C1 controls,
# bidirectional controls, the line and paragraph separators.
HIDDEN = set(range(0x80, 0xA0)) | set(range(0x202A, 0x202F)) | set(range(0x2066, 0x206A)) | {
    0x2028, 0x2029}


def as_plain_listing_writes(name):
    """A name's bytes as the plain listing writes them: as they are, or,
    when they hold control characters, hidden code points, bytes that are
    not UTF-8 or a backslash, with those escaped and each backslash
    doubled."""
    text = name.decode("utf-8", "surrogateescape")
    short = {"\\": "\\\\", "\n": "\\n", "\t": "\\t", "\r": "\\r"}

    def written(c):
        point = ord(c)
        if c in short:
            return short[c]
        if 0xDC80 <= point <= 0xDCFF:
            return "\\x%02x" % (point - 0xDC00)
        if point < 0x20 or point == 0x7F:
            return "\\x%02x" % point
        if point in HIDDEN:
            return "\\u%04x" % point
        return c
    return "".join(written(c) for c in text).encode("utf-8")


def plain_names(name):
    """The names and kinds of the plain listing: each record ends in
    blanks, "is", its kind word and a newline."""
    out = run(name + ".h5").stdout
    records = re.finditer(rb"(.*?) +(is an attribute|is a group|is a dataset|is a type)\n",
                          out, re.S)
    return [(m.group(1), KINDS[m.group(2).decode()]) for m in records]


def holds_sequence(dtype):
    """Whether a variable-length sequence lies in the type, which the
    library has no format name for (a variable-length string it has)."""
    if h5py.check_vlen_dtype(dtype) is not None and h5py.check_string_dtype(dtype) is None:
        return True
    return dtype.names is not None and any(holds_sequence(dtype.fields[n][0])
                                           for n in dtype.names)


def holds_compound(dtype):
    """Whether a compound or a reference lies inside the compound type."""
    def compound(member):
        return (member.subdtype is not None and compound(member.subdtype[0])) or \
            member.names is not None or member.kind == "O"
    return dtype.names is not None and any(compound(dtype.fields[n][0]) for n in dtype.names)


def expected_format(dtype, tid):
    if holds_sequence(dtype) or tid.get_class() in (h5py.h5t.BITFIELD, h5py.h5t.REFERENCE):
        return None
    if dtype.kind in "SU" or h5py.check_string_dtype(dtype) is not None:
        return "string"
    if dtype.names is not None:
        return "compound"
    if h5py.check_enum_dtype(dtype) is not None:
        return None
    if dtype.kind == "f" and dtype.itemsize == 2:
        return "float"  # read as a float: float16 is no native type
    return FORMATS.get((dtype.kind, dtype.itemsize))


def expected_shape(shape):
    if shape is None:
        return None
    return list(shape) if shape else [0]


def native_layout(dtype):
    """The size and alignment of the type in native form, as C lays it out
    (float16 is read as a float)."""
    if dtype.subdtype is not None:
        size, align = native_layout(dtype.subdtype[0])
        return size * int(np.prod(dtype.subdtype[1])), align
    if dtype.names is None:
        if dtype.kind == "f" and dtype.itemsize == 2:
            return 4, 4
        return dtype.itemsize, 1 if dtype.kind in "SV" else dtype.itemsize
    offset, widest = 0, 1
    for name in dtype.names:
        size, align = native_layout(dtype.fields[name][0])
        offset = -(-offset // align) * align + size
        widest = max(widest, align)
    return -(-offset // widest) * widest, widest


def expected_bytes(shape, dtype, tid):
    """Elements times the native element size (as stored for a type without
    a format name); None where that is not the one numpy gives (a sequence
    is stored as HDF5's length and pointer, and HDF5 lays a compound that
    holds another or a reference out in native form as C does not)."""
    if holds_sequence(dtype) or holds_compound(dtype):
        return None
    if shape is None:
        return 0
    size = native_layout(dtype)[0] if expected_format(dtype, tid) else tid.get_size()
    return int(np.prod(shape, dtype=np.uint64)) * size


CLASSES = {h5py.h5t.INTEGER: "integer", h5py.h5t.FLOAT: "float", h5py.h5t.STRING: "string",
           h5py.h5t.ENUM: "enum", h5py.h5t.COMPOUND: "compound", h5py.h5t.ARRAY: "array",
           h5py.h5t.VLEN: "vlen", h5py.h5t.REFERENCE: "reference", h5py.h5t.OPAQUE: "opaque",
           h5py.h5t.BITFIELD: "bitfield", h5py.h5t.TIME: "time"}
PADDINGS = {h5py.h5t.STR_NULLTERM: "nullterm", h5py.h5t.STR_NULLPAD: "nullpad",
            h5py.h5t.STR_SPACEPAD: "spacepad"}


def expected_type(tid):
    """The "type" object of -j and the short form of -l, read from h5py's
    type object: (JSON object, short text)."""
    cls = CLASSES[tid.get_class()]
    size = tid.get_size()
    ordered = cls in ("integer", "float", "enum", "bitfield", "time")
    atomic = tid.get_super() if cls == "enum" else tid  # an enum has its base's order
    if cls == "time":  # h5py tells a time type's order by the type alone
        big = tid in (h5py.h5t.UNIX_D32BE, h5py.h5t.UNIX_D64BE)
    else:
        big = ordered and atomic.get_order() == h5py.h5t.ORDER_BE
    obj = {"class": cls, "bytes": size,
           "order": ("big" if big else "little") if ordered else None}
    suffix = " big-endian" if big and cls != "enum" else ""
    if cls == "integer":
        signed = tid.get_sign() != h5py.h5t.SGN_NONE
        obj["signed"] = signed
        text = "int" if signed and size == 4 else "%sint%d" % ("" if signed else "u", size * 8)
    elif cls == "float":
        text = {4: "float", 8: "double"}.get(size, "float%d" % (size * 8))
    elif cls == "string":
        variable = tid.is_variable_str()
        utf8 = tid.get_cset() == h5py.h5t.CSET_UTF8
        obj.update({"length": None if variable else size, "variable": variable,
                    "charset": "utf-8" if utf8 else "ascii",
                    "padding": PADDINGS[tid.get_strpad()]})
        if variable:
            text = "vlen string(utf-8)" if utf8 else "vlen string"
        else:
            text = "string(%d, %s)" % (size, "utf-8" if utf8 else "ascii")
    elif cls == "enum":
        obj["base"], base_text = expected_type(tid.get_super())
        names = [tid.get_member_name(i).decode() for i in range(tid.get_nmembers())]
        values = [int(tid.get_member_value(i)) for i in range(tid.get_nmembers())]
        obj["members"] = dict(zip(names, values))
        text = "enum %s {%s}" % (base_text, ", ".join("%s=%d" % m for m in zip(names, values)))
    elif cls == "compound":
        fields, texts = [], []
        for i in range(tid.get_nmembers()):
            name = tid.get_member_name(i).decode()
            member, member_text = expected_type(tid.get_member_type(i))
            fields.append({"name": name, "offset": tid.get_member_offset(i), "type": member})
            texts.append("%s: %s" % (name, member_text))
        obj["fields"] = fields
        text = "compound {%s}" % ", ".join(texts)
    elif cls == "array":
        dims = list(tid.get_array_dims())
        obj["dims"] = dims
        obj["base"], base_text = expected_type(tid.get_super())
        text = "%s[%s]" % (base_text, ",".join(map(str, dims)))
    elif cls == "vlen":
        obj["base"], base_text = expected_type(tid.get_super())
        text = "vlen " + base_text
    elif cls == "opaque":
        tag = tid.get_tag().decode()
        obj["tag"] = tag
        text = "opaque(%d%s)" % (size, ', "%s"' % tag if tag else "")
    elif cls == "reference":
        text = ("object reference" if tid == h5py.h5t.STD_REF_OBJ else "region reference"
                if tid == h5py.h5t.STD_REF_DSETREG else "reference(%d)" % size)
    else:
        text = "%s(%d)" % (cls, size)
    return obj, text + suffix


def type_object(f, obj):
    """h5py's type object of the node of -j line obj, or None when h5py
    cannot open it."""
    node = obj["name"]
    try:
        if obj["kind"] == "datatype":
            return f[node].id
        if obj["kind"] == "dataset":
            return f[node].id.get_type()
        owner, name = node.rsplit("/", 1)
        return f[owner or "/"].attrs.get_id(name.encode("utf-8", "surrogateescape")).get_type()
    except (KeyError, OSError, ValueError):
        return None


def format_column(obj, text):
    """What -l writes where the format stands: the format name where it says
    all (a number stored little-endian in its native size), else the short
    form of the type cut after 40 characters."""
    native = {name: size for (_, size), name in FORMATS.items()}
    kind = obj["type"]["class"]
    if (obj.get("format") and kind in ("integer", "float") and obj["type"]["order"] == "little"
            and native.get(obj["format"]) == obj["type"]["bytes"]):
        return obj["format"]
    return text if len(text) <= 40 else text[:40] + "..."


def human(count):
    if count < 1024:
        return "%d B" % count
    scaled, unit = count / 1024.0, 0
    while scaled >= 1024.0 and unit < 5:
        scaled, unit = scaled / 1024.0, unit + 1
    return "%.1f %s" % (scaled, ("KiB", "MiB", "GiB", "TiB", "PiB", "EiB")[unit])


def dataset_facts(dataset):
    dcpl = dataset.id.get_create_plist()
    layout = LAYOUTS[dcpl.get_layout()]
    if layout == "contiguous" and dcpl.get_external_count() > 0:
        layout = "external"
    filters, parameters = [], []
    for i in range(dcpl.get_nfilters()):
        ident, _, values, _ = dcpl.get_filter(i)
        filters.append((ident, bool(h5py.h5z.filter_avail(ident)) or ident in NATIVE_FILTERS))
        parameters.append(list(values))
    shape = None if isinstance(dataset.shape, type(None)) else dataset.shape
    tid = dataset.id.get_type()
    return {"format": expected_format(dataset.dtype, tid), "dims": expected_shape(shape),
            "bytes": expected_bytes(shape, dataset.dtype, tid), "layout": layout,
            "chunks": list(dataset.chunks) if dataset.chunks else None,
            "filters": filters, "stored_bytes": dataset.id.get_storage_size(),
            "cd_values": parameters, "maxdims": expected_maxdims(dataset),
            "fill_value": expected_fill(dataset, dcpl),
            "user_fill": dcpl.fill_value_defined() == h5py.h5d.FILL_VALUE_USER_DEFINED,
            "dimension_scales": expected_scales(dataset)}


def expected_maxdims(dataset):
    if not dataset.shape:
        return None
    return [-1 if m is None else m for m in dataset.maxshape]


def expected_fill(dataset, dcpl):
    """The fill value of a number, or None (none defined, or not a number)."""
    if dcpl.fill_value_defined() == h5py.h5d.FILL_VALUE_UNDEFINED:
        return None
    if dataset.id.get_type().get_class() not in (h5py.h5t.INTEGER, h5py.h5t.FLOAT):
        return None
    value = dataset.fillvalue
    return value.item() if np.isfinite(value) else str(value).lower()


def expected_scales(dataset):
    """The names of the scales of each dimension, or None when none is
    attached."""
    if "DIMENSION_LIST" not in dataset.attrs:
        return None
    return [[scale.name for scale in dimension.values()] for dimension in dataset.dims]


def attribute_value(owner, name):
    attribute = owner.attrs.get_id(name)
    shape = attribute.shape
    value = owner.attrs[name]
    if h5py.check_enum_dtype(attribute.dtype) is not None or attribute.dtype.names is not None:
        return None  # an enum's or a record's value is not one the listing gives
    if shape is None or int(np.prod(shape)) != 1:
        return None
    value = np.asarray(value).reshape(())[()]
    if isinstance(value, bytes):
        return value.split(b"\0")[0]
    if isinstance(value, str):
        return value.encode("utf-8")
    return value


class DetailedListing(unittest.TestCase):
    def names(self):
        with open(os.path.join(FIXTURES, "details.list")) as listing:
            return listing.read().split()

    def test_every_line_parses_and_the_names_are_the_plain_listings(self):
        for name in self.names():
            with self.subTest(name):
                result, objects, lines = json_lines(name)
                listed = [(as_plain_listing_writes(decode_name(
                               re.match(r'\{"name": ("(?:[^"\\]|\\.)*")', line).group(1))),
                           obj["kind"]) for line, obj in zip(lines, objects)
                          if not obj.get("left_out") and obj["kind"] != "link"]
                self.assertEqual(listed, plain_names(name))
                plain = run(name + ".h5")
                self.assertEqual(result.returncode, plain.returncode)
                self.assertEqual(result.stderr, plain.stderr)

    def test_facts_equal_what_h5py_reports(self):
        for name in self.names():
            if name == "hostile":
                continue
            with h5py.File(os.path.join(FIXTURES, name + ".h5"), "r") as f:
                _, objects, _ = json_lines(name)
                longs = run("-l", name + ".h5").stdout.decode("utf-8").splitlines()
                self.assertEqual(len(longs), len([o for o in objects if not o.get("left_out")]))
                for obj, long_line in zip(objects, longs):
                    with self.subTest(name=name, node=obj["name"]):
                        self.check_node(f, obj, long_line)

    def check_node(self, f, obj, long_line):
        node = obj["name"]
        self.assertTrue(long_line.startswith(node + " "))
        if obj["kind"] == "link":
            self.check_link(f, obj, long_line)
            return
        if "alias_of" in obj:
            # The same object, listed before by the other name.
            self.assertEqual(f[node], f[obj["alias_of"]])
            self.assertTrue(long_line.endswith(" alias of " + obj["alias_of"]), long_line)
            long_line = long_line[:-len(" alias of " + obj["alias_of"])]
        words = long_line[len(node):].split()
        if obj["kind"] in ("dataset", "attribute", "datatype"):
            tid = type_object(f, obj)
            expected, text = expected_type(tid)
            self.assertEqual(obj["type"], expected)
            # The type's column, whatever blanks it holds, counts as one word.
            kind, rest = long_line[len(node):].split(None, 1)
            column = format_column(obj, text)
            self.assertTrue(rest.startswith(column + " ") or rest == column, (rest, column))
            words = [kind, "TYPE"] + rest[len(column):].split()
            if obj["kind"] == "datatype":
                self.assertEqual(column, text if len(text) <= 40 else text[:40] + "...")
                words = words[:1]
        self.assertEqual(words[0], obj["kind"])
        if obj["kind"] == "dataset":
            facts = dataset_facts(f[node])
            if facts["bytes"] is None:
                facts["bytes"] = obj["bytes"]
            self.assertEqual(
                {k: obj[k] for k in ("format", "dims", "bytes", "layout", "chunks",
                                     "stored_bytes")},
                {k: facts[k] for k in ("format", "dims", "bytes", "layout", "chunks",
                                       "stored_bytes")})
            self.assertEqual([(x["id"], x["readable"]) for x in obj["filters"]], facts["filters"])
            # h5py reads at most 16 parameters of a filter truly.
            self.assertEqual([x["cd_values"][:16] for x in obj["filters"]],
                             [v[:16] for v in facts["cd_values"]])
            self.assertEqual([len(x["cd_values"]) for x in obj["filters"]],
                             [len(v) for v in facts["cd_values"]])
            self.assertEqual([x.get("level") for x in obj["filters"]],
                             [v[0] if x["id"] == 1 else None
                              for x, v in zip(obj["filters"], facts["cd_values"])])
            self.assertEqual(obj["shape"], list(f[node].shape) if f[node].shape is not None
                             else [0])
            for key in ("maxdims", "fill_value", "dimension_scales"):
                self.assertEqual(obj[key], facts[key], key)
            obj["user_fill"] = facts["user_fill"]
            self.check_long_dataset(words, obj)
        elif obj["kind"] == "attribute":
            owner_name, own = node.rsplit("/", 1)
            owner = f[owner_name or "/"]
            attribute = owner.attrs.get_id(own)
            shape = attribute.shape
            tid = attribute.get_type()
            self.assertEqual((obj["owner"], obj["attribute"]), (owner_name or "/", own))
            self.assertEqual(obj["shape"], list(shape) if shape is not None else [0])
            self.assertEqual(obj["format"], expected_format(attribute.dtype, tid))
            self.assertEqual(obj["dims"], expected_shape(shape))
            self.assertEqual(obj["bytes"], expected_bytes(shape, attribute.dtype, tid)
                             or obj["bytes"])
            self.check_value(attribute_value(owner, own), obj, long_line)
        else:
            self.assertEqual(words, [obj["kind"]])
            self.assertIs(f.get(node, getclass=True),
                                  h5py.Group if obj["kind"] == "group" else h5py.Datatype)

    def check_link(self, f, obj, long_line):
        link = f.get(obj["name"], getlink=True)
        if isinstance(link, h5py.SoftLink):
            self.assertEqual(obj, {"name": obj["name"], "kind": "link", "link": "soft",
                                   "target": link.path})
            shown = "soft " + link.path
        else:
            self.assertIsInstance(link, h5py.ExternalLink)
            self.assertEqual(obj, {"name": obj["name"], "kind": "link", "link": "external",
                                   "target": link.path, "file": link.filename})
            shown = "external %s:%s" % (link.filename, link.path)
        self.assertEqual(long_line[len(obj["name"]):].split(), ["link"] + shown.split())

    def test_links_and_aliases_are_all_listed(self):
        """Every soft and external link and every second name of an object
        has its line; nothing is left out without a word."""
        _, objects, _ = json_lines("peer_facts")
        links = {o["name"]: o.get("file", "") + ":" + o["target"]
                 for o in objects if o["kind"] == "link"}
        self.assertEqual(links, {"/dangling": ":/nowhere", "/soft": ":/grow",
                                 "/g/external": "other.h5:/data"})
        aliases = {o["name"]: o["alias_of"] for o in objects if "alias_of" in o}
        self.assertEqual(aliases, {"/grow": "/g/alias", "/g/loop": "/g"})

    def check_long_dataset(self, words, obj):
        dims = "empty" if obj["dims"] is None else "[%s]" % ",".join(map(str, obj["dims"]))
        chunks = "-" if obj["chunks"] is None else "[%s]" % ",".join(map(str, obj["chunks"]))
        filters = ",".join((x["name"] or "filter%d" % x["id"]) +
                           ("(%d)" % x["level"] if "level" in x else "") +
                           ("" if x["readable"] else "!") for x in obj["filters"]) or "-"
        self.assertEqual(words[1:6], ["TYPE", dims, obj["layout"], chunks, filters])
        # A number stored narrower or wider than its format counts in the
        # size it is stored in.
        value_bytes = obj["bytes"]
        native = {name: size for (_, size), name in FORMATS.items()}
        if obj["type"]["class"] in ("integer", "float") and obj["format"] in native:
            value_bytes = value_bytes // native[obj["format"]] * obj["type"]["bytes"]
        stored = "stored %s of %s" % (human(obj["stored_bytes"]), human(value_bytes))
        rest = " ".join(words[6:])
        if value_bytes:
            stored += " (%.3g)" % (obj["stored_bytes"] / value_bytes)
        if obj["maxdims"] is not None and obj["maxdims"] != obj["dims"]:
            stored += " max [%s]" % ",".join("unlimited" if m == -1 else str(m)
                                             for m in obj["maxdims"])
        if obj["user_fill"] and obj["fill_value"] is not None:
            stored += " fill %s" % obj["fill_value"]
        if obj["dimension_scales"] is not None:
            stored += " scales " + ",".join("|".join(names) or "-"
                                            for names in obj["dimension_scales"])
        self.assertEqual(rest, stored)

    def check_value(self, value, obj, long_line):
        if value is None or isinstance(value, np.bool_):
            self.assertNotIn("value", obj)
            return
        if isinstance(value, bytes):
            if len(value) < 256:
                self.assertEqual(obj["value"].encode("utf-8"), value)
            else:
                self.assertNotIn("value", obj)
            shown = value.decode("utf-8")
            cut = shown[:40]
            self.assertTrue(long_line.endswith('"%s"%s' % (cut, "..." if len(shown) > 40 else "")),
                            long_line)
        elif isinstance(value, (float, np.floating)) and not np.isfinite(value):
            self.assertEqual(obj["value"], str(value).lower().replace("infinity", "inf"))
            self.assertTrue(long_line.endswith(" " + obj["value"]))
        else:
            # The shortest text that reads back as the value, in its own type.
            self.assertEqual(type(value)(obj["value"]), value)
            self.assertEqual(long_line.split()[-1], json.dumps(obj["value"]))

    def check_types_of(self, path):
        """Every dataset, attribute and committed type of the file: its
        "type" is the one h5py's type object gives."""
        try:
            f = h5py.File(path, "r")
        except OSError:
            return  # h5py does not read it either
        with f:
            listing = subprocess.run([QVSHOW, "-j", path], capture_output=True)
            for line in listing.stdout.decode("utf-8").splitlines():
                obj = json.loads(line)
                if obj.get("left_out") or obj["kind"] in ("group", "link"):
                    continue
                with self.subTest(path=os.path.basename(path), node=obj["name"]):
                    tid = type_object(f, obj)
                    if tid is None:
                        continue  # a name h5py does not open
                    self.assertEqual(obj["type"], expected_type(tid)[0])

    def test_types_of_the_corpus_are_h5pys(self):
        """PyTables' test files, where installed."""
        files = sorted(glob.glob(os.path.join(CORPUS, "*.h5")))
        if not files:
            self.skipTest("PyTables' test files (python3-tables) are not installed")
        for path in files:
            self.check_types_of(path)

    def test_types_of_the_reading_fixtures_are_h5pys(self):
        with tempfile.TemporaryDirectory() as scratch:
            subprocess.run([sys.executable, os.path.join(HERE, "..", "fixtures",
                                                         "make_fixtures.py"), scratch],
                           check=True, capture_output=True)
            files = sorted(glob.glob(os.path.join(scratch, "*.h5")))
            self.assertTrue(files)
            for path in files:
                self.check_types_of(path)

    def test_hostile_names_keep_the_json_valid_and_reversible(self):
        sys.path.insert(0, HERE)
        from make_detail_fixtures import HOSTILE_NAMES
        result, objects, lines = json_lines("hostile")
        self.assertEqual(result.returncode, 1)
        names = [decode_name(re.match(r'\{"name": ("(?:[^"\\]|\\.)*")', line).group(1))
                 for line in lines]
        expected = sorted(b"/" + name for name in HOSTILE_NAMES)
        expected.insert(expected.index(b"/new\nline") + 1, b"/new\nline/a\x01b")
        self.assertEqual(names, expected + [b"/" + b"o" * 255])
        self.assertEqual(objects[-1], {"name": "/" + "o" * 255, "kind": "attribute",
                                       "left_out": True, "reason": "long name"})
        for line in lines:
            self.assertTrue(all(0x20 <= ord(c) for c in line), line)
        # A name that is not UTF-8, and only such a name, has its exact bytes
        # in name_bytes.
        for name, obj in zip(names, objects):
            try:
                name.decode("utf-8")
                self.assertNotIn("name_bytes", obj)
            except UnicodeDecodeError:
                self.assertEqual(base64.b64decode(obj["name_bytes"]), name)
        self.assertEqual(sum("name_bytes" in obj for obj in objects), 3)


if __name__ == "__main__":
    QVSHOW = os.path.abspath(sys.argv.pop(1))
    with tempfile.TemporaryDirectory() as scratch:
        FIXTURES = scratch
        subprocess.run([sys.executable, os.path.join(HERE, "make_detail_fixtures.py"), scratch],
                       check=True)
        unittest.main()

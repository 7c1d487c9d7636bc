"""qvshow -H, the HTML report, as headless Chromium renders it: every object
of the fixtures appears in the DOM with the facts that -j gives for it,
every picture decodes to the size asked, the screenshot is not blank, names
and values from the file stay text and nothing runs, files that cannot be
read whole still give a whole report with the listing's status and lines,
and a report that cannot be written leaves no file and an existing one as
it was.

    html_report_test.py QVSHOW (qvlook beside it, in ../qvlook)

The write-fault sweep of the report is in the tests of every writing
program (faults/write_faults_test.cpp)."""
import base64
import glob
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from concurrent.futures import ThreadPoolExecutor
from html.parser import HTMLParser

import h5py
import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "fixtures"))
from detailed_listing_test import (as_plain_listing_writes, decode_name,  # noqa: E402
                                   CORPUS)

QVSHOW = None
QVLOOK = None
SCRATCH = None
CHROMIUM = shutil.which("chromium")
POLICY = "default-src 'none'; img-src data:; style-src 'unsafe-inline'"
VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source",
        "track", "wbr"}


def run(*words, env=None, cwd=None):
    return subprocess.run([QVSHOW] + list(words), cwd=cwd or SCRATCH, capture_output=True,
                          env=env)


def chromium(*words):
    profile = tempfile.mkdtemp(dir=SCRATCH)
    try:
        return subprocess.run([CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu",
                               "--user-data-dir=" + profile] + list(words),
                              capture_output=True, timeout=120)
    finally:
        shutil.rmtree(profile, ignore_errors=True)


def dump_dom(report):
    return chromium("--dump-dom", "file://" + os.path.abspath(report)).stdout.decode("utf-8")


class Page(HTMLParser):
    """The objects of a report's DOM: for each details element of class
    object (and each link), its kind, its name's text, its facts (heading
    to text), its attributes (name to the row's texts), its pictures (the
    data: URLs) and whether it holds a line."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.objects = []
        self.title = None
        self.tags = []      # open elements: (tag, classes)
        self.open = []      # open objects
        self.text = None    # text being gathered, and where it goes
        self.cells = None
        self.table = None
        self.head_first = None  # the first element in head

    def start(self, kind):
        obj = {"kind": kind, "name": None, "facts": {}, "attributes": {}, "images": [],
               "lines": 0, "views": []}
        self.objects.append(obj)
        return obj

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        classes = (attrs.get("class") or "").split()
        if self.tags and self.tags[-1][0] == "head" and self.head_first is None:
            self.head_first = (tag, attrs)
        if tag not in VOID:
            self.tags.append((tag, classes))
        if tag in ("details", "div") and "object" in classes:
            kind = [c for c in classes if c != "object"][0]
            self.open.append(self.start(kind))
        elif tag == "span" and "name" in classes and self.open and self.open[-1]["name"] is None:
            self.text = ["name", []]
        elif tag == "title":
            self.text = ["title", []]
        elif tag == "table" and self.open:
            self.table = "facts" if "facts" in classes else (
                "attributes" if "attributes" in classes else None)
        elif tag == "tr":
            self.cells = []
        elif tag in ("td", "th") and self.cells is not None:
            self.text = ["cell", []]
        elif tag == "img" and self.open:
            self.open[-1]["images"].append(attrs.get("src", ""))
        elif tag == "svg" and self.open:
            self.open[-1]["lines"] += 1
        elif tag == "p" and "view" in classes and self.open:
            self.text = ["view", []]

    def handle_endtag(self, tag):
        if tag in VOID:
            return
        while self.tags:
            open_tag, classes = self.tags.pop()
            if open_tag == tag:
                break
        if self.text is not None:
            where, parts = self.text
            done = {"name": "span", "title": "title", "cell": ("td", "th"), "view": "p"}[where]
            if tag == done or tag in done:
                value = "".join(parts)
                if where == "name":
                    self.open[-1]["name"] = value
                elif where == "title":
                    self.title = value
                elif where == "cell":
                    self.cells.append(value)
                else:
                    self.open[-1]["views"].append(value)
                self.text = None
        if tag == "tr" and self.cells is not None and self.open:
            obj = self.open[-1]
            if self.table == "facts" and len(self.cells) == 2:
                obj["facts"][self.cells[0]] = self.cells[1]
            elif self.table == "attributes" and self.cells and self.cells[0] != "attribute":
                obj["attributes"][self.cells[0]] = self.cells
            self.cells = None
        elif tag == "table":
            self.table = None
        elif tag in ("details", "div") and "object" in classes:
            self.open.pop()

    def handle_data(self, data):
        if self.text is not None:
            self.text[1].append(data)


def parsed(dom):
    page = Page()
    page.feed(dom)
    page.close()
    return page


def node_lines(path):
    """The -j objects of the nodes of a file, with the names as the
    listing writes them, in list order."""
    lines = run("-j", path).stdout.decode("utf-8").splitlines()
    nodes = []
    for line in lines:
        obj = json.loads(line)
        if obj.get("left_out"):
            continue
        raw = decode_name(re.match(r'\{"name": ("(?:[^"\\]|\\.)*")', line).group(1))
        obj["listed"] = as_plain_listing_writes(raw).decode("utf-8")
        nodes.append(obj)
    return nodes


def extents(obj):
    if obj.get("dims") is None:
        return "empty"
    if obj["shape"] == []:
        return "scalar"
    return "[" + ",".join(str(n) for n in obj["shape"]) + "]"


def picture_size(rows, cols, width):
    """The picture qvlook makes of a plane with -w width: reduced by means
    of k x k blocks, k = ceil(cols / width), when wider; else enlarged, each
    value k x k pixels, k = ceil(256 / cols) but at most width // cols."""
    if cols > width:
        k = -(-cols // width)
        return (-(-cols // k), -(-rows // k))
    k = max(1, min(-(-256 // cols), width // cols)) if cols < 256 else 1
    return (cols * k, rows * k)


def write_hostile_values(path):
    """Names and values that would be markup, script or a request if they
    were not escaped, each of which would change the page's title."""
    payloads = [
        "<script>document.title='pwned'</script>",
        "</style><script>document.title='pwned'</script>",
        "\" onload=\"document.title='pwned'",
        "<img src=x onerror=\"document.title='pwned'\">",
        "<a href=\"javascript:document.title='pwned'\">click</a>",
        "</title><script>document.title='pwned'</script>",
    ]
    with h5py.File(path, "w") as f:
        for i, payload in enumerate(payloads):
            d = f.create_dataset(payload.replace("/", "|"), data=np.arange(4, dtype="<f4") + i)
            d.attrs["units"] = payload
            d.attrs[payload.replace("/", "|")] = np.int32(i)
        f.create_group(b"ctl\x1b[31m\x07bad\xffname")
        f.attrs["note"] = np.bytes_(b"bytes \xff\xfe <b>not</b> UTF-8 \x1b[2J")
    return payloads


class HtmlReport(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if CHROMIUM is None:
            raise unittest.SkipTest("chromium is not installed: the report is not rendered")

    def report_of(self, path, *words):
        report = os.path.join(SCRATCH, os.path.basename(path) + ".html")
        result = run(*words, "-H", report, path)
        return result, report

    def check_objects(self, path):
        """Every node of -j in the DOM, with its facts."""
        result, report = self.report_of(path)
        listing = run("-l", path)
        self.assertEqual((result.returncode, result.stderr), (listing.returncode, listing.stderr))
        page = parsed(dump_dom(report))
        shown = {}
        for obj in page.objects:
            shown.setdefault((obj["kind"], obj["name"]), obj)
        owners = {obj["name"]: obj for obj in page.objects}
        for node in node_lines(path):
            with self.subTest(file=path, node=node["listed"]):
                if node["kind"] == "link":
                    self.assertIn(("link", node["listed"]), shown)
                elif node["kind"] == "attribute":
                    self.check_attribute(owners, node)
                else:
                    self.assertIn((node["kind"], node["listed"]), shown)
                    if node["kind"] == "dataset":
                        self.check_dataset(shown[("dataset", node["listed"])], node)
                    elif node["kind"] == "datatype":
                        self.assertTrue(shown[("datatype", node["listed"])]["facts"]["type"])
        return page

    def check_attribute(self, owners, node):
        own = as_plain_listing_writes(
            node["attribute"].encode("utf-8", "surrogateescape")).decode("utf-8")
        owner = node["listed"][:len(node["listed"]) - len(own) - 1] or "/"
        row = owners[owner]["attributes"][own]
        self.assertEqual(row[2], extents(node))
        if isinstance(node.get("value"), (int, float)):
            self.assertEqual(float(row[3]), float(node["value"]))
        elif isinstance(node.get("value"), str) and node["value"] not in ("nan", "inf", "-inf"):
            self.assertTrue(row[3].startswith('"'), row)
        elif isinstance(node.get("value"), str):
            self.assertIn(row[3], ('"%s"' % node["value"], node["value"]))

    def check_dataset(self, obj, node):
        facts = obj["facts"]
        self.assertEqual(facts["extents"], extents(node))
        self.assertEqual(facts["layout"], node["layout"])
        if node.get("format"):
            self.assertEqual(facts["format"], node["format"])
        if node.get("chunks"):
            self.assertTrue(facts["chunks"].startswith(
                "[" + ",".join(str(n) for n in node["chunks"]) + "] "), facts["chunks"])
        for f in node["filters"] or []:
            word = "%s (%d)" % (f["name"] or "filter", f["id"])
            self.assertIn(word, facts["filters"])
            if f["cd_values"]:
                self.assertIn("[" + ",".join(str(v) for v in f["cd_values"]) + "]",
                              facts["filters"])
            if not f["readable"]:
                self.assertIn("cannot be decoded here", facts["filters"])
        if not node["filters"]:
            self.assertEqual(facts["filters"], "none")
        self.assertIn("; %d of " % node["stored_bytes"], facts["stored"])
        if node.get("fill_value") is not None:
            self.assertEqual(float(facts["fill value"].split()[0]), float(node["fill_value"]))
        if node.get("dimension_scales"):
            self.assertIn("dimension scales", facts)

    def test_every_object_of_the_fixtures_appears_with_its_facts(self):
        files = sorted(glob.glob(os.path.join(SCRATCH, "details", "*.h5")))
        files += [os.path.join(SCRATCH, "fixtures", "netcdf.h5")]
        files += sorted(glob.glob(os.path.join(CORPUS, "*.h5")))
        files = [f for f in files if os.path.exists(f)]
        self.assertGreater(len(files), 10)
        with ThreadPoolExecutor(4) as pool:
            list(pool.map(self.check_objects, files))

    def test_head_starts_with_the_policy_and_nothing_runs(self):
        path = os.path.join(SCRATCH, "hostile_values.h5")
        payloads = write_hostile_values(path)
        result, report = self.report_of(path)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(report, "rb") as page:
            raw = page.read().decode("utf-8")
        head = raw[raw.index("<head>") + len("<head>"):]
        self.assertTrue(head.startswith(
            '<meta http-equiv="Content-Security-Policy" content="%s">' % POLICY), head[:200])
        self.assertNotIn("<script", raw)
        self.assertNotIn("javascript:document", raw.replace("&quot;", '"').split("<body>")[0])
        page = parsed(dump_dom(report))
        self.assertEqual(page.title, path + " \u2013 qvshow")
        self.assertEqual(page.head_first[0], "meta")
        self.assertEqual(page.head_first[1].get("http-equiv"), "Content-Security-Policy")
        self.assertEqual(page.head_first[1].get("content"), POLICY)
        names = {obj["name"] for obj in page.objects}
        root = [obj for obj in page.objects if obj["name"] == "/"][0]
        for payload in payloads:
            name = payload.replace("/", "|")
            self.assertIn("/" + as_plain_listing_writes(name.encode()).decode(), names)
            obj = [o for o in page.objects if o["name"] == "/" + as_plain_listing_writes(
                name.encode()).decode()][0]
            self.assertEqual(obj["attributes"]["units"][3],
                             '"' + payload.replace("\\", "\\\\").replace('"', '\\"') + '"')
            self.assertIn(as_plain_listing_writes(name.encode()).decode(), obj["attributes"])
        self.assertIn("/ctl\\x1b[31m\\x07bad\\xffname", names)
        self.assertEqual(root["attributes"]["note"][3],
                         '"bytes \\xff\\xfe <b>not</b> UTF-8 \\x1b[2J"')

    def test_the_screenshot_is_not_blank(self):
        from PIL import Image
        path = os.path.join(SCRATCH, "details", "peer_facts.h5")
        result, report = self.report_of(path)
        shot = os.path.join(SCRATCH, "shot.png")
        chromium("--screenshot=" + shot, "--window-size=1000,800",
                 "file://" + os.path.abspath(report))
        image = Image.open(shot).convert("L")
        self.assertEqual(image.size, (1000, 800))
        low, high = image.getextrema()
        self.assertLess(low, 100)
        self.assertEqual(high, 255)
        # Text in several rows, not one line or a frame.
        rows = [y for y in range(image.size[1])
                if min(image.crop((0, y, image.size[0], y + 1)).getdata()) < 128]
        self.assertGreater(len(rows), 100)

    def test_pictures_decode_at_the_width_asked(self):
        from PIL import Image
        path = os.path.join(SCRATCH, "fields.h5")
        with h5py.File(path, "w") as f:
            f.create_dataset("plane", data=np.random.default_rng(1).random((300, 500),
                                                                          dtype="<f4"))
            f.create_dataset("cube", data=np.arange(2 * 40 * 60, dtype="<i2").reshape(2, 40, 60),
                             chunks=(1, 20, 30), compression="gzip")
            f.create_dataset("line", data=np.sin(np.arange(5000) / 100.0))
        for width in (64, 256):
            result, report = self.report_of(path, "-W", str(width))
            self.assertEqual(result.returncode, 0, result.stderr)
            page = parsed(dump_dom(report))
            objects = {obj["name"]: obj for obj in page.objects}
            self.assertEqual(objects["/line"]["lines"], 1)
            for name, rows, cols in (("/plane", 300, 500), ("/cube", 40, 60)):
                images = objects[name]["images"]
                self.assertEqual(len(images), 1)
                self.assertTrue(images[0].startswith("data:image/png;base64,"))
                picture = Image.open(io.BytesIO(base64.b64decode(images[0].split(",", 1)[1])))
                picture.load()
                self.assertEqual(picture.size, picture_size(rows, cols, width))
                # The same pixels as qvlook's picture of the field with the
                # report's range, reduced the same way.
                look = os.path.join(SCRATCH, "look.png")
                made = subprocess.run([QVLOOK, "-r", "2,98", "-w", str(width), "-i", path, "-f",
                                       name, "-o", look], capture_output=True)
                self.assertEqual(made.returncode, 0, made.stderr)
                with Image.open(look) as drawn:
                    self.assertEqual(drawn.convert("RGBA").tobytes(),
                                     picture.convert("RGBA").tobytes())

    def test_attributes_of_several_numbers_show_them(self):
        path = os.path.join(SCRATCH, "attribute_values.h5")
        with h5py.File(path, "w") as f:
            f.attrs["valid_range"] = np.array([0.5, 300.25])
            f.attrs["many"] = np.arange(40, dtype="<i2")
        result, report = self.report_of(path)
        self.assertEqual(result.returncode, 0, result.stderr)
        root = [o for o in parsed(dump_dom(report)).objects if o["name"] == "/"][0]
        self.assertEqual(root["attributes"]["valid_range"][3], "0.5, 300.25")
        self.assertEqual(root["attributes"]["many"][3],
                         ", ".join(str(i) for i in range(16)) + ", ... (40 values)")

    def test_attributes_of_several_strings_show_them_escaped_and_cut(self):
        path = os.path.join(SCRATCH, "attribute_strings.h5")
        with h5py.File(path, "w") as f:
            f.attrs["fixed"] = np.array([b"a<b>", b"c&d", b""], dtype="S5")
            f.attrs.create("variable", ["x" * 300, "\u00e9t\u00e9", "</td>"],
                           dtype=h5py.string_dtype())
            f.attrs.create("many", [str(i) for i in range(20)], dtype=h5py.string_dtype())
        result, report = self.report_of(path)
        self.assertEqual(result.returncode, 0, result.stderr)
        root = [o for o in parsed(dump_dom(report)).objects if o["name"] == "/"][0]
        self.assertEqual(root["attributes"]["fixed"][3], '"a<b>", "c&d", ""')
        long_value = root["attributes"]["variable"][3]
        self.assertTrue(long_value.startswith('"' + "x" * 200), long_value)
        self.assertTrue(long_value.endswith('", "\u00e9t\u00e9", "</td>"'), long_value)
        self.assertNotIn("x" * 201, long_value)
        self.assertEqual(root["attributes"]["many"][3],
                         ", ".join('"%d"' % i for i in range(16)) + ", ... (20 values)")

    def test_values_in_other_files_are_shown_where_the_sources_are_accepted(self):
        for name in ("external", "virtual"):
            with self.subTest(name):
                path = os.path.join(SCRATCH, "details", name + ".h5")
                result, report = self.report_of(path)
                self.assertEqual(result.returncode, 0, result.stderr)
                page = parsed(dump_dom(report))
                shown = [obj for obj in page.objects if obj["kind"] == "dataset"
                         and obj["facts"].get("layout") == name]
                self.assertTrue(shown)
                for obj in shown:
                    self.assertEqual(obj["views"], [])
                    self.assertEqual(len(obj["images"]) + obj["lines"], 1, obj["name"])
        data = os.path.join(SCRATCH, "foreign", "data")
        path = os.path.join(data, "foreign.h5")
        listing = run("-l", path)
        result, report = self.report_of(path)
        self.assertEqual((result.returncode, result.stderr), (listing.returncode, listing.stderr))
        with open(report, "rb") as page:
            alone = page.read()
        objects = {obj["name"]: obj for obj in parsed(dump_dom(report)).objects}
        self.assertEqual(objects["/ext_passwd"]["views"],
                         ["The values cannot be read: /ext_passwd: values from the external file "
                          "'/etc/passwd' (/etc/passwd) outside %s are not read; set "
                          "QV_FOREIGN_DATA=allow to read them." % os.path.realpath(data)])
        for accepted in ("/ext_beside", "/vds_beside", "/vds_nested_beside"):
            self.assertEqual((objects[accepted]["views"], objects[accepted]["lines"]), ([], 1),
                             accepted)
        # Started again once the sources are known, a child that scans with
        # workers scans their shares itself.
        shared = run("-H", report, path, env=dict(os.environ, QV_SCAN_PROCESSES="3"))
        self.assertEqual((shared.returncode, shared.stderr), (listing.returncode, listing.stderr))
        with open(report, "rb") as page:
            self.assertEqual(page.read(), alone)

    def test_metadata_spread_through_a_large_file_is_advised(self):
        big = np.zeros(24 * 1024 * 1024, dtype="u1")
        for name, spread in (("spread", True), ("gathered", False)):
            with self.subTest(name):
                path = os.path.join(SCRATCH, name + ".h5")
                if spread:
                    # Each header written where the file ends, after the
                    # values written before it: a file opened again starts
                    # its metadata there.
                    for i, dataset in enumerate(("a", "g/b", "c")):
                        with h5py.File(path, "a" if i else "w") as f:
                            f.create_dataset(dataset, data=big)
                else:
                    with h5py.File(path, "w") as f:
                        for dataset in ("a", "g/b", "c"):
                            f.create_dataset(dataset, shape=big.shape, dtype=big.dtype)
                        for dataset in ("a", "g/b", "c"):
                            f[dataset][...] = big
                with h5py.File(path, "r") as f:
                    addresses = [h5py.h5o.get_info(f[n].id).addr for n in ("a", "g", "g/b", "c")]
                size = os.path.getsize(path)
                first, last = min(addresses), max(addresses)
                result, report = self.report_of(path)
                self.assertEqual(result.returncode, 0, result.stderr)
                advice = re.findall(r"<li>(Object headers[^<]*)</li>", dump_dom(report))
                expected = ["Object headers lie from byte %d to byte %d of a file of %d bytes "
                            "(%.1f MiB): spread over %d%% of it, more than half of a file over "
                            "64 MiB, so reading the metadata alone reads from all through the "
                            "file (h5repack gathers it at the start)"
                            % (first, last, size, size / 1048576,
                               (last - first) * 100 // size)] if spread else []
                self.assertEqual(advice, expected)

    def test_picture_cap_says_how_many_were_left_out(self):
        path = os.path.join(SCRATCH, "many_fields.h5")
        with h5py.File(path, "w") as f:
            for i in range(5):
                f.create_dataset("f%d" % i, data=np.zeros((4 + i, 8), dtype="<f4"))
        result, report = self.report_of(path, "-P", "2")
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(report, encoding="utf-8") as page:
            text = page.read()
        self.assertIn("3 of 5 fields have no picture: the report makes pictures of the 2 "
                      "largest only (-P 2).", text)
        page = parsed(dump_dom(report))
        objects = {obj["name"]: obj for obj in page.objects}
        for name in ("/f0", "/f1", "/f2"):
            self.assertEqual(objects[name]["views"],
                             ["No picture: only the 2 largest fields are pictured (-P)."])

    def test_files_read_in_part_give_whole_reports_with_the_listings_status(self):
        cases = [os.path.join(SCRATCH, "details", "clash.h5"),
                 os.path.join(SCRATCH, "details", "hostile.h5"),
                 os.path.join(SCRATCH, "undecodable.h5")]
        cases += sorted(glob.glob(os.path.join(SCRATCH, "spoilt", "*.h5")))
        for path in cases:
            with self.subTest(path):
                result, report = self.report_of(path)
                listing = run(path)
                self.assertEqual(result.returncode, listing.returncode)
                self.assertEqual(result.stderr, listing.stderr)
                with open(report, encoding="utf-8") as page:
                    text = page.read()
                self.assertTrue(text.endswith("</body></html>\n"))
                for line in listing.stderr.decode("utf-8").splitlines():
                    self.assertIn(line.replace("&", "&amp;").replace("<", "&lt;")
                                  .replace(">", "&gt;").replace('"', "&quot;")
                                  .replace("'", "&#39;"), text)
        page = parsed(dump_dom(os.path.join(SCRATCH, "undecodable.h5.html")))
        objects = {obj["name"]: obj for obj in page.objects}
        for name in ("/plane", "/line"):
            self.assertEqual(objects[name]["views"],
                             ["The values cannot be read: they are compressed with filter "
                              "(32999), which cannot be decoded here."])

    def test_damaged_chunks_give_a_line_and_a_whole_report(self):
        path = os.path.join(SCRATCH, "damaged_chunk.h5")
        with h5py.File(path, "w") as f:
            plane = f.create_dataset("plane", data=np.arange(64 * 64, dtype="<f4").reshape(64, 64),
                                     chunks=(32, 32), compression="gzip")
            line = f.create_dataset("line", data=np.arange(4096, dtype="<f8"), chunks=(1024,),
                                    compression="gzip")
            spoilt = [plane.id.get_chunk_info(0), line.id.get_chunk_info(0)]
        with open(path, "r+b") as f:
            for chunk in spoilt:
                f.seek(chunk.byte_offset)
                f.write(b"\xff" * chunk.size)
        result, report = self.report_of(path)
        listing = run(path)
        self.assertEqual((result.returncode, result.stderr), (listing.returncode, listing.stderr))
        page = parsed(dump_dom(report))
        objects = {obj["name"]: obj for obj in page.objects}
        self.assertEqual(objects["/plane"]["images"], [])
        self.assertEqual(len(objects["/plane"]["views"]), 1)
        self.assertTrue(objects["/plane"]["views"][0].startswith("No picture: "),
                        objects["/plane"]["views"])
        self.assertEqual(objects["/line"]["lines"], 0)
        self.assertTrue(objects["/line"]["views"][0].startswith("The values cannot be read: "),
                        objects["/line"]["views"])

    def test_a_file_of_more_than_4_gib(self):
        path = os.path.join(SCRATCH, "large.h5")
        try:
            with h5py.File(path, "w") as f:
                d = f.create_dataset("big", shape=(36000, 32768), dtype="<f4")
                d[-1, -4:] = [1, 2, 3, 4]
                d[0, :4] = [5, 6, 7, 8]
                f.create_dataset("after", data=np.arange(10.0))
        except OSError as error:
            self.skipTest("no room for a sparse file of 4.4 GiB: %s" % error)
        self.assertGreater(os.path.getsize(path), 4 << 30)
        result, report = self.report_of(path)
        listing = run(path)
        self.assertEqual((result.returncode, result.stderr), (listing.returncode, listing.stderr))
        page = parsed(dump_dom(report))
        objects = {obj["name"]: obj for obj in page.objects}
        self.assertEqual(objects["/big"]["facts"]["extents"], "[36000,32768]")
        self.assertIn("; 4718592000 of 4718592000 bytes", objects["/big"]["facts"]["stored"])
        self.assertEqual(objects["/after"]["lines"], 1)
        os.remove(path)


class ReportOutput(unittest.TestCase):
    """The report is written as every output: whole or not at all."""

    def setUp(self):
        self.path = os.path.join(SCRATCH, "details", "layouts.h5")

    def test_a_failed_read_leaves_no_file_and_keeps_an_existing_report(self):
        report = os.path.join(SCRATCH, "kept.html")
        missing = os.path.join(SCRATCH, "missing.h5")
        result = run("-H", report, missing)
        self.assertEqual(result.returncode, 1)
        self.assertTrue(result.stderr.startswith(
            ("Failed to read HDF5 file '%s'\n" % missing).encode()), result.stderr)
        self.assertFalse(os.path.exists(report))
        with open(report, "w") as old:
            old.write("old report\n")
        self.assertEqual(run("-H", report, missing).returncode, 1)
        with open(report) as old:
            self.assertEqual(old.read(), "old report\n")
        self.assertEqual(sorted(os.listdir(SCRATCH)).count("kept.html"), 1)
        self.assertEqual([n for n in os.listdir(SCRATCH) if n.startswith(".kept")], [])

    def test_a_report_that_cannot_be_written_says_so(self):
        result = run("-H", os.path.join(SCRATCH, "no", "such", "dir.html"), self.path)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode().splitlines()[0],
                         "Failed to open report file '%s' for writing"
                         % os.path.join(SCRATCH, "no", "such", "dir.html"))

    def test_usage_refuses_report_options_without_a_report(self):
        for words in (["-W", "64", self.path], ["-P", "3", self.path],
                      ["-H", "r.html", "-W", "0", self.path],
                      ["-H", "r.html", "-W", "4097", self.path],
                      ["-H", "r.html", "-P", "x", self.path],
                      ["-H", "r.html", "-r", "refs.json", self.path]):
            with self.subTest(words):
                result = run(*words)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr, b"Usage: %s [-hdv] hdffile\n" % QVSHOW.encode())


def make_fixtures():
    python = sys.executable
    subprocess.run([python, os.path.join(HERE, "make_detail_fixtures.py"),
                    os.path.join(SCRATCH, "details")], check=True)
    subprocess.run([python, os.path.join(HERE, "..", "fixtures", "make_foreign_sources.py"),
                    os.path.join(SCRATCH, "foreign")], check=True, capture_output=True)
    os.makedirs(os.path.join(SCRATCH, "spoilt"))
    subprocess.run([python, os.path.join(HERE, "make_spoilt_headers.py"),
                    os.path.join(SCRATCH, "spoilt")], check=True)
    fixtures = os.path.join(SCRATCH, "fixtures")
    os.makedirs(fixtures)
    subprocess.run([python, os.path.join(HERE, "..", "fixtures", "make_fixtures.py"), fixtures],
                   check=True, capture_output=True)
    # A filter no one here decodes: chunks written as they are.
    with h5py.File(os.path.join(SCRATCH, "undecodable.h5"), "w") as f:
        for name, shape, chunks in (("plane", (8, 8), (8, 8)), ("line", (16,), (16,))):
            d = f.create_dataset(name, shape=shape, dtype="<f4", chunks=chunks,
                                 compression=32999, allow_unknown_filter=True)
            d.id.write_direct_chunk((0,) * len(shape), b"\x01" * (4 * int(np.prod(shape))))


if __name__ == "__main__":
    QVSHOW = os.path.abspath(sys.argv.pop(1))
    QVLOOK = os.path.join(os.path.dirname(os.path.dirname(QVSHOW)), "qvlook", "qvlook")
    with tempfile.TemporaryDirectory() as scratch:
        SCRATCH = scratch
        make_fixtures()
        unittest.main()

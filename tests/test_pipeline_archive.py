"""extract_archive: the input archive's layout, its error forms and its working directory."""
import json
import os
import shutil
import tempfile
import threading
import time
import warnings
import zipfile

import pytest

import vusk_chunker._quarvel_stages as stages
import vusk_chunker.quarvel as q

import archives
from archives import tmp  # noqa: F401 (fixture)

P = stages.pipeline
PREFIX = "vusk_chunker_"
META = json.dumps({"file_type": "pdf", "title": "T"}).encode()


def make_zip(path, members, comment=META):
    return archives.make_zip(path, members, comment)


class OsWith:
    """The os module with listdir giving a chosen order: the reader must not sort."""

    def __init__(self, order):
        self._order = order

    def __getattr__(self, name):
        return getattr(os, name)

    def listdir(self, path):
        names = os.listdir(path)
        if os.path.basename(path) == "tables":
            assert sorted(names) == sorted(self._order)
            return list(self._order)
        return names


def fails_with(path, message, inner=Exception):
    with pytest.raises(Exception) as info:
        P.extract_archive(path)
    err = info.value
    assert type(err) is Exception
    assert str(err) == message
    assert isinstance(err.__context__, inner)
    assert err.__cause__ is None
    return err


# ---- the main road ----------------------------------------------------------------------

def test_reads_text_tables_images_and_metadata(tmp_path, tmp, capsys):
    path = make_zip(tmp_path / "doc.zip", {
        "content.txt": "Title\r\n[📋 Table 1]\rEnd\n",
        "tables/table_1.html": "<table><tr><td>é</td></tr></table>\r\n",
        "tables/notes.txt": "ignored",
        "tables/Table_2.html": "ignored: case",
        "tables/table_3.htm": "ignored: suffix",
        "images/a.png": b"\x89PNG",
        "images/sub/b.png": b"\x89PNG",
        "other/readme.md": "unpacked, never read",
    })
    result = P.extract_archive(path)
    assert type(result) is tuple and len(result) == 3
    content, tables, metadata = result
    assert content == "Title\n[📋 Table 1]\nEnd\n"
    assert tables == {1: "<table><tr><td>é</td></tr></table>\n"}
    assert metadata == {"file_type": "pdf", "title": "T", "image_files": ["a.png"]}
    assert capsys.readouterr().out == ""


def test_comment_with_empty_object_and_text_only(tmp_path, tmp):
    path = make_zip(tmp_path / "doc.zip", {"content.txt": ""}, comment=b"{}")
    assert P.extract_archive(path) == ("", {}, {})


def test_a_relative_path_and_the_keyword(tmp_path, tmp, monkeypatch):
    make_zip(tmp_path / "doc.zip", {"content.txt": "x"})
    monkeypatch.chdir(tmp_path)
    assert P.extract_archive(archive_path="doc.zip")[0] == "x"


# ---- tables -------------------------------------------------------------------------------

@pytest.mark.parametrize("order,numbers", [
    (["table_10.html", "table_2.html"], [10, 2]),
    (["table_2.html", "table_10.html"], [2, 10]),
])
def test_tables_keep_the_listing_order(order, numbers, tmp_path, tmp, monkeypatch):
    path = make_zip(tmp_path / "doc.zip", {"content.txt": "x",
                                           **{"tables/" + n: n for n in order}})
    monkeypatch.setattr(q, "_os", OsWith(order))
    assert list(P.extract_archive(path)[1]) == numbers


def test_same_number_twice_later_text_at_first_place(tmp_path, tmp, monkeypatch):
    order = ["table_02.html", "table_5.html", "table_2.html"]
    path = make_zip(tmp_path / "doc.zip", {"content.txt": "x",
                                           **{"tables/" + n: n for n in order}})
    monkeypatch.setattr(q, "_os", OsWith(order))
    tables = P.extract_archive(path)[1]
    assert list(tables.items()) == [(2, "table_2.html"), (5, "table_5.html")]


@pytest.mark.parametrize("name,number", [
    ("table_7.html", 7),
    ("table_table_3.html", 3),       # every occurrence of the prefix goes
    ("table_12.html.html", 12),      # and of the suffix
    ("table_ 4 .html", 4),           # int() takes blanks around the digits
    ("table_1_000.html", 1000),      # and single underscores between them
    ("table_-1.html", -1),
    ("table_007.html", 7),
])
def test_table_numbers_are_int_of_the_name_without_prefix_and_suffix(name, number, tmp_path, tmp):
    path = make_zip(tmp_path / "doc.zip", {"content.txt": "x", "tables/" + name: "T"})
    assert P.extract_archive(path)[1] == {number: "T"}


@pytest.mark.parametrize("name,data", [
    ("table_x.html", "T"),
    ("table_.html", "T"),
    ("table_1.5.html", "T"),
    ("table_9.html", b"\xff\xfe not utf-8"),
])
def test_unreadable_table_is_skipped_with_a_notice(name, data, tmp_path, tmp, capsys):
    path = make_zip(tmp_path / "doc.zip", {"content.txt": "x", "tables/table_1.html": "one",
                                           "tables/" + name: data})
    assert P.extract_archive(path)[1] == {1: "one"}
    assert capsys.readouterr().out == (
        "Skipped a table file whose name or text cannot be read: " + name + "\n")


def test_files_below_the_tables_directory_are_not_read(tmp_path, tmp):
    path = make_zip(tmp_path / "doc.zip", {"content.txt": "x", "tables/sub/table_5.html": "T",
                                           "tables/sub/": ""})
    assert P.extract_archive(path)[1] == {}


# ---- images ---------------------------------------------------------------------------------

@pytest.mark.parametrize("members,comment,images", [
    ({"images/sub/": ""}, {"image_files": ["kept.png"]}, ["kept.png"]),
    ({"images/": ""}, {}, None),
    ({"images/x.jpg": b"1", "images/y.png": b"2"}, {"image_files": ["old"]}, ["x.jpg", "y.png"]),
])
def test_image_list(members, comment, images, tmp_path, tmp):
    path = make_zip(tmp_path / "doc.zip", {"content.txt": "x", **members},
                    comment=json.dumps(comment).encode())
    metadata = P.extract_archive(path)[2]
    if images is None:
        assert "image_files" not in metadata
    else:
        assert sorted(metadata["image_files"]) == images


def write_zip(path, members, big=0):
    """members: (name, data) pairs in order, repeats allowed; data None is `big` zero
    bytes, written a block at a time."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", UserWarning)     # a repeated name
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as archive:
            archive.comment = META
            for name, data in members:
                if data is not None:
                    archive.writestr(name, data)
                    continue
                with archive.open(name, "w") as member:
                    block = bytes(1 << 20)
                    for _ in range(big >> 20):
                        member.write(block)
    return str(path)


def images_as_unpacked(path, place):
    """The image list as unpacking every member and listing the folder gives it, or the
    type of the error that unpacking raises."""
    folder = os.path.join(place, "images")
    try:
        with zipfile.ZipFile(path) as archive:
            archive.extractall(place)
        if not os.path.exists(folder):
            return None
        return [n for n in os.listdir(folder) if os.path.isfile(os.path.join(folder, n))] or None
    except Exception as error:
        return type(error)


def images_as_listed(path):
    try:
        return P.extract_archive(path)[2].get("image_files")
    except Exception as error:
        return type(error.__context__)


IMAGE_MEMBER_NAMES = (
    ["images/a.png", "images/a.png", "images/sub/b.png", "./images/dot.png",
     "images/../images/up.png", "/images/abs.png", "images//double.png", "images/./y.png",
     "../images/z.png", "x/../images/x.png", "images/sub/", "images/d/", "images/",
     "images/.", "images/..", "images", "images/\u00e9 b.png", "images/c.png/", "images/c.png"]
    + [f"images/img_{i}.png" for i in range(30)])


def test_images_are_listed_as_unpacking_every_member_lists_them(tmp_path, tmp):
    import random
    rng = random.Random(7)
    for round_ in range(60):
        names = rng.sample(IMAGE_MEMBER_NAMES, rng.randint(1, 12))
        path = write_zip(tmp_path / f"doc{round_}.zip",
                         [("content.txt", "x")] + [(name, b"") for name in names])
        expected = images_as_unpacked(path, tmp_path / f"unpacked{round_}")
        assert images_as_listed(path) == expected, names


class DiskUse:
    """The most disk that the files under `place` held at once, sampled while it runs."""

    def __init__(self, place):
        self.place, self.peak, self._done = place, 0, threading.Event()
        self._thread = threading.Thread(target=self._sample)

    def _sample(self):
        while not self._done.is_set():
            used = 0
            for root, _, files in os.walk(self.place):
                for name in files:
                    try:
                        used += os.lstat(os.path.join(root, name)).st_blocks * 512
                    except FileNotFoundError:
                        pass
            self.peak = max(self.peak, used)
            time.sleep(0.001)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._done.set()
        self._thread.join()


def test_a_large_image_member_is_not_unpacked(tmp_path, tmp):
    from time_limits import time_limit
    size = 256 << 20
    members = [("content.txt", "Text"), ("images/b.png", b"1"), ("images/big.png", None),
               ("images/a.png", b"2")]
    path = write_zip(tmp_path / "doc.zip", members, big=size)
    assert os.path.getsize(path) < size // 100
    # The same names with an empty image: what unpacking everything lists.
    small = write_zip(tmp_path / "small.zip", members, big=0)
    expected = images_as_unpacked(small, tmp_path / "unpacked")
    with DiskUse(tmp) as disk, time_limit(20):
        content, tables, metadata = P.extract_archive(path)
    assert (content, tables) == ("Text", {})
    assert metadata == {"file_type": "pdf", "title": "T", "image_files": expected}
    assert sorted(expected) == ["a.png", "b.png", "big.png"]
    assert disk.peak < size // 100


# ---- members that no stage reads ---------------------------------------------------------

def write_named_zip(path, members):
    """members: (name, data) pairs in order; names go in as they are, "" and repeats too."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", UserWarning)     # a repeated name
        with zipfile.ZipFile(path, "w") as archive:
            archive.comment = META
            for name, data in members:
                archive.writestr(zipfile.ZipInfo(name), data)
    return str(path)


def tree(place):
    """Every path under `place` with its kind, as the unpacking left it."""
    found = []
    for root, dirs, files in os.walk(place):
        for name in dirs + files:
            full = os.path.join(root, name)
            kind = "dir" if os.path.isdir(full) else "file"
            found.append((os.path.relpath(full, place), kind))
    return sorted(found)


def read_as_unpacked(path, place):
    """What unpacking every member and reading the pieces gives: ("ok", content, tables,
    metadata) or ("error", type, text), an OSError's paths relative to `place`."""
    try:
        with zipfile.ZipFile(path) as archive:
            archive.extractall(place)
        metadata = json.loads(archive.comment.decode("utf-8"))
        text = os.path.join(place, "content.txt")
        if not os.path.exists(text):
            raise Exception(f"The document archive {path} holds no content.txt")
        with open(text, encoding="utf-8") as f:
            content = f.read()
        tables = {}
        folder = os.path.join(place, "tables")
        if os.path.exists(folder):
            for name in os.listdir(folder):
                if name.startswith("table_") and name.endswith(".html"):
                    try:
                        number = int(name.replace("table_", "").replace(".html", ""))
                        with open(os.path.join(folder, name), encoding="utf-8") as f:
                            tables[number] = f.read()
                    except ValueError:
                        pass
        folder = os.path.join(place, "images")
        if os.path.exists(folder):
            images = [n for n in os.listdir(folder) if os.path.isfile(os.path.join(folder, n))]
            if images:
                metadata["image_files"] = images
        return ("ok", content, list(tables.items()), metadata)
    except Exception as error:
        if isinstance(error, OSError):
            for field in ("filename", "filename2"):
                named = getattr(error, field)
                if isinstance(named, str) and (named == str(place)
                                               or named.startswith(str(place) + os.sep)):
                    setattr(error, field, os.path.relpath(named, place))
        return ("error", type(error), str(error))


def read_by_the_stage(path, monkeypatch):
    """extract_archive's outcome in the same shape, and the tree it unpacked."""
    seen = []

    class ShutilSpy:
        def __getattr__(self, name):
            return getattr(shutil, name)

        def rmtree(self, place):
            seen.append(tree(place))
            shutil.rmtree(place)
    monkeypatch.setattr(q, "shutil", ShutilSpy())
    try:
        content, tables, metadata = P.extract_archive(path)
        outcome = ("ok", content, list(tables.items()), metadata)
    except Exception as error:
        inner = error.__context__
        assert str(error) == f"Could not read the document archive {path}: {inner}"
        outcome = ("error", type(inner), str(inner))
    return outcome, seen[0]


MIXED_MEMBER_NAMES = [
    "content.txt", "content.txt", "./content.txt", "/content.txt", "a/../content.txt",
    "content.txt/", "content.txt/x",
    "tables/table_1.html", "tables/table_1.html", "tables//table_2.html",
    "./tables/table_3.html", "x/../tables/table_4.html", "tables/", "tables", "tables/sub/",
    "tables/sub/table_5.html", "tables/table_6.html/", "tables/notes.txt", "tables/table_x.html",
    "tables/table_07.html", "tables/table_7.html", "tables/big.bin", "tables/table_ 8 .html",
    "tables/Table_9.html",
    "images/a.png", "images/a.png", "images/sub/b.png", "images", "images/", "images/c.png/",
    "junk/big.bin", "junk", "junk/", "junk/deep/er/file", "../up.bin", "/abs.bin",
    ".", "..", "/", "./", "", "readme.md", "readme.md/",
]


def test_names_tables_and_images_as_unpacking_every_member_gives_them(tmp_path, tmp,
                                                                     monkeypatch):
    import random
    rng = random.Random(11)
    for round_ in range(150):
        names = rng.sample(MIXED_MEMBER_NAMES, rng.randint(1, 10))
        if rng.random() < 0.7:
            names.insert(rng.randint(0, len(names)), "content.txt")
        members = [(name, f"data {i}") for i, name in enumerate(names)]
        path = write_named_zip(tmp_path / f"doc{round_}.zip", members)
        place = tmp_path / f"unpacked{round_}"
        place.mkdir()
        expected = read_as_unpacked(path, place)
        outcome, unpacked = read_by_the_stage(path, monkeypatch)
        assert outcome == expected, names
        assert unpacked == tree(place), names


def extract_with_sizes(path, monkeypatch):
    """extract_archive's result, and the size of each file it unpacked by its
    "/"-separated name, taken just before the working directory goes."""
    sizes = {}

    class ShutilSpy:
        def __getattr__(self, name):
            return getattr(shutil, name)

        def rmtree(self, place):
            for root, _, files in os.walk(place):
                for name in files:
                    full = os.path.join(root, name)
                    sizes[os.path.relpath(full, place)] = os.path.getsize(full)
            shutil.rmtree(place)
    monkeypatch.setattr(q, "shutil", ShutilSpy())
    return P.extract_archive(path), sizes


TABLE_DATA = "<table><tr><td>T</td></tr></table>"

# (member, where it lands, the number the table reader gives it, None when it skips it)
TABLE_MEMBERS = [
    ("tables/table_7.html", "tables/table_7.html", 7),
    ("tables/table_table_3.html", "tables/table_table_3.html", 3),
    ("tables/table_12.html.html", "tables/table_12.html.html", 12),
    ("tables/table_ 4 .html", "tables/table_ 4 .html", 4),
    ("tables/table_1_000.html", "tables/table_1_000.html", 1000),
    ("tables/table_+5.html", "tables/table_+5.html", 5),
    ("tables/table_\u0663.html", "tables/table_\u0663.html", 3),  # int() takes any digits
    ("tables//table_8.html", "tables/table_8.html", 8),
    ("./tables/table_9.html", "tables/table_9.html", 9),
    ("tables/table_x.html", "tables/table_x.html", None),
    ("tables/table_.html", "tables/table_.html", None),
    ("tables/table_1.5.html", "tables/table_1.5.html", None),
    ("tables/table_1__0.html", "tables/table_1__0.html", None),
    ("tables/Table_2.html", "tables/Table_2.html", None),
    ("tables/table_3.htm", "tables/table_3.htm", None),
    ("tables/big.bin", "tables/big.bin", None),
    ("tables/sub/table_5.html", "tables/sub/table_5.html", None),
]


@pytest.mark.parametrize("member,placed,number", TABLE_MEMBERS)
def test_exactly_the_table_files_the_reader_takes_are_unpacked(member, placed, number,
                                                               tmp_path, tmp, monkeypatch):
    path = write_named_zip(tmp_path / "doc.zip", [("content.txt", "x"), (member, TABLE_DATA)])
    (_, tables, _), sizes = extract_with_sizes(path, monkeypatch)
    assert tables == ({} if number is None else {number: TABLE_DATA})
    assert sizes == {"content.txt": 1, placed: 0 if number is None else len(TABLE_DATA)}


@pytest.mark.parametrize("name,number", [("table_ff.html", 255), ("table_x.html", None)])
def test_the_table_numbers_are_read_by_the_modules_own_int(name, number, tmp_path, tmp,
                                                           monkeypatch, capsys):
    monkeypatch.setattr(q, "_int", lambda text: int(text, 16) if text != "x" else int(text))
    path = write_named_zip(tmp_path / "doc.zip", [("content.txt", "x"),
                                                  ("tables/" + name, TABLE_DATA)])
    (_, tables, _), sizes = extract_with_sizes(path, monkeypatch)
    assert tables == ({} if number is None else {number: TABLE_DATA})
    assert sizes["tables/" + name] == (0 if number is None else len(TABLE_DATA))
    assert capsys.readouterr().out == ("" if number else "Skipped a table file whose name or "
                                       "text cannot be read: table_x.html\n")


EXTRACT_UNDER_A_FILE_SIZE_LIMIT = """
    import contextlib, io, json, resource, signal, sys, tempfile
    import vusk_chunker._quarvel_stages as stages
    tempfile.tempdir = {tmp!r}
    # Past the limit a write fails with EFBIG instead of the signal ending the process.
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    soft, hard = resource.getrlimit(resource.RLIMIT_FSIZE)
    resource.setrlimit(resource.RLIMIT_FSIZE, ({limit}, hard))
    outcomes = []
    for path in {paths!r}:
        printed = io.StringIO()
        try:
            with contextlib.redirect_stdout(printed):
                content, tables, metadata = stages.pipeline.extract_archive(path)
            outcomes.append([content, list(tables.items()), metadata, printed.getvalue()])
        except Exception as error:
            outcomes.append([str(error), type(error.__context__).__name__])
    print(json.dumps(outcomes))
"""

READ = ["Text", [[1, "<table></table>"]]]
META_A = {"file_type": "pdf", "title": "T", "image_files": ["a.png"]}
# (the member that inflates past the file-size limit, what extraction gives)
OVER_THE_LIMIT = [
    ("junk/big.bin", READ + [META_A, ""]),
    ("big.bin", READ + [META_A, ""]),
    ("images/big.png",
     READ + [{"file_type": "pdf", "title": "T", "image_files": ["a.png", "big.png"]}, ""]),
    # Beside the table files, but nothing reads them: neither another name nor a table
    # name whose number int() refuses.
    ("tables/big.bin", READ + [META_A, ""]),
    ("tables/table_x.html", READ + [META_A, "Skipped a table file whose name or text cannot "
                                            "be read: table_x.html\n"]),
    ("tables/Table_2.html", READ + [META_A, ""]),
    # The limit holds: a member that is read is unpacked, and this one is over it; the
    # error names it.
    ("tables/table_2.html", ["Could not read the document archive {path}: [Errno 27] File too "
                             "large: 'tables/table_2.html'", "OSError"]),
    ("tables/table_ 3 .html", ["Could not read the document archive {path}: [Errno 27] File "
                               "too large: 'tables/table_ 3 .html'", "OSError"]),
    ("content.txt", ["Could not read the document archive {path}: [Errno 27] File too large: "
                     "'content.txt'", "OSError"]),
]


def test_a_member_no_stage_reads_is_not_unpacked(tmp_path, tmp, python):
    size, limit = 64 << 20, 4 << 20
    paths, expected = [], []
    for i, (big_member, outcome) in enumerate(OVER_THE_LIMIT):
        small = [("content.txt", "Text"), ("tables/table_1.html", "<table></table>"),
                 ("images/a.png", b"1")]
        path = write_zip(tmp_path / f"doc{i}.zip",
                         [m for m in small if m[0] != big_member] + [(big_member, None)],
                         big=size)
        assert os.path.getsize(path) < limit // 10
        paths.append(path)
        expected.append([outcome[0].format(path=path)] + outcome[1:])
    proc = python(EXTRACT_UNDER_A_FILE_SIZE_LIMIT.format(tmp=str(tmp), limit=limit, paths=paths),
                  timeout=60)
    outcomes = json.loads(proc.stdout)
    for outcome in outcomes:
        if len(outcome) > 2:
            outcome[2]["image_files"].sort()
    assert outcomes == expected, proc.stderr


@pytest.mark.parametrize("form", ["{root}//tmp", "{root}/tmp/."])
def test_a_write_error_names_the_member_whatever_form_the_temporary_folder_has(
        form, tmp_path, tmp, python):
    path = write_zip(tmp_path / "doc.zip", [("content.txt", "Text"),
                                            ("tables/table_1.html", None)], big=64 << 20)
    proc = python(EXTRACT_UNDER_A_FILE_SIZE_LIMIT.format(
        tmp=form.format(root=tmp_path), limit=4 << 20, paths=[path]), timeout=60)
    assert json.loads(proc.stdout) == [[
        f"Could not read the document archive {path}: [Errno 27] File too large: "
        "'tables/table_1.html'", "OSError"]], proc.stderr


# ---- error forms ----------------------------------------------------------------------------

@pytest.mark.parametrize("name", ["doc.ZIP", "doc.zip.txt", "doc", "doc.zip "])
def test_wrong_suffix(name, tmp):
    with pytest.raises(Exception) as info:
        P.extract_archive(name)
    assert type(info.value) is Exception
    assert str(info.value) == f"The document archive {name} is not a .zip file"
    assert info.value.__context__ is None


@pytest.mark.parametrize("value,error", [(b"doc.zip", TypeError), (None, AttributeError),
                                         (7, AttributeError)])
def test_non_text_path_fails_with_the_interpreters_error(value, error, tmp):
    with pytest.raises(error):
        P.extract_archive(value)


def test_missing_file(tmp_path, tmp):
    path = str(tmp_path / "gone.zip")
    fails_with(path, f"Could not read the document archive {path}: [Errno 2] No such file or "
                     f"directory: '{path}'", FileNotFoundError)


def test_directory_named_like_an_archive(tmp_path, tmp):
    path = tmp_path / "dir.zip"
    path.mkdir()
    fails_with(str(path), f"Could not read the document archive {path}: The document archive "
                          f"{path} is not a regular file", Exception)


def test_text_file_named_like_an_archive(tmp_path, tmp):
    path = tmp_path / "plain.zip"
    path.write_text("not a zip")
    fails_with(str(path), f"The document archive {path} is not a readable ZIP archive",
               zipfile.BadZipFile)


def test_damaged_member(tmp_path, tmp):
    path = tmp_path / "bad.zip"
    make_zip(path, {"content.txt": "hello world"})
    data = bytearray(path.read_bytes())
    data[data.find(b"hello")] = ord("j")
    path.write_bytes(bytes(data))
    fails_with(str(path), f"The document archive {path} is not a readable ZIP archive",
               zipfile.BadZipFile)


NO_COMMENT = ("Could not read the document archive x.zip: The document archive x.zip has no "
              "comment: its metadata must stand there as a JSON object")
NOT_JSON = "Could not read the document archive x.zip: The comment of the document archive x.zip is not JSON: "
NOT_OBJECT = "Could not read the document archive x.zip: The comment of the document archive x.zip holds a JSON "

# (comment, the whole message, the reader's error under the comment's own, if any)
COMMENT_REFUSALS = [
    (None, NO_COMMENT, None),
    (b"", NO_COMMENT, None),
    (b"not json", NOT_JSON + "Expecting value: line 1 column 1 (char 0)", json.JSONDecodeError),
    (b" ", NOT_JSON + "Expecting value: line 1 column 2 (char 1)", json.JSONDecodeError),
    (b'{"file_type": "pdf"', NOT_JSON + "Expecting ',' delimiter: line 1 column 20 (char 19)",
     json.JSONDecodeError),
    (b"\xff{}", NOT_JSON + "'utf-8' codec can't decode byte 0xff in position 0: invalid start byte",
     UnicodeDecodeError),
    (b"[" * 60000, NOT_JSON + "maximum recursion depth exceeded while decoding a JSON array from "
     "a unicode string", RecursionError),
    (b"[1, 2]", NOT_OBJECT + "list, not an object", None),
    (b"[]", NOT_OBJECT + "list, not an object", None),
    (b"7", NOT_OBJECT + "int, not an object", None),
    (b"1.5", NOT_OBJECT + "float, not an object", None),
    (b'"pdf"', NOT_OBJECT + "str, not an object", None),
    (b"true", NOT_OBJECT + "bool, not an object", None),
    (b"null", NOT_OBJECT + "NoneType, not an object", None),
]


@pytest.mark.parametrize("comment,message,reader_error", COMMENT_REFUSALS)
@pytest.mark.parametrize("members", [
    {"content.txt": "x"},
    {"content.txt": "x", "tables/table_1.html": "T", "images/a.png": b"1"},
    {},  # refused for its comment before the missing text is noticed
])
def test_comment_refusals_name_the_comment(comment, message, reader_error, members, tmp_path,
                                           tmp, monkeypatch):
    make_zip(tmp_path / "x.zip", members, comment=comment)
    monkeypatch.chdir(tmp_path)
    err = fails_with("x.zip", message)
    inner = err.__context__
    assert type(inner) is Exception and str(inner) == message.split("x.zip: ", 1)[1]
    if reader_error is None:
        assert inner.__context__ is None
    else:
        assert type(inner.__context__) is reader_error
        assert message.endswith(": " + str(inner.__context__))


def test_missing_main_text_names_the_archive_twice(tmp_path, tmp):
    path = make_zip(tmp_path / "doc.zip", {"text.txt": "x"})
    err = fails_with(path, f"Could not read the document archive {path}: The document archive "
                           f"{path} holds no content.txt")
    assert type(err.__context__) is Exception and err.__context__.__context__ is None


@pytest.mark.parametrize("members,inner", [
    ({"content.txt": b"\xffbad"}, UnicodeDecodeError),
    ({"content.txt/": ""}, IsADirectoryError),
    ({"content.txt": "x", "tables/table_9.html/": ""}, IsADirectoryError),
    ({"content.txt": "x", "tables": "a file"}, NotADirectoryError),
    ({"content.txt": "x", "images": "a file"}, NotADirectoryError),
])
def test_unreadable_pieces_fail_the_extraction(members, inner, tmp_path, tmp):
    path = make_zip(tmp_path / "doc.zip", members)
    with pytest.raises(Exception) as info:
        P.extract_archive(path)
    assert type(info.value) is Exception
    assert str(info.value).startswith(f"Could not read the document archive {path}: ")
    assert type(info.value.__context__) is inner
    assert str(info.value).endswith(str(info.value.__context__))


MEMBER_ERRORS = [
    ({"content.txt": "x", "tables": "a file", "tables/table_1.html": "T"},
     "Could not read the document archive x.zip: [Errno 20] Not a directory: "
     "'tables/table_1.html'"),
    ({"content.txt": "x", "tables/table_1.html": "T", "tables": "a file"},
     "Could not read the document archive x.zip: [Errno 21] Is a directory: 'tables'"),
    ({"content.txt": "x", "images": "a file", "images/a.png": b"1"},
     "Could not read the document archive x.zip: [Errno 20] Not a directory: 'images/a.png'"),
    ({"content.txt/x": "x"},
     "Could not read the document archive x.zip: [Errno 21] Is a directory: 'content.txt'"),
    ({"content.txt/": ""},
     "Could not read the document archive x.zip: [Errno 21] Is a directory: 'content.txt'"),
    ({"content.txt": "x", "tables/table_9.html/": ""},
     "Could not read the document archive x.zip: [Errno 21] Is a directory: "
     "'tables/table_9.html'"),
    ({"content.txt": "x", "images": "a file"},
     "Could not read the document archive x.zip: [Errno 20] Not a directory: 'images'"),
    ({"content.txt": "x", "a/b/c": "file", "./a/b/c/d.txt": "under a file"},
     "Could not read the document archive x.zip: [Errno 20] Not a directory: 'a/b/c/d.txt'"),
    # A member whose name keeps no part lands on the working directory itself.
    ({"content.txt": "x", ".": "nothing left of the name"},
     "Could not read the document archive x.zip: [Errno 21] Is a directory: '.'"),
]


@pytest.mark.parametrize("members,message", MEMBER_ERRORS)
def test_unpacking_and_reading_errors_name_the_member_not_the_working_directory(
        members, message, tmp_path, tmp, monkeypatch):
    make_zip(tmp_path / "x.zip", members)
    monkeypatch.chdir(tmp_path)
    err = fails_with("x.zip", message, OSError)
    assert PREFIX not in str(err.__context__)


@pytest.mark.parametrize("form", archives.TEMPDIR_FORMS)
@pytest.mark.parametrize("members,message", MEMBER_ERRORS)
def test_the_member_is_named_whatever_form_the_temporary_folder_has(
        form, members, message, tmp_path, tmp, monkeypatch):
    make_zip(tmp_path / "x.zip", members)
    archives.use_tempdir_form(form, tmp_path, monkeypatch)
    err = fails_with("x.zip", message, OSError)
    assert PREFIX not in str(err.__context__)


def test_both_file_names_of_an_os_error_lose_the_working_directory(tmp_path, tmp, monkeypatch):
    class OsFailing:
        def __getattr__(self, name):
            return getattr(os, name)

        def listdir(self, path):
            raise OSError(18, "Invalid cross-device link", os.path.join(path, "a.html"), None,
                          os.path.join(os.path.dirname(path), "b", "c.html"))
    make_zip(tmp_path / "x.zip", {"content.txt": "x", "tables/table_1.html": "T"})
    monkeypatch.chdir(tmp_path)
    monkeypatch.setattr(q, "_os", OsFailing())
    fails_with("x.zip", "Could not read the document archive x.zip: [Errno 18] Invalid "
                        "cross-device link: 'tables/a.html' -> 'b/c.html'", OSError)


def test_a_path_outside_the_working_directory_is_kept(tmp_path, tmp, monkeypatch):
    named = []

    class OsFailing:
        def __getattr__(self, name):
            return getattr(os, name)

        def listdir(self, path):
            # A sibling whose name only begins like the working directory's.
            named.append(os.path.dirname(path) + "_other")
            raise OSError(13, "Permission denied", named[0], None, "/elsewhere/t.html")
    make_zip(tmp_path / "x.zip", {"content.txt": "x", "tables/table_1.html": "T"})
    monkeypatch.chdir(tmp_path)
    monkeypatch.setattr(q, "_os", OsFailing())
    with pytest.raises(Exception) as info:
        P.extract_archive("x.zip")
    assert str(info.value) == ("Could not read the document archive x.zip: [Errno 13] "
                               f"Permission denied: '{named[0]}' -> '/elsewhere/t.html'")


# ---- the working directory ------------------------------------------------------------------

def test_members_with_dotdot_or_absolute_names_stay_inside(tmp_path, tmp, monkeypatch):
    seen = {}

    class ShutilSpy:
        def __getattr__(self, name):
            return getattr(shutil, name)

        def rmtree(self, path):
            seen["dir"] = path
            seen["files"] = sorted(os.path.relpath(os.path.join(root, f), path)
                                   for root, _, files in os.walk(path) for f in files)
            shutil.rmtree(path)

    monkeypatch.setattr(q, "shutil", ShutilSpy())
    path = make_zip(tmp_path / "doc.zip", {"content.txt": "x", "../escape.txt": "e",
                                           "/abs.txt": "a", "a/../../up.txt": "u"})
    assert P.extract_archive(path)[0] == "x"
    assert os.path.dirname(seen["dir"]) == str(tmp)
    assert os.path.basename(seen["dir"]).startswith(PREFIX)
    assert seen["files"] == ["a/up.txt", "abs.txt", "content.txt", "escape.txt"]
    assert not (tmp_path / "escape.txt").exists() and not (tmp_path / "up.txt").exists()
    assert not os.path.exists("/abs.txt")


def test_working_directory_is_private_to_its_owner(tmp_path, tmp, monkeypatch):
    modes = []
    monkeypatch.setattr(q, "shutil", type("S", (), {
        "rmtree": staticmethod(lambda p: (modes.append(os.stat(p).st_mode & 0o777),
                                          shutil.rmtree(p)))})())
    P.extract_archive(make_zip(tmp_path / "doc.zip", {"content.txt": "x"}))
    assert modes == [0o700]


def test_interrupt_passes_unchanged_and_the_directory_goes(tmp_path, tmp, monkeypatch):
    error = KeyboardInterrupt()

    def loads(text):
        raise error
    monkeypatch.setattr(q, "_json", type("J", (), {"loads": staticmethod(loads)})())
    with pytest.raises(KeyboardInterrupt) as info:
        P.extract_archive(make_zip(tmp_path / "doc.zip", {"content.txt": "x"}))
    assert info.value is error


@pytest.mark.parametrize("members", [{"content.txt": "x"}, {"missing": "x"}])
def test_a_failed_removal_replaces_result_and_error(members, tmp_path, tmp, monkeypatch):
    failure = OSError("cannot remove")
    left = []

    def rmtree(path):
        left.append(path)
        raise failure
    monkeypatch.setattr(q, "shutil", type("S", (), {"rmtree": staticmethod(rmtree)})())
    path = make_zip(tmp_path / "doc.zip", members)
    with pytest.raises(OSError) as info:
        P.extract_archive(path)
    assert info.value is failure
    if "missing" in members:  # like a `finally` block: the pending error is the context
        assert str(info.value.__context__).startswith("Could not read the document archive ")
    shutil.rmtree(left[0])


def _patch_member_headers(path, offset_local, offset_central, value):
    """Writes a 2-byte field into the first local and central header of a one-member zip."""
    data = bytearray(open(path, "rb").read())
    local, central = data.find(b"PK\x03\x04"), data.find(b"PK\x01\x02")
    data[local + offset_local:local + offset_local + 2] = value.to_bytes(2, "little")
    data[central + offset_central:central + offset_central + 2] = value.to_bytes(2, "little")
    open(path, "wb").write(bytes(data))
    return path


@pytest.mark.parametrize("offsets,value,inner", [
    ((8, 10), 99, NotImplementedError),  # an unknown compression method
    ((6, 8), 1, RuntimeError),            # the encryption flag: a password would be needed
])
def test_members_that_cannot_be_unpacked_give_the_general_form(offsets, value, inner,
                                                              tmp_path, tmp):
    path = _patch_member_headers(make_zip(tmp_path / "doc.zip", {"content.txt": "x"}),
                                 *offsets, value)
    with pytest.raises(Exception) as info:
        P.extract_archive(path)
    err = info.value
    assert type(err) is Exception and type(err.__context__) is inner
    assert str(err) == f"Could not read the document archive {path}: {err.__context__}"


def _damage_first_member_data(path):
    data = bytearray(open(path, "rb").read())
    data[data.find(b"hello")] = ord("j")
    open(path, "wb").write(bytes(data))
    return path


# (how the first member is damaged, the error that reading its data raises)
DAMAGES = [
    (lambda path: _patch_member_headers(path, 8, 10, 99), NotImplementedError),
    (lambda path: _patch_member_headers(path, 6, 8, 1), RuntimeError),
    (_damage_first_member_data, zipfile.BadZipFile),   # the checksum
]


@pytest.mark.parametrize("damage,data_error", DAMAGES)
@pytest.mark.parametrize("first,images", [
    ("junk/a.bin", ["b.png"]),
    ("images/a.png", ["a.png", "b.png"]),
    ("tables/sub/table_2.html", ["b.png"]),
    ("tables/", ["b.png"]),
    ("tables/table_x.html", ["b.png"]),
    ("tables/notes.txt", ["b.png"]),
])
def test_a_damaged_member_that_no_stage_reads_fails_nothing(damage, data_error, first, images,
                                                           tmp_path, tmp):
    path = damage(write_named_zip(tmp_path / "doc.zip", [
        (first, "hello world"), ("content.txt", "x"), ("images/b.png", b"1")]))
    if not first.endswith("/"):
        with zipfile.ZipFile(path) as archive, pytest.raises(data_error):
            archive.read(first)
    content, tables, metadata = P.extract_archive(path)
    assert (content, tables) == ("x", {})
    assert sorted(metadata.pop("image_files")) == images
    assert metadata == {"file_type": "pdf", "title": "T"}


@pytest.mark.parametrize("damage,data_error", DAMAGES)
@pytest.mark.parametrize("first", ["content.txt", "tables/table_1.html"])
def test_a_damaged_member_that_is_read_still_fails(damage, data_error, first, tmp_path, tmp):
    members = [(first, "hello world")] + [("content.txt", "x")] * (first != "content.txt")
    path = damage(write_named_zip(tmp_path / "doc.zip", members))
    with pytest.raises(Exception) as info:
        P.extract_archive(path)
    assert type(info.value) is Exception and type(info.value.__context__) is data_error


def test_a_working_directory_that_cannot_be_made_fails_unchanged(tmp_path, monkeypatch):
    monkeypatch.setattr(tempfile, "tempdir", str(tmp_path / "no-such-place"))
    path = make_zip(tmp_path / "doc.zip", {"content.txt": "x"})
    with pytest.raises(FileNotFoundError) as info:
        P.extract_archive(path)
    assert info.value.__context__ is None


def test_an_error_without_a_message_is_named_by_its_class(tmp_path, tmp, monkeypatch):
    def loads(text):
        raise MemoryError()
    monkeypatch.setattr(q, "_json", type("J", (), {"loads": staticmethod(loads)})())
    path = make_zip(tmp_path / "doc.zip", {"content.txt": "x"})
    fails_with(path, f"Could not read the document archive {path}: MemoryError", MemoryError)


def test_a_working_directory_already_gone_is_not_removed_again(tmp_path, tmp, monkeypatch):
    def loads(text):
        (made,) = list(tmp.iterdir())
        shutil.rmtree(made)
        return {}
    monkeypatch.setattr(q, "_json", type("J", (), {"loads": staticmethod(loads)})())
    path = make_zip(tmp_path / "doc.zip", {"content.txt": "x"})
    fails_with(path, f"Could not read the document archive {path}: The document archive "
                     f"{path} holds no content.txt")

"""The result cache of the document driver: its folder beside the archive, its two
files, and what a later run reuses."""

import json
import os

import pytest

import vusk_chunker.quarvel as q
from llm_fixtures import Reply, llm_server  # noqa: F401
from text_chunking_helpers import (TABLE_1, TABLE_2, chunking_params, own_lines, pipe, stages,
                                   user_messages, zero_link)

chunk = stages.chunk_document_content

TEXT_FILE = "indented_content.txt"
TABLE_FILE = "tabletrees.json"


@pytest.fixture
def doc(tmp_path):
    """The archive path of a run and its cache folder."""
    class Doc:
        archive = str(tmp_path / "report.zip")
        folder = tmp_path / "report_chunk_cache"

        def files(self):
            return sorted(p.name for p in self.folder.iterdir())

        def run(self, content, tables, **changes):
            params = chunking_params(use_cache=True, **changes)
            return chunk(content, tables, params, archive_path=self.archive)
    return Doc()


@pytest.mark.parametrize("archive_path, folder", [
    ("/data/in/report.v2.zip", "/data/in/report.v2_chunk_cache"),
    ("/data/in/report.v1.zip", "/data/in/report.v1_chunk_cache"),
    ("report.zip", "report_chunk_cache"),
    (".notes.zip", ".notes_chunk_cache"),
    ("dir.zip/notes.zip.zip", "dir.zip/notes.zip_chunk_cache"),
])
def test_the_folder_name_drops_only_the_archive_suffix(archive_path, folder):
    assert stages.cache_folder_path(archive_path) == folder


@pytest.mark.parametrize("use_cache", [None, False, 0, ""])
def test_off_makes_no_folder_and_no_file(llm_server, doc, tmp_path, use_cache):
    llm_server.script(f"Outline {TABLE_1}", "tree")
    params = chunking_params()
    if use_cache is not None:
        params["use_cache"] = use_cache
    assert chunk("Text", {1: "<table/>"}, params, archive_path=doc.archive)[:2] == \
        (f"Outline {TABLE_1}", {1: "tree"})
    assert list(tmp_path.iterdir()) == []


def test_a_full_hit_asks_nothing(llm_server, doc, capsys):
    llm_server.script("Intro\n    Caf\u00e9 " + TABLE_1, "tree \u00e9 \U0001F4CB")
    fresh = doc.run("Text", {1: "<table/>"})
    assert fresh[1] == {1: "tree \u00e9 \U0001F4CB"}
    text_path = doc.folder / TEXT_FILE
    table_path = doc.folder / TABLE_FILE
    assert doc.files() == [TEXT_FILE, TABLE_FILE]
    assert text_path.read_text(encoding="utf-8") == "Intro\n    Caf\u00e9 " + TABLE_1
    # The standard JSON writer's defaults: ", " and ": ", non-ASCII escaped.
    assert table_path.read_text(encoding="utf-8") == \
        '{"1": "tree \\u00e9 \\ud83d\\udccb"}'
    out = own_lines(capsys.readouterr().out)
    assert f"Caching the text result: {text_path}" in out
    assert out[-2:] == [f"Caching the table results: {table_path}",
                        "Document text chunking done."]

    cached = doc.run("Other text", {1: "<other table/>"})
    assert cached == ("Intro\n    Caf\u00e9 " + TABLE_1, {"1": "tree \u00e9 \U0001F4CB"}, 0.0)
    assert type(cached[2]) is float
    assert len(llm_server.recorded()) == 2
    assert capsys.readouterr().out.splitlines() == [
        f"Reading the cached text result: {text_path}",
        f"Reading the cached table results: {table_path}",
    ]


def test_a_text_only_hit_without_tables(llm_server, doc, capsys):
    llm_server.script("Outline")
    assert doc.run("Text", {})[:2] == ("Outline", {})
    assert doc.files() == [TEXT_FILE]
    capsys.readouterr()

    assert doc.run("Text", {}) == ("Outline", {}, 0.0)
    assert len(llm_server.recorded()) == 1
    assert capsys.readouterr().out.splitlines() == [
        f"Reading the cached text result: {doc.folder / TEXT_FILE}",
        "The table results are not cached.",
    ]
    assert doc.files() == [TEXT_FILE]


def test_a_text_only_hit_with_tables_asks_for_the_tables(llm_server, doc):
    doc.folder.mkdir()
    # A run of marker lines: a further pass of re-indentation would nest them.
    stored = f"A\n    {TABLE_1}\n    {TABLE_2}"
    (doc.folder / TEXT_FILE).write_text(stored, encoding="utf-8")
    llm_server.script(Reply("tree 1", prompt_tokens=100, completion_tokens=0), "tree 2")
    indented, tabletrees, total = doc.run("Text", {1: "<t1/>", 2: "<t2/>"})
    assert (indented, tabletrees) == (stored, {1: "tree 1", 2: "tree 2"})
    assert user_messages(llm_server) == ["<t1/>", "<t2/>"]
    assert type(total) is float and total > 0
    assert json.loads((doc.folder / TABLE_FILE).read_text()) == {"1": "tree 1", "2": "tree 2"}


def test_a_fresh_and_a_cached_run_return_the_same(llm_server, doc):
    llm_server.script(f"A\n{TABLE_1}\n{TABLE_2}", "tree 1", "tree 2")
    fresh = doc.run("Text", {1: "<t1/>", 2: "<t2/>"})
    cached = doc.run("Text", {1: "<t1/>", 2: "<t2/>"})
    # Siblings under A on both paths.
    assert fresh[0] == cached[0] == f"A\n    {TABLE_1}\n    {TABLE_2}"
    assert fresh[1] == {1: "tree 1", 2: "tree 2"}
    assert cached[1] == {"1": "tree 1", "2": "tree 2"}


def test_a_lone_surrogate_is_stored_and_read_back(llm_server, doc):
    # The server's JSON holds "\ud800": the client gives a str with a lone surrogate.
    outline = f"A \ud800 B\n{TABLE_1}"
    llm_server.script(outline, "tree \udfff")
    fresh = doc.run("Text", {1: "<t/>"})
    cached = doc.run("Text", {1: "<t/>"})
    assert fresh[0] == cached[0] == f"A \ud800 B\n    {TABLE_1}"
    assert fresh[1] == {1: "tree \udfff"} and cached[1] == {"1": "tree \udfff"}
    assert (doc.folder / TEXT_FILE).read_bytes() == \
        fresh[0].encode("utf-8", "surrogatepass")
    assert len(llm_server.recorded()) == 2


def test_a_marker_only_text_is_reindented_once_and_not_cached(llm_server, doc):
    llm_server.script("tree")
    assert doc.run(f"\n{TABLE_1}\n", {1: "<t/>"})[:2] == (f"\n{TABLE_1}", {1: "tree"})
    assert doc.files() == [TABLE_FILE]


def test_archives_that_differ_after_the_first_dot_keep_apart(llm_server, tmp_path):
    llm_server.script("One", "Two")
    params = chunking_params(use_cache=True)
    one = chunk("Text", {}, params, archive_path=str(tmp_path / "report.v1.zip"))
    two = chunk("Text", {}, params, archive_path=str(tmp_path / "report.v2.zip"))
    assert (one[0], two[0]) == ("One", "Two")
    assert sorted(p.name for p in tmp_path.iterdir()) == \
        ["report.v1_chunk_cache", "report.v2_chunk_cache"]


def test_a_relative_archive_path_puts_the_folder_in_the_working_directory(
        llm_server, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    llm_server.script("Outline")
    chunk("Text", {}, chunking_params(use_cache=True), archive_path="report.zip")
    assert (tmp_path / "report_chunk_cache" / TEXT_FILE).read_text() == "Outline"


# ---- blank outlines --------------------------------------------------------------------

def test_a_blank_answer_is_refused_and_never_cached(llm_server, doc, capsys):
    llm_server.script(" \n\t\n")
    with pytest.raises(Exception) as info:
        doc.run("Text", {1: "<t/>"})
    assert type(info.value) is Exception
    assert str(info.value) == "The outline of the document text is empty."
    assert user_messages(llm_server) == ["Text"]  # no table was asked for
    assert doc.files() == []
    assert not any(line.startswith("Caching") for line in capsys.readouterr().out.splitlines())

    llm_server.script("Outline")
    assert doc.run("Text", {})[0] == "Outline"
    assert len(llm_server.recorded()) == 2


@pytest.mark.parametrize("tables_cached", [False, True])
def test_a_blank_text_cache_file_is_a_miss(llm_server, doc, capsys, tables_cached):
    doc.folder.mkdir()
    (doc.folder / TEXT_FILE).write_text("  \n", encoding="utf-8")
    if tables_cached:
        (doc.folder / TABLE_FILE).write_text('{"1": "old tree"}', encoding="utf-8")
    llm_server.script(f"Outline {TABLE_1}", "tree")
    assert doc.run("Text", {1: "<t/>"})[:2] == (f"Outline {TABLE_1}", {1: "tree"})
    assert user_messages(llm_server) == ["Text", "<t/>"]
    assert own_lines(capsys.readouterr().out)[:2] == [
        f"Reading the cached text result: {doc.folder / TEXT_FILE}",
        f"The cached text result is blank and is not used: {doc.folder / TEXT_FILE}",
    ]
    assert (doc.folder / TEXT_FILE).read_text(encoding="utf-8") == f"Outline {TABLE_1}"
    assert (doc.folder / TABLE_FILE).read_text() == '{"1": "tree"}'


# ---- writes that fail --------------------------------------------------------------------

def test_a_failed_text_write_leaves_no_file(llm_server, doc, monkeypatch):
    # The text is written, then the disk fails it before the move.
    error = OSError(28, "No space left on device")

    def fsync(fd):
        raise error
    monkeypatch.setattr(os, "fsync", fsync)
    llm_server.script("Outline")
    with pytest.raises(Exception) as info:
        doc.run("Text", {})
    assert type(info.value) is Exception
    assert info.value.__context__ is error
    # The answer came; only the write failed.
    assert str(info.value) == ("Could not write the result cache: "
                               "[Errno 28] No space left on device")
    assert doc.files() == []


def test_a_failed_table_write_keeps_the_earlier_file(llm_server, doc, monkeypatch):
    # An earlier table cache file without a text cache file is never read.
    doc.folder.mkdir()
    (doc.folder / TABLE_FILE).write_text('{"1": "old"}', encoding="utf-8")
    llm_server.script(f"Outline {TABLE_1}", "tree")
    error = OSError(28, "No space left on device")
    real_replace = os.replace

    def replace(src, dst):
        if str(dst).endswith(TABLE_FILE):
            raise error
        return real_replace(src, dst)
    monkeypatch.setattr(os, "replace", replace)
    with pytest.raises(Exception) as info:
        doc.run("Text", {1: "<t/>"})
    assert type(info.value) is Exception
    assert str(info.value) == ("Could not write the result cache: "
                               "[Errno 28] No space left on device")
    assert info.value.__context__ is error
    assert doc.files() == [TEXT_FILE, TABLE_FILE]
    assert (doc.folder / TABLE_FILE).read_text() == '{"1": "old"}'


def test_a_full_disk_leaves_nothing_under_the_final_name(doc, monkeypatch):
    doc.folder.mkdir()
    error = OSError(28, "No space left on device")

    def fsync(fd):
        raise error
    monkeypatch.setattr(os, "fsync", fsync)
    with pytest.raises(OSError) as info:
        stages.write_cache_file(str(doc.folder), str(doc.folder / TEXT_FILE), "text")
    assert info.value is error
    assert doc.files() == []


def test_a_file_in_the_folders_place_fails_as_a_cache_write(llm_server, doc, capsys):
    doc.folder.write_text("not a folder", encoding="utf-8")
    llm_server.script("Outline")
    with pytest.raises(Exception) as info:
        doc.run("Text", {})
    assert type(info.value) is Exception
    inner = info.value.__context__
    assert type(inner) is NotADirectoryError and inner.errno == 20
    assert str(inner).startswith("[Errno 20] Not a directory: ")
    assert str(info.value) == "Could not write the result cache: " + str(inner)
    assert len(llm_server.recorded()) == 1
    assert doc.folder.read_text(encoding="utf-8") == "not a folder"


# ---- files that cannot be read ----------------------------------------------------------

OUTLINE = f"Outline {TABLE_1}"

# (file, its bytes, why it cannot be read); the other file is whole.
UNREADABLE = {
    "truncated tables": (TABLE_FILE, b'{"1": "tr', "Unterminated string starting at: line 1 "
                         "column 7 (char 6)"),
    "tables not JSON": (TABLE_FILE, b"tree", "Expecting value: line 1 column 1 (char 0)"),
    "tables not UTF-8": (TABLE_FILE, b'{"1": "\xff"}', "'utf-8' codec can't decode byte 0xff "
                         "in position 7: invalid start byte"),
    "text not UTF-8": (TEXT_FILE, b"Outline \xe2\x82", "'utf-8' codec can't decode bytes in "
                       "position 8-9: unexpected end of data"),
}


@pytest.mark.parametrize("damaged", list(UNREADABLE))
def test_a_cache_file_that_cannot_be_read_is_a_miss(llm_server, doc, capsys, damaged):
    name, data, error = UNREADABLE[damaged]
    doc.folder.mkdir()
    (doc.folder / TEXT_FILE).write_text(OUTLINE, encoding="utf-8")
    (doc.folder / TABLE_FILE).write_text('{"1": "old tree"}', encoding="utf-8")
    (doc.folder / name).write_bytes(data)
    llm_server.script(*([OUTLINE] if name == TEXT_FILE else []), "tree")
    assert doc.run("Text", {1: "<t/>"})[:2] == (OUTLINE, {1: "tree"})
    # Asked again for what the file held, and only for that.
    assert user_messages(llm_server) == (["Text"] if name == TEXT_FILE else []) + ["<t/>"]
    out = own_lines(capsys.readouterr().out)
    assert f"The cached result cannot be read and is not used: {doc.folder / name} ({error})" \
        in out
    assert (doc.folder / TEXT_FILE).read_text(encoding="utf-8") == OUTLINE
    assert (doc.folder / TABLE_FILE).read_text(encoding="utf-8") == '{"1": "tree"}'
    # And the next run is a whole hit.
    assert doc.run("Text", {1: "<t/>"}) == (OUTLINE, {"1": "tree"}, 0.0)


def test_an_unreadable_file_that_nothing_replaces_is_removed(llm_server, doc, capsys):
    # An archive replaced by one without tables: no table file is written again.
    doc.folder.mkdir()
    (doc.folder / TEXT_FILE).write_text("Outline", encoding="utf-8")
    (doc.folder / TABLE_FILE).write_bytes(b"{bad")
    assert doc.run("Text", {}) == ("Outline", {}, 0.0)
    out = own_lines(capsys.readouterr().out)
    assert (f"The cached result cannot be read and is not used: {doc.folder / TABLE_FILE} "
            "(Expecting property name enclosed in double quotes: line 1 column 2 (char 1))"
            ) in out
    assert doc.files() == [TEXT_FILE]
    # The next run reads the text alone and notices nothing.
    assert doc.run("Text", {}) == ("Outline", {}, 0.0)
    assert "cannot be read" not in capsys.readouterr().out
    assert llm_server.recorded() == []


def test_the_cache_keeps_line_ends_exactly(llm_server, doc):
    doc.folder.mkdir()
    (doc.folder / TEXT_FILE).write_bytes("A\r\n    B\r".encode("utf-8"))
    assert doc.run("Text", {})[0] == "A\r\n    B\r"


# ---- entries that are not regular files, and errors of the reader --------------------------

def directory(path):
    path.mkdir()


# (what takes the table file's place, what is left there after a run)
NOT_REGULAR = {
    "a pipe": (pipe, []),
    "a link to /dev/zero": (zero_link, []),
    # os.remove cannot take a directory away: it is noticed again on every run.
    "a directory": (directory, [TABLE_FILE]),
}


@pytest.mark.parametrize("case", list(NOT_REGULAR))
def test_an_entry_that_is_not_a_regular_file_is_never_read(doc, capsys, time_limit,
                                                           memory_limit, case):
    make, left = NOT_REGULAR[case]
    doc.folder.mkdir()
    (doc.folder / TEXT_FILE).write_text("Outline", encoding="utf-8")
    make(doc.folder / TABLE_FILE)
    # Without tables nothing is asked for, and nothing writes the table file again.
    assert doc.run("Text", {}) == ("Outline", {}, 0.0)
    assert own_lines(capsys.readouterr().out) == [
        f"Reading the cached text result: {doc.folder / TEXT_FILE}",
        f"Reading the cached table results: {doc.folder / TABLE_FILE}",
        "The cached result cannot be read and is not used: "
        f"{doc.folder / TABLE_FILE} (not a regular file)",
    ]
    assert doc.files() == sorted([TEXT_FILE] + left)


def failing_open(monkeypatch, name, error):
    real_open = q._open

    def open_(file, *args, **kwargs):
        if str(file).endswith(name):
            raise error
        return real_open(file, *args, **kwargs)
    monkeypatch.setattr(q, "_open", open_)


# (file, what its open raises, the error's text in the notice)
FAILING_READS = {
    "an OSError of the text file": (TEXT_FILE, OSError(5, "Input/output error"),
                                    "[Errno 5] Input/output error"),
    "a RecursionError of the table file": (TABLE_FILE, RecursionError("too deep"),
                                           "too deep"),
    "an error without a text": (TABLE_FILE, RuntimeError(), "RuntimeError"),
}


@pytest.mark.parametrize("case", list(FAILING_READS))
def test_any_error_of_the_reader_is_a_miss(llm_server, doc, capsys, monkeypatch, case):
    name, error, text = FAILING_READS[case]
    doc.folder.mkdir()
    (doc.folder / TEXT_FILE).write_text(OUTLINE, encoding="utf-8")
    (doc.folder / TABLE_FILE).write_text('{"1": "old tree"}', encoding="utf-8")
    failing_open(monkeypatch, name, error)
    llm_server.script(*([OUTLINE] if name == TEXT_FILE else []), "tree")
    assert doc.run("Text", {1: "<t/>"})[:2] == (OUTLINE, {1: "tree"})
    assert user_messages(llm_server) == (["Text"] if name == TEXT_FILE else []) + ["<t/>"]
    assert ("The cached result cannot be read and is not used: "
            f"{doc.folder / name} ({text})") in own_lines(capsys.readouterr().out)
    assert (doc.folder / TABLE_FILE).read_text(encoding="utf-8") == '{"1": "tree"}'


@pytest.mark.parametrize("name", [TEXT_FILE, TABLE_FILE])
@pytest.mark.parametrize("error", [MemoryError, KeyboardInterrupt, SystemExit])
def test_lack_of_memory_and_interrupts_pass_through_the_reader(doc, capsys, monkeypatch,
                                                               name, error):
    doc.folder.mkdir()
    (doc.folder / TEXT_FILE).write_text(OUTLINE, encoding="utf-8")
    (doc.folder / TABLE_FILE).write_text('{"1": "old tree"}', encoding="utf-8")
    raised = error()
    failing_open(monkeypatch, name, raised)
    with pytest.raises(error) as info:
        doc.run("Text", {1: "<t/>"})
    assert info.value is raised
    assert "cannot be read" not in capsys.readouterr().out
    assert (doc.folder / TEXT_FILE).read_text(encoding="utf-8") == OUTLINE
    assert (doc.folder / TABLE_FILE).read_text(encoding="utf-8") == '{"1": "old tree"}'

"""Whole `process` runs with the result cache whose results or files go wrong: no answer
and no damaged file makes every later run fail the same way without asking the model."""
import os
import re

import pytest

import vusk_chunker.quarvel as q
from archives import make_zip, tmp  # noqa: F401 (fixture)
from llm_fixtures import llm_server  # noqa: F401 (fixture)
from text_chunking_helpers import pipe, user_messages, zero_link

CONFIG = {"provider": "openai", "model": "gpt-4o-mini", "use_cache": True, "timeout": 5}
TABLE_1 = "[\U0001F4CB Table 1]"
PAGE_X = "[\U0001F4C4 Page x]"
IMAGE_2A = "[\U0001F5BC\uFE0F Image 2a]"
TABLE_HTML = "<table><tr><th>Day</th><th>High</th></tr><tr><td>Monday</td><td>06:10</td></tr></table>"
TABLE_TEXT = f"Intro {TABLE_1}"
OUTLINE = f"Intro\n{TABLE_1}"
TREE = "Monday\n    High: 06:10"
CHUNKS = ["Intro", "Monday", "High: 06:10"]
TEXT_FILE = "indented_content.txt"
TABLE_FILE = "tabletrees.json"
PARSE_NOTICE = "Parsing the indented content and the table trees"


@pytest.fixture
def doc(tmp_path):
    """One archive, its cache folder, and runs of process() on it."""
    class Doc:
        folder = tmp_path / "doc_chunk_cache"
        path = None

        def make(self, content, tables=None):
            members = {"content.txt": content}
            members.update({f"tables/table_{n}.html": html for n, html in (tables or {}).items()})
            self.path = make_zip(tmp_path / "doc.zip", members, b'{"file_type": "docx"}')

        def files(self):
            return sorted(p.name for p in self.folder.iterdir())

        def run(self, capsys):
            """(the result or the error raised, the printed lines)"""
            try:
                outcome = q.process(self.path, CONFIG)
            except Exception as error:  # noqa: BLE001  (the caller looks at it)
                outcome = error
            return outcome, capsys.readouterr().out.splitlines()
    return Doc()


def failure(outcome):
    assert type(outcome) is Exception, repr(outcome)
    return str(outcome)


def texts(outcome):
    assert isinstance(outcome, dict), repr(outcome)
    return [chunk["text"] for chunk in outcome["chunks"]]


def removed_notice(doc):
    return f"The cached results led to this failure and were removed: {doc.folder}"


# ---- answers that would fail every later run -----------------------------------------------

@pytest.mark.parametrize("refused", ["", "\n  \n", "```\n```"],
                         ids=["empty", "blank lines", "a fence pair"])
def test_a_table_answer_without_a_tree_is_never_cached(llm_server, tmp, doc, capsys, refused):
    doc.make(TABLE_TEXT, {1: TABLE_HTML})
    llm_server.script(OUTLINE, refused)
    outcome, out = doc.run(capsys)
    assert failure(outcome) == ("Document processing failed: Not every one of the document's "
                                "1 tables has a table tree.")
    assert ("Table 1 of the document's 1 tables failed: The answer for the table holds no "
            "table tree.") in out
    assert doc.files() == [TEXT_FILE]

    # The next run asks for the table again, and only for it.
    llm_server.script(TREE)
    outcome, out = doc.run(capsys)
    assert texts(outcome) == CHUNKS
    assert user_messages(llm_server) == [TABLE_TEXT, TABLE_HTML, TABLE_HTML]
    assert doc.files() == [TEXT_FILE, TABLE_FILE]


BAD_OUTLINES = {
    "page marker": (f"Intro\n    {PAGE_X} note", "Page marker splitting failed: The text "
                    f"\"{PAGE_X} note\" holds the page marker texts but no page marker"),
    "image marker": (f"Intro\n    {IMAGE_2A} photo", "Image marker splitting failed: Could "
                     f"not read the image number of \"{IMAGE_2A} photo\": no match of the "
                     "image marker pattern"),
    "line over the set limit": ("Intro\n    " + "word " * 8000, "Chunk set assembly failed: "
                                "Chunk set 0 (chunks 0 to 1) is estimated at 8002 tokens, "
                                "above the limit of 7000 tokens"),
}


@pytest.mark.parametrize("shape", list(BAD_OUTLINES))
def test_an_outline_that_fails_later_stages_is_removed(llm_server, tmp, doc, capsys, shape):
    answer, error = BAD_OUTLINES[shape]
    doc.make("Intro note")
    llm_server.script(answer)
    outcome, out = doc.run(capsys)
    assert failure(outcome) == "Document processing failed: " + error
    assert f"Caching the text result: {doc.folder / TEXT_FILE}" in out
    assert out[-1] == removed_notice(doc)
    assert doc.files() == []

    llm_server.script("Intro\n    note")
    outcome, out = doc.run(capsys)
    assert texts(outcome) == ["Intro", "note"]
    assert user_messages(llm_server) == ["Intro note", "Intro note"]
    assert doc.files() == [TEXT_FILE]


def test_a_good_cached_outline_with_a_refused_table_tree(llm_server, tmp, doc, capsys):
    # An earlier version stored a table answer without a tree line.
    doc.make(TABLE_TEXT, {1: TABLE_HTML})
    doc.folder.mkdir()
    (doc.folder / TEXT_FILE).write_text(f"Intro\n    {TABLE_1}", encoding="utf-8")
    (doc.folder / TABLE_FILE).write_text('{"1": ""}', encoding="utf-8")
    outcome, out = doc.run(capsys)
    assert failure(outcome) == ("Document processing failed: Table insertion failed: Could "
                                "not insert table 1: There is no table tree for table 1 "
                                "(looked up as int)")
    assert llm_server.recorded() == []
    assert out[-1] == removed_notice(doc)
    assert doc.files() == []

    llm_server.script(OUTLINE, TREE)
    outcome, _ = doc.run(capsys)
    assert texts(outcome) == CHUNKS
    assert user_messages(llm_server) == [TABLE_TEXT, TABLE_HTML]
    assert doc.files() == [TEXT_FILE, TABLE_FILE]


def test_files_read_and_written_by_the_failed_run_both_go(llm_server, tmp, doc, capsys):
    # The outline was cached by an earlier run; this run adds the table results.
    doc.make(TABLE_TEXT, {1: TABLE_HTML})
    doc.folder.mkdir()
    (doc.folder / TEXT_FILE).write_text(f"Intro {PAGE_X}\n    {TABLE_1}", encoding="utf-8")
    llm_server.script(TREE)
    outcome, out = doc.run(capsys)
    assert failure(outcome).startswith("Document processing failed: Page marker splitting "
                                       "failed: ")
    assert user_messages(llm_server) == [TABLE_HTML]
    assert f"Caching the table results: {doc.folder / TABLE_FILE}" in out
    assert out[-1] == removed_notice(doc)
    assert doc.files() == []


def test_a_file_that_cannot_be_removed_keeps_the_notice_back(llm_server, tmp, doc, capsys,
                                                             monkeypatch):
    doc.make("Intro note")
    llm_server.script(BAD_OUTLINES["page marker"][0])

    def remove(path):
        raise PermissionError(13, "Permission denied")
    monkeypatch.setattr(os, "remove", remove)
    outcome, out = doc.run(capsys)
    # The run's own error still leaves.
    assert failure(outcome) == "Document processing failed: " + BAD_OUTLINES["page marker"][1]
    assert removed_notice(doc) not in out
    assert doc.files() == [TEXT_FILE]


@pytest.mark.parametrize("interrupt", [KeyboardInterrupt, SystemExit])
def test_an_interrupt_in_the_structure_stage_keeps_the_files(llm_server, tmp, doc, capsys,
                                                             monkeypatch, interrupt):
    doc.make(TABLE_TEXT, {1: TABLE_HTML})
    llm_server.script(OUTLINE, TREE)
    real_print = q._print

    def print_(*args, **kwargs):
        if args == (PARSE_NOTICE,):
            raise interrupt()
        real_print(*args, **kwargs)
    monkeypatch.setattr(q, "_print", print_)
    for _ in range(2):  # a fresh run, then a cached one
        with pytest.raises(interrupt):
            q.process(doc.path, CONFIG)
        assert removed_notice(doc) not in capsys.readouterr().out
        assert doc.files() == [TEXT_FILE, TABLE_FILE]
    monkeypatch.setattr(q, "_print", real_print)
    outcome, _ = doc.run(capsys)
    assert texts(outcome) == CHUNKS
    assert outcome["total_cost"] == 0.0
    assert len(llm_server.recorded()) == 2


# ---- cache files that cannot be read or written ----------------------------------------------

DAMAGED = {
    "truncated table file": (TABLE_FILE, b'{"1": "Monday\\n    Hi',
                             "Unterminated string starting at: line 1 column 7 (char 6)",
                             [TABLE_HTML]),
    "text file of invalid UTF-8": (TEXT_FILE, b"Intro\n    \xff\xfe",
                                   "'utf-8' codec can't decode byte 0xff in position 10: "
                                   "invalid start byte", [TABLE_TEXT, TABLE_HTML]),
}


def asked_again(llm_server, doc, capsys, name, error, asked, first, stored):
    """The run after `name` was spoilt: the notice, the requests in `asked`, the same
    chunks and the file stored anew; the run after it asks nothing."""
    llm_server.script(*[{TABLE_TEXT: OUTLINE, TABLE_HTML: TREE}[m] for m in asked])
    outcome, out = doc.run(capsys)
    assert (f"The cached result cannot be read and is not used: {doc.folder / name} "
            f"({error})") in out
    assert texts(outcome) == CHUNKS
    assert user_messages(llm_server) == asked
    assert (doc.folder / name).read_bytes() == stored

    outcome, _ = doc.run(capsys)  # whole again: nothing is asked
    assert outcome["chunks"] == first["chunks"] and outcome["total_cost"] == 0.0
    assert len(llm_server.recorded()) == len(asked)


@pytest.mark.parametrize("damage", list(DAMAGED))
def test_a_damaged_cache_file_is_a_miss(llm_server, tmp, doc, capsys, damage):
    name, data, error, asked = DAMAGED[damage]
    doc.make(TABLE_TEXT, {1: TABLE_HTML})
    llm_server.script(OUTLINE, TREE)
    first, _ = doc.run(capsys)
    stored = (doc.folder / name).read_bytes()
    (doc.folder / name).write_bytes(data)

    llm_server.reset()
    asked_again(llm_server, doc, capsys, name, error, asked, first, stored)


def test_a_file_in_the_cache_folders_place(llm_server, tmp, doc, capsys):
    doc.make("Intro note")
    doc.folder.write_text("taken", encoding="utf-8")
    llm_server.script("Intro\n    note")
    outcome, _ = doc.run(capsys)
    inner = outcome.__context__
    assert type(inner) is Exception
    assert type(inner.__context__) is NotADirectoryError
    assert str(inner.__context__).startswith(
        f"[Errno 20] Not a directory: '{doc.folder / TEXT_FILE}.")
    assert failure(outcome) == ("Document processing failed: Could not write the result "
                                "cache: " + str(inner.__context__))
    assert len(llm_server.recorded()) == 1  # the answer came; the request is not blamed
    assert doc.folder.read_text(encoding="utf-8") == "taken"


# ---- entries in a cache file's place that cannot be read ---------------------------------

def deep_arrays(path):
    path.write_text("[" * 100000, encoding="utf-8")


def deep_objects(path):
    path.write_text('{"1": ' * 50000, encoding="utf-8")


def directory(path):
    path.mkdir()
    (path / "inside").write_text("kept", encoding="utf-8")


NOT_REGULAR = "not a regular file"
DEEP_ARRAYS = "maximum recursion depth exceeded while decoding a JSON array from a unicode string"
DEEP_OBJECTS = ("maximum recursion depth exceeded while decoding a JSON object from a unicode "
                "string")

# (the cache file, what takes its place, why it cannot be read, what is asked again)
IN_ITS_PLACE = {
    "deep arrays as the table file": (TABLE_FILE, deep_arrays, DEEP_ARRAYS, [TABLE_HTML]),
    "deep objects as the table file": (TABLE_FILE, deep_objects, DEEP_OBJECTS, [TABLE_HTML]),
    "a pipe as the text file": (TEXT_FILE, pipe, NOT_REGULAR, [TABLE_TEXT, TABLE_HTML]),
    "a pipe as the table file": (TABLE_FILE, pipe, NOT_REGULAR, [TABLE_HTML]),
    "a link to /dev/zero as the text file": (TEXT_FILE, zero_link, NOT_REGULAR,
                                             [TABLE_TEXT, TABLE_HTML]),
    "a link to /dev/zero as the table file": (TABLE_FILE, zero_link, NOT_REGULAR,
                                              [TABLE_HTML]),
}


def fresh_then_replace(llm_server, doc, capsys, name, make):
    """A good first run, then `name` replaced by what `make` puts there; (first result,
    the file's bytes as that run stored them)."""
    doc.make(TABLE_TEXT, {1: TABLE_HTML})
    llm_server.script(OUTLINE, TREE)
    first, _ = doc.run(capsys)
    stored = (doc.folder / name).read_bytes()
    (doc.folder / name).unlink()
    make(doc.folder / name)
    llm_server.reset()
    return first, stored


@pytest.mark.parametrize("case", list(IN_ITS_PLACE))
def test_an_entry_that_cannot_be_read_is_a_miss(llm_server, tmp, doc, capsys, time_limit,
                                                memory_limit, case):
    name, make, error, asked = IN_ITS_PLACE[case]
    first, stored = fresh_then_replace(llm_server, doc, capsys, name, make)
    asked_again(llm_server, doc, capsys, name, error, asked, first, stored)
    # A regular file again, not whatever a link named.
    assert not (doc.folder / name).is_symlink()


# (the cache file, what is asked before its write fails)
DIRECTORY_IN_ITS_PLACE = {
    "text file": (TEXT_FILE, [TABLE_TEXT]),
    "table file": (TABLE_FILE, [TABLE_HTML]),
}


@pytest.mark.parametrize("case", list(DIRECTORY_IN_ITS_PLACE))
def test_a_directory_in_a_cache_files_place_fails_naming_it(llm_server, tmp, doc, capsys,
                                                             time_limit, case):
    name, asked = DIRECTORY_IN_ITS_PLACE[case]
    fresh_then_replace(llm_server, doc, capsys, name, directory)
    path = doc.folder / name
    for _ in range(2):  # the same on every run: nothing removes a directory
        llm_server.reset()
        llm_server.script(*[{TABLE_TEXT: OUTLINE, TABLE_HTML: TREE}[m] for m in asked])
        outcome, out = doc.run(capsys)
        assert (f"The cached result cannot be read and is not used: {path} "
                "(not a regular file)") in out
        # The answer came; the write cannot put its file in the directory's place.
        assert user_messages(llm_server) == asked
        message = failure(outcome)
        assert re.fullmatch(
            re.escape("Document processing failed: Could not write the result cache: "
                      f"[Errno 21] Is a directory: '{path}.") + r"[a-z0-9_]{8}"
            + re.escape(f".tmp' -> '{path}'"), message), message
        assert type(outcome.__context__.__context__) is IsADirectoryError
        assert doc.files() == [TEXT_FILE, TABLE_FILE]  # no temporary file stays
        assert (path / "inside").read_text(encoding="utf-8") == "kept"


def test_a_link_to_a_good_cache_file_is_read(llm_server, tmp, doc, capsys, tmp_path):
    first, stored = fresh_then_replace(llm_server, doc, capsys, TABLE_FILE,
                                       lambda path: path.symlink_to(tmp_path / "kept.json"))
    (tmp_path / "kept.json").write_bytes(stored)
    outcome, out = doc.run(capsys)
    assert outcome["chunks"] == first["chunks"] and outcome["total_cost"] == 0.0
    assert llm_server.recorded() == []
    assert not any("cannot be read" in line for line in out)
    assert (doc.folder / TABLE_FILE).is_symlink()


def link_to_directory(path):
    directory(path.parent.parent / "elsewhere")
    path.symlink_to(path.parent.parent / "elsewhere")


def link_to_damaged_file(path):
    (path.parent.parent / "elsewhere").write_text('{"1": "cut', encoding="utf-8")
    path.symlink_to(path.parent.parent / "elsewhere")


# (what the link names, why it cannot be read)
LINKS = {
    "a directory": (link_to_directory, NOT_REGULAR),
    "a damaged file": (link_to_damaged_file, "Unterminated string starting at: line 1 "
                       "column 7 (char 6)"),
}


@pytest.mark.parametrize("case", list(LINKS))
def test_a_link_that_is_a_miss_goes_and_what_it_names_stays(llm_server, tmp, doc, capsys,
                                                            tmp_path, time_limit, case):
    make, error = LINKS[case]
    _, stored = fresh_then_replace(llm_server, doc, capsys, TABLE_FILE, make)
    elsewhere = tmp_path / "elsewhere"
    before = ((elsewhere / "inside").read_bytes() if elsewhere.is_dir()
              else elsewhere.read_bytes())
    llm_server.script(TREE)
    outcome, out = doc.run(capsys)
    assert (f"The cached result cannot be read and is not used: {doc.folder / TABLE_FILE} "
            f"({error})") in out
    assert texts(outcome) == CHUNKS
    assert user_messages(llm_server) == [TABLE_HTML]
    assert not (doc.folder / TABLE_FILE).is_symlink()
    assert (doc.folder / TABLE_FILE).read_bytes() == stored
    after = ((elsewhere / "inside").read_bytes() if elsewhere.is_dir()
             else elsewhere.read_bytes())
    assert after == before


# ---- an entry swapped by another process -----------------------------------------------------

def swap_when_opened(monkeypatch, path, make):
    """Puts what `make` makes in the place of `path`, a regular file until then, at the
    moment the module opens it: whatever was checked a moment before no longer holds."""
    real_open = q._open
    swapped = []

    def open_(file, *args, **kwargs):
        if not swapped and os.fspath(file) == str(path):
            swapped.append(path)
            path.unlink()
            make(path)
        return real_open(file, *args, **kwargs)
    monkeypatch.setattr(q, "_open", open_)
    return swapped


# (the cache file, what takes its place as it is opened, what is asked again)
SWAPPED_AT_OPEN = {
    "a pipe as the text file": (TEXT_FILE, pipe, [TABLE_TEXT, TABLE_HTML]),
    "a pipe as the table file": (TABLE_FILE, pipe, [TABLE_HTML]),
    "a link to /dev/zero as the text file": (TEXT_FILE, zero_link, [TABLE_TEXT, TABLE_HTML]),
    "a link to /dev/zero as the table file": (TABLE_FILE, zero_link, [TABLE_HTML]),
}


@pytest.mark.parametrize("case", list(SWAPPED_AT_OPEN))
def test_an_entry_swapped_as_it_is_opened_is_a_miss(llm_server, tmp, doc, capsys, monkeypatch,
                                                    time_limit, memory_limit, case):
    name, make, asked = SWAPPED_AT_OPEN[case]
    first, stored = fresh_then_replace(llm_server, doc, capsys, name,
                                       lambda path: path.write_bytes(b"regular for now"))
    swapped = swap_when_opened(monkeypatch, doc.folder / name, make)
    asked_again(llm_server, doc, capsys, name, NOT_REGULAR, asked, first, stored)
    assert swapped == [doc.folder / name]
    assert not (doc.folder / name).is_symlink()


WORKER = """
    import os, resource, sys
    mapped = int(open("/proc/self/statm").read().split()[0]) * resource.getpagesize()
    # Room for the run's own threads, under a sanitizer too.
    resource.setrlimit(resource.RLIMIT_AS, (mapped + (2 << 30), resource.RLIM_INFINITY))
    import vusk_chunker.quarvel as q
    archive, runs = sys.argv[1], int(sys.argv[2])
    expected = {chunks!r}
    for run in range(runs):
        result = q.process(archive, {config!r})
        assert [c["text"] for c in result["chunks"]] == expected, result
"""

SWAPPER = """
    import os, sys
    path, stop, good = sys.argv[1], sys.argv[2], sys.argv[3]
    while not os.path.exists(stop):
        # A regular file between the others, so that a check of the entry can pass.
        for kind in ("pipe", "file", "zero", "file"):
            temp = path + ".swap"
            if kind == "pipe":
                os.mkfifo(temp)
            elif kind == "zero":
                os.symlink("/dev/zero", temp)
            else:
                with open(temp, "w", encoding="utf-8") as f:
                    f.write(good)
            os.replace(temp, path)
"""


def test_processes_sharing_a_folder_while_another_swaps_the_table_file(llm_server, doc,
                                                                       tmp_path, capsys):
    import subprocess
    import sys
    import textwrap

    if not hasattr(os, "mkfifo") or not os.path.exists("/proc/self/statm"):
        pytest.skip("needs named pipes and /proc")
    doc.make(TABLE_TEXT, {1: TABLE_HTML})
    llm_server.script(OUTLINE, TREE)
    doc.run(capsys)
    good = (doc.folder / TABLE_FILE).read_text(encoding="utf-8")
    llm_server.respond_with(lambda body: TREE)

    stop = tmp_path / "stop"
    worker = textwrap.dedent(WORKER.format(chunks=CHUNKS, config=CONFIG))
    swapper = subprocess.Popen(
        [sys.executable, "-c", textwrap.dedent(SWAPPER), str(doc.folder / TABLE_FILE),
         str(stop), good], stderr=subprocess.PIPE, text=True)
    # Each under a memory cap of its own, and a time limit here.
    workers = [subprocess.Popen([sys.executable, "-c", worker, doc.path, "150"],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
               for _ in range(3)]
    try:
        outcomes = []
        for proc in workers:
            # A worker that waits on a pipe or reads /dev/zero up to its cap fails here.
            out, err = proc.communicate(timeout=150)
            outcomes.append((proc.returncode, out[-2000:] + err[-2000:]))
    finally:
        stop.touch()
        for proc in workers:
            proc.kill()
        swapper.communicate(timeout=30)
    assert all(code == 0 for code, _ in outcomes), outcomes
    assert swapper.returncode == 0
    # The table was asked again: the swaps were seen.
    assert len(llm_server.recorded()) > 2


# ---- a document converted again under the same name --------------------------------------

TABLE_2 = "[\U0001F4CB Table 2]"
TABLE_HTML_2 = "<table><tr><th>Day</th><th>Low</th></tr><tr><td>Monday</td><td>12:25</td></tr></table>"
TREE_2 = "Monday\n    Low: 12:25"
# The document's text and tables, the outline of it, and its chunks.
VERSIONS = {
    "table 1": (TABLE_TEXT, {1: TABLE_HTML}, OUTLINE, CHUNKS),
    "tables 1 and 2": (f"Intro {TABLE_1} and {TABLE_2}", {1: TABLE_HTML, 2: TABLE_HTML_2},
                       f"Intro\n    {TABLE_1}\n    {TABLE_2}",
                       CHUNKS + ["Monday", "Low: 12:25"]),
    "table 2": (f"Intro {TABLE_2}", {2: TABLE_HTML_2}, f"Intro\n    {TABLE_2}",
                ["Intro", "Monday", "Low: 12:25"]),
}
ANSWERS = {TABLE_HTML: TREE, TABLE_HTML_2: TREE_2}

# (the version cached, the version converted under its name, what the outline differs in)
RECONVERTED = {
    "a table added": ("table 1", "tables 1 and 2", "its markers lack tables: 2"),
    "a table removed": ("tables 1 and 2", "table 1",
                        "its markers name tables the document does not have: 2"),
    "a table replaced": ("table 1", "table 2", "its markers lack tables: 2; its markers "
                         "name tables the document does not have: 1"),
}


@pytest.mark.parametrize("case", list(RECONVERTED))
def test_a_document_converted_again_is_asked_again(llm_server, tmp, doc, capsys, case):
    before, after, difference = RECONVERTED[case]
    text, tables, outline, _ = VERSIONS[before]
    doc.make(text, tables)
    llm_server.script(outline, *[ANSWERS[html] for html in tables.values()])
    doc.run(capsys)

    text, tables, outline, chunks = VERSIONS[after]
    doc.make(text, tables)
    llm_server.reset()
    llm_server.script(outline, *[ANSWERS[html] for html in tables.values()])
    outcome, out = doc.run(capsys)
    assert texts(outcome) == chunks
    assert user_messages(llm_server) == [text] + list(tables.values())
    assert out[:3] == [
        f"Reading the cached text result: {doc.folder / TEXT_FILE}",
        "The cached text result does not match the document's tables and is not used: "
        f"{doc.folder / TEXT_FILE} ({difference})",
        "The cached table results belong to that text and are not used either: "
        f"{doc.folder / TABLE_FILE}",
    ]
    stored_text = (doc.folder / TEXT_FILE).read_text(encoding="utf-8")
    assert re.findall(r"Table (\d+)\]", stored_text) == [str(n) for n in tables]
    stored_trees = {str(n): ANSWERS[html] for n, html in tables.items()}
    assert q._json.loads((doc.folder / TABLE_FILE).read_text(encoding="utf-8")) == stored_trees

    outcome, _ = doc.run(capsys)  # both files are this document's now
    assert texts(outcome) == chunks and outcome["total_cost"] == 0.0
    assert len(llm_server.recorded()) == 1 + len(tables)


def test_a_stale_outline_goes_even_when_the_new_one_is_refused(llm_server, tmp, doc, capsys):
    text, tables, outline, _ = VERSIONS["table 1"]
    doc.make(text, tables)
    llm_server.script(outline, TREE)
    doc.run(capsys)
    text, tables, outline, chunks = VERSIONS["tables 1 and 2"]
    doc.make(text, tables)
    # The model's own outline loses a marker: that fails as ever, and nothing is cached.
    llm_server.script(OUTLINE)
    outcome, _ = doc.run(capsys)
    assert failure(outcome) == ("Document processing failed: The outline of the document text "
                                "lost the markers of these tables: 2. Without them their table "
                                "trees would be dropped.")
    assert doc.files() == []
    llm_server.reset()
    llm_server.script(outline, TREE, TREE_2)
    outcome, out = doc.run(capsys)
    assert texts(outcome) == chunks
    assert not any("does not match" in line for line in out)


# (what the table file holds, why it is not used)
TABLE_FILE_SHAPES = {
    "a number for a tree": ('{"1": 5}', "its entry for table 1 is a JSON int, not a text"),
    "null for a tree": ('{"1": null}', "its entry for table 1 is a JSON NoneType, not a text"),
    "a list": ("[]", "it holds a JSON list, not an object"),
    "null": ("null", "it holds a JSON NoneType, not an object"),
    "a text": ('"Monday"', "it holds a JSON str, not an object"),
    "no tables": ("{}", "it holds no table tree for these tables of the document: 1"),
    "another table only": ('{"2": "Monday"}',
                           "it holds no table tree for these tables of the document: 1"),
    "another table too": (f'{{"1": {q._json.dumps(TREE)}, "7": "x"}}',
                          "it holds table trees of tables the document does not have: 7"),
    "a key that is no number": ('{"one": "Monday"}', 'its key "one" is not a table number'),
}


@pytest.mark.parametrize("case", list(TABLE_FILE_SHAPES))
def test_a_table_file_of_another_shape_is_a_miss(llm_server, tmp, doc, capsys, case):
    data, why = TABLE_FILE_SHAPES[case]
    doc.make(TABLE_TEXT, {1: TABLE_HTML})
    llm_server.script(OUTLINE, TREE)
    first, _ = doc.run(capsys)
    stored = (doc.folder / TABLE_FILE).read_bytes()
    (doc.folder / TABLE_FILE).write_text(data, encoding="utf-8")
    llm_server.reset()
    # Only the tables are asked again, not the text.
    asked_again(llm_server, doc, capsys, TABLE_FILE, why, [TABLE_HTML], first, stored)


@pytest.mark.parametrize("key", ["01", " 1 "])
def test_table_file_keys_count_as_int_reads_them(llm_server, tmp, doc, capsys, key):
    doc.make(TABLE_TEXT, {1: TABLE_HTML})
    llm_server.script(OUTLINE, TREE)
    first, _ = doc.run(capsys)
    (doc.folder / TABLE_FILE).write_text(q._json.dumps({key: TREE}), encoding="utf-8")
    outcome, out = doc.run(capsys)
    assert outcome["chunks"] == first["chunks"] and outcome["total_cost"] == 0.0
    assert len(llm_server.recorded()) == 2
    assert not any("is not used" in line for line in out)

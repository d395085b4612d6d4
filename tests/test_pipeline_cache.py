"""Whole `process` runs with the result cache whose results or files go wrong: no answer
and no damaged file makes every later run fail the same way without asking the model."""
import os

import pytest

import vusk_chunker.quarvel as q
from archives import make_zip, tmp  # noqa: F401 (fixture)
from llm_fixtures import llm_server  # noqa: F401 (fixture)
from text_chunking_helpers import user_messages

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


@pytest.mark.parametrize("damage", list(DAMAGED))
def test_a_damaged_cache_file_is_a_miss(llm_server, tmp, doc, capsys, damage):
    name, data, error, asked = DAMAGED[damage]
    doc.make(TABLE_TEXT, {1: TABLE_HTML})
    llm_server.script(OUTLINE, TREE)
    first, _ = doc.run(capsys)
    stored = (doc.folder / name).read_bytes()
    (doc.folder / name).write_bytes(data)

    llm_server.reset()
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

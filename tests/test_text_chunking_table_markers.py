"""The document driver refuses an outline that lost the marker of a table the archive
holds, before any table request is made and without caching the outline."""
import re

import pytest

import vusk_chunker.quarvel as q
from llm_fixtures import llm_server  # noqa: F401
from text_chunking_helpers import chunking_params, stages, user_messages

chunk = stages.chunk_document_content


def marker(n):
    return f"[\U0001F4CB Table {n}]"


@pytest.mark.parametrize("outline, tables, lost", [
    (f"Intro\n    {marker(1)}\n    {marker(3)}", [3, 1, 2, 10], "2, 10"),
    ("Intro", [1], "1"),
    # A marker inside a line, and one written with a leading zero, count as int() reads them.
    (f"Intro {marker(1)} and\n    {marker('07')}", [7, 1, 8], "8"),
    # Only the table marker of the run counts.
    ("Intro [Table 1] [\U0001F4C4 Page 2]", [1, 2], "1, 2"),
])
def test_lost_markers_are_named_before_a_table_request(outline, tables, lost, llm_server,
                                                       tmp_path):
    llm_server.script(outline)
    archive = str(tmp_path / "doc.zip")
    with pytest.raises(Exception) as info:
        chunk("Text", {n: f"<t{n}/>" for n in tables}, chunking_params(use_cache=True),
              archive_path=archive)
    assert type(info.value) is Exception
    assert str(info.value) == (
        f"The outline of the document text lost the markers of these tables: {lost}. "
        "Without them their table trees would be dropped.")
    assert user_messages(llm_server) == ["Text"]
    assert list((tmp_path / "doc_chunk_cache").iterdir()) == []


def test_every_marker_kept_asks_for_every_table(llm_server):
    llm_server.script(f"Intro {marker(1)} and\n    {marker('02')}", "tree 1", "tree 2")
    indented, tabletrees, _ = chunk("Text", {1: "<t1/>", 2: "<t2/>"}, chunking_params())
    assert tabletrees == {1: "tree 1", 2: "tree 2"}
    assert user_messages(llm_server) == ["Text", "<t1/>", "<t2/>"]


def test_the_module_re_finds_the_markers(llm_server, monkeypatch):
    calls = []

    class Shim:
        def __getattr__(self, name):
            return getattr(re, name)

        def findall(self, pattern, text, *args):
            calls.append(pattern)
            return re.findall(pattern, text, *args)

    monkeypatch.setattr(q, "_re", Shim())
    llm_server.script(f"Intro\n    {marker(1)}", "tree")
    chunk("Text", {1: "<t/>"}, chunking_params())
    assert r"\[📋 Table (\d+)\]" in calls

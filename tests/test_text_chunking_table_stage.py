"""The table stage of the document driver: one tree per table, sent whole or processed
as records by its size, against the real litellm and the local server."""

import litellm
import pytest

import vusk_chunker.quarvel as q

from llm_fixtures import Reply, llm_server, no_retry_backoff  # noqa: F401
from text_chunking_helpers import (SECONDARY_PROMPT, TABLE_1, TABLE_2, chunking_params,
                                   own_lines, stages, timeouts, user_messages)  # noqa: F401

run_tables = stages.run_table_stage


def html(n):
    return f"<table><tr><th>Item</th><th>Price</th></tr><tr><td>Thing {n}</td><td>{n}</td></tr></table>"


def price(prompt_tokens, completion_tokens, model="gpt-4o-mini"):
    return sum(litellm.cost_per_token(model=model, prompt_tokens=prompt_tokens,
                                      completion_tokens=completion_tokens))


def test_tables_in_their_order_with_their_integer_keys(llm_server, capsys):
    llm_server.script("tree 2", "tree 5", "tree 9")
    tabletrees, direct, records = run_tables({2: html(2), 5: html(5), 9: html(9)},
                                             chunking_params())
    assert list(tabletrees.items()) == [(2, "tree 2"), (5, "tree 5"), (9, "tree 9")]
    assert all(type(k) is int for k in tabletrees)
    assert type(direct) is float and direct == pytest.approx(3 * price(10, 5))
    assert records == 0 and type(records) is int
    assert [r["messages"] for r in llm_server.recorded()] == [
        [{"role": "system", "content": SECONDARY_PROMPT}, {"role": "user", "content": html(n)}]
        for n in (2, 5, 9)]
    assert own_lines(capsys.readouterr().out) == [
        "Processing table 2 of the document's 3 tables.",
        "Processing table 5 of the document's 3 tables.",
        "Processing table 9 of the document's 3 tables.",
    ]


def test_no_tables(llm_server, capsys):
    tabletrees, direct, records = run_tables({}, chunking_params())
    assert (tabletrees, direct, records) == ({}, 0, 0)
    assert type(direct) is int and type(records) is int
    assert capsys.readouterr().out == "" and llm_server.recorded() == []


def test_the_limit_chooses_the_path(llm_server, capsys):
    table = html(1)
    estimate = q.estimate_tokens(table, "gpt-4o")
    llm_server.script("tree")
    assert run_tables({1: table}, chunking_params(), table_token_limit=estimate)[0] == \
        {1: "tree"}
    assert user_messages(llm_server) == [table]
    capsys.readouterr()
    llm_server.reset()

    # One token over: the table goes by way of its records, never whole. The records
    # stage fails here (no answer it can use), so the table is reported and skipped.
    llm_server.script(*[Reply(status=400, error="no")] * 5)
    with pytest.raises(Exception) as info:
        run_tables({1: table}, chunking_params(), table_token_limit=estimate - 1)
    assert type(info.value) is Exception
    assert str(info.value) == "Not every one of the document's 1 tables has a table tree."
    assert table not in user_messages(llm_server)
    lines = own_lines(capsys.readouterr().out)
    assert lines[0] == "Processing table 1 of the document's 1 tables."
    failures = [line for line in lines
                if line.startswith("Table 1 of the document's 1 tables failed: ")]
    assert len(failures) == 1 and not any("timed out" in line for line in lines)


def test_a_time_out_is_followed_by_one_more_request(llm_server, timeouts, capsys):
    llm_server.script(*timeouts(1), Reply("tree", prompt_tokens=1000, completion_tokens=100))
    tabletrees, direct, records = run_tables({4: html(4)}, chunking_params(timeout=600))
    assert tabletrees == {4: "tree"}
    assert direct == pytest.approx(price(1000, 100)) and records == 0
    assert user_messages(llm_server) == [html(4)] * 4
    assert own_lines(capsys.readouterr().out) == [
        "Processing table 4 of the document's 1 tables.",
        "The request for the table timed out after 600.0 seconds; making attempt 2.",
    ]


def test_a_table_that_times_out_twice_is_skipped(llm_server, timeouts, tmp_path, capsys):
    # Through the driver: the text is cached, the tables are not.
    llm_server.script(f"Outline {TABLE_1} {TABLE_2}", *timeouts(2), "tree 2")
    archive = str(tmp_path / "doc.zip")
    with pytest.raises(Exception) as info:
        stages.chunk_document_content("Text", {1: html(1), 2: html(2)},
                                      chunking_params(use_cache=True), archive_path=archive)
    assert type(info.value) is Exception
    assert str(info.value) == "Not every one of the document's 2 tables has a table tree."
    assert user_messages(llm_server) == ["Text"] + [html(1)] * 6 + [html(2)]
    lines = own_lines(capsys.readouterr().out)
    start = lines.index("Processing table 1 of the document's 2 tables.")
    assert lines[start + 1] == \
        "The request for the table timed out after 30.0 seconds; making attempt 2."
    assert lines[start + 2].startswith(
        "Table 1 of the document's 2 tables failed: litellm.Timeout: ")
    assert lines[start + 3:] == ["Processing table 2 of the document's 2 tables."]
    folder = tmp_path / "doc_chunk_cache"
    assert sorted(p.name for p in folder.iterdir()) == ["indented_content.txt"]


def test_without_a_timeout_entry_every_table_fails_before_a_request(llm_server, capsys):
    params = chunking_params()
    del params["timeout"]
    with pytest.raises(Exception) as info:
        run_tables({1: html(1), 3: html(3)}, params)
    assert str(info.value) == "Not every one of the document's 2 tables has a table tree."
    assert llm_server.recorded() == []
    assert capsys.readouterr().out.splitlines() == [
        "Processing table 1 of the document's 2 tables.",
        "Table 1 of the document's 2 tables failed: 'timeout'",
        "Processing table 3 of the document's 2 tables.",
        "Table 3 of the document's 2 tables failed: 'timeout'",
    ]


def test_a_failure_without_a_message_is_named_by_its_class(llm_server, monkeypatch, capsys):
    def estimate_tokens(text, model_name):
        raise MemoryError()
    monkeypatch.setattr(q, "estimate_tokens", estimate_tokens)
    with pytest.raises(Exception) as info:
        run_tables({1: html(1)}, chunking_params())
    assert str(info.value) == "Not every one of the document's 1 tables has a table tree."
    assert own_lines(capsys.readouterr().out) == [
        "Processing table 1 of the document's 1 tables.",
        "Table 1 of the document's 1 tables failed: MemoryError",
    ]
    assert llm_server.recorded() == []


def test_an_answer_without_text_is_a_failure_of_its_table(llm_server, capsys):
    llm_server.script(Reply(None), "tree 2")
    with pytest.raises(Exception) as info:
        run_tables({1: html(1), 2: html(2)}, chunking_params())
    assert str(info.value) == "Not every one of the document's 2 tables has a table tree."
    assert own_lines(capsys.readouterr().out) == [
        "Processing table 1 of the document's 2 tables.",
        "Table 1 of the document's 2 tables failed: The answer for the table is not a text: None",
        "Processing table 2 of the document's 2 tables.",
    ]


@pytest.mark.parametrize("answer", [
    "", " \n\t\r\n", "```\n```", "```\n\nTable tree:\n   ```  \n",
], ids=["empty", "blank lines", "a fence pair", "fences and the tree's marker line"])
def test_an_answer_without_a_tree_line_is_a_failure_of_its_table(llm_server, capsys, answer):
    # The tree parser would keep none of its lines: no rows for the table's marker.
    llm_server.script(answer, "tree 2")
    with pytest.raises(Exception) as info:
        run_tables({1: html(1), 2: html(2)}, chunking_params())
    assert type(info.value) is Exception
    assert str(info.value) == "Not every one of the document's 2 tables has a table tree."
    assert own_lines(capsys.readouterr().out) == [
        "Processing table 1 of the document's 2 tables.",
        "Table 1 of the document's 2 tables failed: The answer for the table holds no table "
        "tree.",
        "Processing table 2 of the document's 2 tables.",
    ]


@pytest.mark.parametrize("answer", ["```\nrow\n```", "Table tree:\n    row", "\n```text"])
def test_one_tree_line_is_enough(llm_server, answer):
    llm_server.script(answer)
    assert run_tables({1: html(1)}, chunking_params())[0] == {1: answer}


def test_an_unpriced_table_model_keeps_its_tree(llm_server, capsys):
    llm_server.script("tree")
    tabletrees, direct, records = run_tables({1: html(1)},
                                             chunking_params(table_model="house-model-7"))
    assert (tabletrees, direct, records) == ({1: "tree"}, 0, 0)
    assert type(direct) is int
    assert not any("failed" in line for line in capsys.readouterr().out.splitlines())


def test_another_gateway_error_is_not_repeated(llm_server, capsys):
    llm_server.script(Reply(status=400, error="bad table"), "tree 2")
    with pytest.raises(Exception):
        run_tables({1: html(1), 2: html(2)}, chunking_params())
    assert user_messages(llm_server) == [html(1), html(2)]
    (failure,) = [line for line in own_lines(capsys.readouterr().out) if "failed" in line]
    assert failure.startswith("Table 1 of the document's 2 tables failed: litellm.BadRequestError")


def test_the_driver_adds_the_costs_in_order(llm_server):
    llm_server.script(Reply(f"Outline {TABLE_1}", prompt_tokens=100, completion_tokens=10),
                      Reply("tree", prompt_tokens=200, completion_tokens=20))
    indented, tabletrees, total = stages.chunk_document_content(
        "Text", {1: html(1)}, chunking_params())
    assert (indented, tabletrees) == (f"Outline {TABLE_1}", {1: "tree"})
    assert total == (0 + price(100, 10)) + price(200, 20) + 0

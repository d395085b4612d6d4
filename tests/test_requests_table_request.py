"""The table request, against the real litellm and the local server."""

import time

import litellm
import pytest

from llm_fixtures import Reply, llm_server, no_retry_backoff  # noqa: F401
from requests_helpers import (NO_COST_NOTICE, CompletionRecorder, chunking_params, table_progress,  # noqa: F401
                              recorder, stages)

HTML = "<table><tr><th>Owner's name</th></tr><tr><td>A \u2192 B</td></tr></table>"


def test_the_request_as_sent(llm_server, recorder, capsys):
    params = chunking_params(table_model="gpt-4o", text_model="unused", timeout="12")
    llm_server.script("tree")
    answer, _ = stages.request_table_completion(HTML, params)

    assert answer == "tree"
    assert litellm.drop_params is True
    ((args, kwargs),) = recorder.calls
    assert args == ()
    assert list(kwargs) == ["model", "messages", "timeout", "temperature", "top_p", "seed"]
    messages = [{"role": "system", "content": "Outline the table."},
                {"role": "user", "content": HTML}]
    assert kwargs == {"model": "openai/gpt-4o", "messages": messages, "timeout": 12.0,
                      "temperature": 0.0, "top_p": 1.0, "seed": 7}
    assert llm_server.recorded() == [{"model": "gpt-4o", "messages": messages,
                                      "temperature": 0.0, "top_p": 1.0, "seed": 7}]
    assert capsys.readouterr().out == table_progress(model="gpt-4o") + "\n"


@pytest.mark.parametrize("answer", [
    "```\nTable\n\tRow \u2192 1\n    Row 2\n```\n",
    "  \n\nleading and trailing blanks\n\n  ",
    "",
])
def test_answer_comes_back_unchanged(llm_server, answer):
    llm_server.script(answer)
    assert stages.request_table_completion(HTML, chunking_params())[0] == answer


def test_null_answer_is_returned_with_its_cost(llm_server):
    llm_server.script(Reply(None, prompt_tokens=1000, completion_tokens=0))
    expected = litellm.cost_per_token(model="gpt-4o-mini", prompt_tokens=1000,
                                      completion_tokens=0)[0]
    answer, cost = stages.request_table_completion(HTML, chunking_params())
    assert answer is None and cost == pytest.approx(expected) and cost > 0


@pytest.mark.parametrize("prompt, table, sent", [
    (["list", "prompt"], "", ("['list', 'prompt']", "")),
    (42, 7, ("42", "7")),
])
def test_prompt_and_table_are_sent_as_text(llm_server, prompt, table, sent):
    stages.request_table_completion(table, chunking_params(secondary_prompt=prompt))
    messages = llm_server.recorded()[0]["messages"]
    assert (messages[0]["content"], messages[1]["content"]) == sent


def test_cost_cases(llm_server, recorder, capsys):
    llm_server.script(Reply("a", prompt_tokens=2000, completion_tokens=100))
    _, cost = stages.request_table_completion(HTML, chunking_params())
    assert cost == pytest.approx(sum(litellm.cost_per_token(
        model="gpt-4o-mini", prompt_tokens=2000, completion_tokens=100)))
    assert capsys.readouterr().out.count(NO_COST_NOTICE) == 0

    recorder.cost = CompletionRecorder.MISSING
    assert stages.request_table_completion(HTML, chunking_params())[1] == 0.0
    assert capsys.readouterr().out.count(NO_COST_NOTICE) == 1

    recorder.cost = None
    _, cost = stages.request_table_completion(HTML, chunking_params(table_model="house-table"))
    assert cost is None
    assert capsys.readouterr().out.splitlines() == [
        table_progress(model="house-table"), NO_COST_NOTICE]


@pytest.mark.parametrize("missing, printed, drop_params_set", [
    ("secondary_prompt", False, False),
    ("provider", False, False),
    ("table_model", False, False),
    ("timeout", True, True),
    ("seed", True, True),
])
def test_missing_entry_raises_keyerror(llm_server, recorder, capsys, missing, printed,
                                       drop_params_set):
    params = chunking_params()
    del params[missing]
    with pytest.raises(KeyError) as e:
        stages.request_table_completion(HTML, params)
    assert e.value.args == (missing,)
    expected = table_progress() + "\n" if printed else ""
    assert capsys.readouterr().out == expected
    assert litellm.drop_params is drop_params_set
    assert recorder.calls == [] and llm_server.recorded() == []


def test_timeout_reaches_the_caller(llm_server, no_retry_backoff, capsys):
    llm_server.script(*[Reply("late", delay=3)] * 3)
    start = time.monotonic()
    with pytest.raises(litellm.Timeout):
        stages.request_table_completion(HTML, chunking_params(timeout=0.1))
    assert time.monotonic() - start < 1.5
    assert len(llm_server.recorded()) == 3
    assert capsys.readouterr().out == table_progress() + "\n"

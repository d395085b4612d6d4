"""The document text request, against the real litellm and the local server."""

import sys
import time

import litellm
import pytest

from llm_fixtures import Reply, llm_server, no_retry_backoff  # noqa: F401
from requests_helpers import (IMAGE, PAGE, TABLE, NO_COST_NOTICE, CompletionRecorder, chunking_params,
                              context, marker_text, recorder, stages, text_progress)  # noqa: F401

TAB = "    "


def request(content, params, is_first=True):
    return stages.request_text_completion(content, is_first, params, context=context())


def test_the_request_as_sent(llm_server, recorder, capsys):
    llm_server.script("outline")
    content = f"Intro {PAGE} text {TABLE}{TABLE} {IMAGE}"
    answer, _ = request(content, chunking_params())

    assert answer == "outline"
    assert litellm.drop_params is True
    ((args, kwargs),) = recorder.calls
    assert args == ()
    assert list(kwargs) == ["model", "messages", "timeout", "temperature", "top_p", "seed"]
    messages = [
        {"role": "system", "content": "Outline the text." + marker_text(1, 2, 1)},
        {"role": "user", "content": content},
    ]
    assert kwargs == {"model": "openai/gpt-4o-mini", "messages": messages, "timeout": 30.0,
                      "temperature": 0.0, "top_p": 1.0, "seed": 7}
    assert [type(kwargs[k]) for k in ("timeout", "temperature", "top_p", "seed")] == \
        [float, float, float, int]
    assert [list(m) for m in kwargs["messages"]] == [["role", "content"]] * 2
    assert llm_server.recorded() == [{"model": "gpt-4o-mini", "messages": messages,
                                      "temperature": 0.0, "top_p": 1.0, "seed": 7}]
    # A priced model: litellm's cost, so no notice; only the progress line.
    assert capsys.readouterr().out == text_progress() + "\n"


@pytest.mark.parametrize("changes, sent", [
    ({"timeout": 600, "temperature": "0.5", "top_p": "1", "seed": "42"},
     (600.0, 0.5, 1.0, 42)),
    ({"timeout": "2.5", "temperature": 1, "top_p": 0.25, "seed": 7.9}, (2.5, 1.0, 0.25, 7)),
    ({"seed": True}, (30.0, 0.0, 1.0, 1)),
])
def test_settings_are_converted(llm_server, recorder, changes, sent):
    request("x", chunking_params(**changes))
    kwargs = recorder.calls[0][1]
    assert (kwargs["timeout"], kwargs["temperature"], kwargs["top_p"], kwargs["seed"]) == sent
    assert type(kwargs["timeout"]) is float and type(kwargs["seed"]) is int


@pytest.mark.parametrize("answer, expected", [
    ("a\u2192b\tc\u2192d", f"a{TAB}b{TAB}c{TAB}d"),
    ("\n  root\n\u2192child\n\t\u2192grandchild\n\n", f"\n  root\n{TAB}child\n{TAB}{TAB}grandchild\n\n"),
    ("", ""),
    ("no indentation", "no indentation"),
])
def test_arrows_and_tabs_become_indentation_steps(llm_server, answer, expected):
    llm_server.script(answer)
    assert request("x", chunking_params())[0] == expected


def test_cost_of_a_priced_model_is_litellms(llm_server, capsys):
    llm_server.script(Reply("a", prompt_tokens=1000, completion_tokens=500))
    _, cost = request("x", chunking_params())
    expected = sum(litellm.cost_per_token(model="gpt-4o-mini", prompt_tokens=1000,
                                          completion_tokens=500))
    assert type(cost) is float and cost == pytest.approx(expected) and cost > 0
    assert NO_COST_NOTICE not in capsys.readouterr().out


def test_unpriced_model_gives_none_and_the_notice(llm_server, capsys):
    llm_server.script("a")
    params = chunking_params(text_model="house-model-7")
    answer, cost = request("x", params)
    assert (answer, cost) == ("a", None)
    assert llm_server.recorded()[0]["model"] == "house-model-7"
    assert capsys.readouterr().out == (text_progress(model="house-model-7")
                                       + "\n" + NO_COST_NOTICE + "\n")


def test_zero_cost_of_a_real_response_prints_the_notice(llm_server, capsys):
    llm_server.script(Reply("a", prompt_tokens=0, completion_tokens=0))
    _, cost = request("x", chunking_params())
    assert type(cost) is float and cost == 0.0
    assert capsys.readouterr().out.splitlines() == [text_progress(),
                                                     NO_COST_NOTICE]


# Entries no real response carries: the recorder puts them into litellm's response.
@pytest.mark.parametrize("stored, notice", [
    (CompletionRecorder.MISSING, True),
    (0, True), ("", True), ("0.25", True), ([0.1], True),
    (3, False), (True, False),
])
def test_cost_entry_is_returned_unchanged(llm_server, recorder, capsys, stored, notice):
    recorder.cost = stored if stored is CompletionRecorder.MISSING else (stored,)
    _, cost = request("x", chunking_params())
    if stored is CompletionRecorder.MISSING:
        assert type(cost) is float and cost == 0.0
    else:
        assert cost is stored
    out = capsys.readouterr().out.splitlines()
    assert out.count(NO_COST_NOTICE) == (1 if notice else 0)
    assert len(out) == (2 if notice else 1)


@pytest.mark.parametrize("is_first", [True, 1, "yes", False, 0])
def test_is_first_does_not_change_the_request(llm_server, capsys, is_first):
    request("body", chunking_params(), is_first=is_first)
    (sent,) = llm_server.recorded()
    assert sent["messages"][0]["content"] == "Outline the text." + marker_text(0, 0, 0)
    assert capsys.readouterr().out.startswith(text_progress())


def test_empty_text_is_still_sent(llm_server):
    request("", chunking_params())
    (sent,) = llm_server.recorded()
    assert sent["messages"] == [
        {"role": "system", "content": "Outline the text." + marker_text(0, 0, 0)},
        {"role": "user", "content": ""}]


def test_provider_and_model_are_converted_and_joined(llm_server, recorder, capsys):
    request("x", chunking_params(provider="openai", text_model=4))
    assert recorder.calls[0][1]["model"] == "openai/4"
    assert capsys.readouterr().out.startswith(text_progress(model="4"))


@pytest.mark.parametrize("missing, printed, drop_params_set", [
    ("provider", "", False),
    ("text_model", "", False),
    ("chunking_prompt", "progress", False),
    ("timeout", "progress", True),
    ("seed", "progress", True),
])
def test_missing_entry_raises_keyerror(llm_server, recorder, capsys, missing, printed,
                                       drop_params_set):
    params = chunking_params()
    del params[missing]
    with pytest.raises(KeyError) as e:
        request("x", params)
    assert e.value.args == (missing,)
    out = capsys.readouterr().out
    assert out == (text_progress() + "\n" if printed else "")
    assert litellm.drop_params is drop_params_set
    assert recorder.calls == [] and llm_server.recorded() == []


@pytest.mark.parametrize("changes, error, message", [
    ({"seed": "1.5"}, ValueError, "invalid literal for int() with base 10: '1.5'"),
    ({"temperature": "warm"}, ValueError, "could not convert string to float: 'warm'"),
    ({"top_p": None}, TypeError, "float() argument must be a string or a real number, not 'NoneType'"),
    ({"chunking_prompt": None}, TypeError, None),
    ({"chunking_prompt": ["Outline"]}, TypeError, None),
])
def test_bad_entries_fail_before_the_gateway(llm_server, recorder, changes, error, message):
    with pytest.raises(error) as e:
        request("x", chunking_params(**changes))
    assert type(e.value) is error
    if message is not None:
        assert str(e.value) == message
    assert recorder.calls == [] and llm_server.recorded() == []


@pytest.mark.parametrize("content, error", [(None, AttributeError), (b"bytes", TypeError)])
def test_content_that_is_not_a_text(llm_server, content, error):
    with pytest.raises(error):
        request(content, chunking_params())
    assert llm_server.recorded() == []


def test_null_answer_fails_at_the_replacement(llm_server, capsys):
    # An unpriced model: a cost read after the failure would print the notice.
    llm_server.script(Reply(None))
    with pytest.raises(AttributeError):
        request("x", chunking_params(text_model="house-model-7"))
    assert capsys.readouterr().out == text_progress(model="house-model-7") + "\n"


def test_gateway_errors_pass_unchanged(llm_server):
    llm_server.script(*[Reply(status=400, error="bad request")] * 3)
    with pytest.raises(litellm.BadRequestError):
        request("x", chunking_params())


def test_timeout_reaches_the_caller(llm_server, no_retry_backoff, capsys):
    # The OpenAI client under litellm makes three attempts, each bounded by the
    # time-out; without its back-off sleeps the whole call stays well under a second.
    llm_server.script(*[Reply("late", delay=3)] * 3)
    start = time.monotonic()
    with pytest.raises(litellm.Timeout):
        request("x", chunking_params(timeout=0.1))
    assert time.monotonic() - start < 1.5
    assert len(llm_server.recorded()) == 3
    assert capsys.readouterr().out == text_progress() + "\n"


def test_failing_calls_keep_no_references(llm_server):
    params = chunking_params(seed="1.5")
    content = "some text " * 3
    before = (sys.getrefcount(params), sys.getrefcount(content))
    for _ in range(50):
        with pytest.raises(ValueError):
            request(content, params)
    assert (sys.getrefcount(params), sys.getrefcount(content)) == before

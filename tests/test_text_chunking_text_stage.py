"""The text stage of the document driver: one text request, made once more after a
time-out, against the real litellm and the local server."""

import re

import litellm
import pytest

import vusk_chunker.quarvel as q
from vusk_chunker import _quarvel_stages

from llm_fixtures import Reply, llm_server, no_retry_backoff  # noqa: F401
from text_chunking_helpers import (TABLE_1, TABLE_2, chunking_params, own_lines, stages,
                                   timeouts, user_messages)  # noqa: F401

chunk = stages.chunk_document_content


def price(prompt_tokens, completion_tokens, model="gpt-4o-mini"):
    return sum(litellm.cost_per_token(model=model, prompt_tokens=prompt_tokens,
                                      completion_tokens=completion_tokens))


SMALL_TABLE = "<table><tr><td>a</td></tr></table>"


def test_one_request_and_its_reindented_answer(llm_server, capsys):
    content = "Intro\nBody text\n" + TABLE_1
    llm_server.script(Reply(f"Intro\n    Body text\n    {TABLE_1}", prompt_tokens=800,
                            completion_tokens=200), "a")
    indented, tabletrees, total = chunk(content, {1: SMALL_TABLE}, chunking_params())

    assert indented == f"Intro\n    Body text\n        {TABLE_1}"
    assert tabletrees == {1: "a"}
    assert type(total) is float and total > 0
    assert total == pytest.approx(price(800, 200) + price(10, 5))
    assert user_messages(llm_server) == [content, SMALL_TABLE]
    estimate = q.estimate_tokens(content, "gpt-4o")
    assert own_lines(capsys.readouterr().out) == [
        f"The document text takes about {estimate} tokens.",
        "The model answered the text request.",
        "Processing table 1 of the document's 1 tables.",
        "Document text chunking done.",
    ]


def test_the_limit_is_inclusive(llm_server, capsys):
    content = "A short document about nothing in particular."
    estimate = q.estimate_tokens(content, "gpt-4o")
    llm_server.script("A short document")
    assert chunk(content, {}, chunking_params(), text_token_limit=estimate)[0] == \
        "A short document"
    assert len(llm_server.recorded()) == 1
    capsys.readouterr()

    with pytest.raises(Exception) as info:
        chunk(content, {}, chunking_params(), text_token_limit=estimate - 1)
    assert type(info.value) is Exception
    assert str(info.value) == (f"The document text takes about {estimate} tokens, over the limit "
                               f"of {estimate - 1} tokens of one model request.")
    assert len(llm_server.recorded()) == 1
    assert capsys.readouterr().out == ""


def test_a_time_out_is_followed_by_one_more_request(llm_server, timeouts, tmp_path, capsys):
    llm_server.script(*timeouts(1), Reply("Answer", prompt_tokens=1000, completion_tokens=500))
    params = chunking_params(timeout=600, use_cache=True)
    indented, _, total = chunk("Question", {}, params,
                               archive_path=str(tmp_path / "doc.zip"))

    assert indented == "Answer"
    assert total == pytest.approx(price(1000, 500))
    # Three HTTP attempts of the OpenAI client for the first request, one for the second.
    assert user_messages(llm_server) == ["Question"] * 4
    cache_file = tmp_path / "doc_chunk_cache" / "indented_content.txt"
    assert cache_file.read_text(encoding="utf-8") == "Answer"
    lines = own_lines(capsys.readouterr().out)
    assert lines[1:] == [
        "The text request timed out after 600.0 seconds; making attempt 2.",
        "The model answered the text request.",
        f"Caching the text result: {cache_file}",
        "Document text chunking done.",
    ]


def test_a_real_time_out_of_the_client(llm_server, no_retry_backoff, capsys):
    llm_server.script(*[Reply("late", delay=3)] * 3, "in time")
    indented, _, _ = chunk("Question", {}, chunking_params(timeout=0.2))
    assert indented == "in time"
    assert "The text request timed out after 0.2 seconds; making attempt 2." in \
        own_lines(capsys.readouterr().out)


def test_a_second_time_out_leaves_as_the_gateways_own_error(llm_server, timeouts, tmp_path,
                                                             capsys):
    llm_server.script(*timeouts(2))
    with pytest.raises(litellm.Timeout) as info:
        chunk("Question", {}, chunking_params(use_cache=True),
              archive_path=str(tmp_path / "doc.zip"))
    assert type(info.value) is litellm.Timeout
    assert len(llm_server.recorded()) == 6
    assert own_lines(capsys.readouterr().out).count(
        "The text request timed out after 30.0 seconds; making attempt 2.") == 1
    assert list((tmp_path / "doc_chunk_cache").iterdir()) == []


def test_another_error_is_prefixed_and_not_repeated(llm_server):
    llm_server.script(Reply(status=400, error="bad request"))
    with pytest.raises(Exception) as info:
        chunk("Question", {}, chunking_params())
    err = info.value
    assert type(err) is Exception
    assert type(err.__context__) is litellm.BadRequestError
    assert str(err) == "The text request failed: " + str(err.__context__)
    assert "bad request" in str(err)
    assert len(llm_server.recorded()) == 1


def test_an_unpriced_model_succeeds_without_a_cost(llm_server, capsys):
    llm_server.script("Outline")
    indented, tabletrees, total = chunk("Text", {}, chunking_params(text_model="house-model-7"))
    assert (indented, tabletrees, total) == ("Outline", {}, 0)
    assert type(total) is int
    assert "The model response reported no usable cost." in capsys.readouterr().out


@pytest.mark.parametrize("content, expected", [
    (TABLE_1, TABLE_1),
    (f"\n  {TABLE_1}  \n", f"\n  {TABLE_1}  "),
])
def test_a_text_that_is_one_table_marker_needs_no_request(llm_server, capsys, content,
                                                          expected):
    llm_server.script("a")
    indented, tabletrees, total = chunk(content, {1: SMALL_TABLE}, chunking_params())
    assert (indented, tabletrees) == (expected, {1: "a"})
    # Only the table is sent: the text itself needs no request.
    assert user_messages(llm_server) == [SMALL_TABLE]
    assert capsys.readouterr().out == (
        f"The document text is a single table marker and is taken as it is: {content}\n"
        "Processing table 1 of the document's 1 tables.\n"
        "Sending a table to openai model gpt-4o-mini.\n"
        "Document text chunking done.\n")


@pytest.mark.parametrize("content", [
    f"{TABLE_1}\nRevenue grew.\n{TABLE_2}",
    f"{TABLE_1} as reported in [12]",
    f"{TABLE_1}{TABLE_2}",
])
def test_a_text_around_markers_is_requested(llm_server, content):
    llm_server.script("Outline")
    assert chunk(content, {}, chunking_params())[0] == "Outline"
    assert user_messages(llm_server) == [content]


@pytest.mark.parametrize("missing", ["encoding_model", "timeout"])
def test_a_missing_entry_fails_before_the_request(llm_server, missing):
    params = chunking_params()
    del params[missing]
    with pytest.raises(KeyError) as info:
        chunk("Text", {}, params)
    assert info.value.args == (missing,)
    assert llm_server.recorded() == []


def test_the_estimate_is_looked_up_at_the_time_of_use(llm_server, monkeypatch):
    seen = []

    def estimate_tokens(text, model_name):
        seen.append((text, model_name))
        return 10**9
    monkeypatch.setattr(q, "estimate_tokens", estimate_tokens)
    with pytest.raises(Exception) as info:
        chunk("Text", {}, chunking_params())
    assert str(info.value) == ("The document text takes about 1000000000 tokens, over the limit "
                               "of 4000 tokens of one model request.")
    assert seen == [("Text", "gpt-4o")]


def test_failing_calls_keep_no_reference_to_their_arguments(llm_server, capsys):
    import sys
    content = "A text long enough to be over a limit of one token."
    params = chunking_params()
    tables = {1: "<table/>"}
    before = sys.getrefcount(content), sys.getrefcount(params), sys.getrefcount(tables)
    for _ in range(50):
        with pytest.raises(Exception):
            chunk(content, tables, params, text_token_limit=1)
    llm_server.script(*[f"Outline {TABLE_1}", Reply(None)] * 20)
    for _ in range(20):
        with pytest.raises(Exception):
            chunk(content, tables, params)
    assert (sys.getrefcount(content), sys.getrefcount(params), sys.getrefcount(tables)) == \
        before


# ---- texts that no count could bring under the limit --------------------------------------

OVER_LIMIT = re.compile(r"The document text takes about (\d+) tokens, over the limit of 100 tokens "
                        r"of one model request\.")


class RecordingEncoding:
    """The real encoding, noting the length of every text it is asked to encode."""

    def __init__(self, encoding):
        self.encoding, self.encoded = encoding, []

    def encode(self, text):
        self.encoded.append(len(text))
        return self.encoding.encode(text)

    def token_byte_values(self):
        return self.encoding.token_byte_values()


@pytest.fixture
def recording(monkeypatch):
    real = q.get_tokenizer("gpt-4o")
    encoding = RecordingEncoding(real)
    monkeypatch.setattr(q, "get_tokenizer", lambda name: encoding)
    return encoding


# A limit of 100 and tokens of at most 128 bytes: over 12,800 bytes cannot count 100.
@pytest.mark.parametrize("content,tokenised", [
    ("ab " * 4266 + "abc", False),              # 12,801 bytes
    ("ab " * 4266 + "ab", True),                # 12,800
    ("\u00e9" * 6401, False),                   # 2 bytes each
    ("\u00e9" * 6400, True),
    ("\u20ac" * 4267, False),                   # 3
    ("\U0001F4CB" * 3201, False),               # 4
    ("\U0001F4CB" * 3200, True),
    ("\ud83d\udccb" * 3201, False),             # a pair the tokenizer joins: 2 each
    ("\ud83d\udccb" * 3200, True),
    ("<|endoftext|>" * 985, False),             # refused by the tokenizer: the fallback
])
def test_a_text_no_count_could_bring_under_the_limit(llm_server, recording, capsys,
                                                      content, tokenised):
    with pytest.raises(Exception) as info:
        chunk(content, {}, chunking_params(), text_token_limit=100)
    assert type(info.value) is Exception
    assert recording.encoded == ([len(content)] if tokenised else [])
    assert llm_server.recorded() == [] and capsys.readouterr().out == ""
    # Refused untokenised, the estimate is the floor under the count.
    refusal = OVER_LIMIT.fullmatch(str(info.value))
    assert refusal and 100 < int(refusal.group(1)) <= q.estimate_tokens(content, "gpt-4o")


def test_a_text_refused_untokenised_gives_the_floor_as_its_estimate(llm_server, recording):
    with pytest.raises(Exception) as info:
        chunk("ab " * 4266 + "abc", {}, chunking_params(), text_token_limit=100)
    # 12,801 bytes, at most 128 bytes a token.
    assert str(info.value) == ("The document text takes about 101 tokens, over the limit of "
                               "100 tokens of one model request.")
    assert recording.encoded == []


def test_a_rebound_estimate_is_still_asked_for_a_huge_text(llm_server, monkeypatch):
    seen = []

    def estimate_tokens(text, model_name):
        seen.append(len(text))
        return 1
    monkeypatch.setattr(q, "estimate_tokens", estimate_tokens)
    llm_server.script("Outline")
    assert chunk("a" * 20_000, {}, chunking_params(), text_token_limit=100)[0] == "Outline"
    assert seen == [20_000]


def test_the_floor_is_never_above_the_count():
    import random
    floor_over = _quarvel_stages.tokens.estimate_floor_over
    rng = random.Random(5)
    pieces = ["a", "word ", " " * 40, "=" * 70, "\u00e9", "\u20ac", "\U0001F4CB", "\ud800",
              "\udccb", "\ud83d", "<|endoftext|>", "\n", "\t", "12345", "\u4e2d\u6587"]
    for i in range(120):
        text = "".join(rng.choice(pieces) * rng.choice([1, 3, 50]) for _ in range(
            rng.randint(1, 40)))
        model = ("gpt-4o", "ft:gpt-4o:org::1")[i % 2]      # cl100k_base, o200k_base
        floor = floor_over(text, model, -1)
        assert floor is not None and 0 <= floor <= q.estimate_tokens(text, model), repr(text)
        if i < 6:
            assert floor_over(text, model, floor) is None
            assert floor_over(text, model, floor - 1) == floor


@pytest.mark.parametrize("text,get_tokenizer", [
    (type("Text", (str,), {})("a" * 20_000), None),       # not a plain str
    ("a" * 20_000, lambda name: object()),               # tokens it does not show
    ("a" * 20_000, lambda name: 1 / 0),                  # no tokenizer at all
    ("a" * 100, None),                                   # no more bytes than the limit
])
def test_no_floor_where_nothing_is_known(monkeypatch, text, get_tokenizer):
    if get_tokenizer is not None:
        monkeypatch.setattr(q, "get_tokenizer", get_tokenizer)
    assert _quarvel_stages.tokens.estimate_floor_over(text, "gpt-4o", 100) is None

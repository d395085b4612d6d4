"""estimate_tokens, encode_text and decode_tokens."""
import sys

import pytest
import tiktoken

import vusk_chunker.quarvel as q

ESTIMATE_WARNING = ("Warning: estimate_tokens() was given a value that is not a string; "
                    "counting it as 0 tokens.")
ENCODE_WARNING = "Warning: encode_text() was given a value that is not a string; returning no tokens."
q.get_tokenizer("any")  # points tiktoken at the encoding files that ship with litellm
ENC = tiktoken.get_encoding("cl100k_base")
MODEL = "gpt-4o"

TEXTS = ["hello world", "   ", "Ünïcödé – 漢字 and emoji 📋🖼️📄", "line one\nline two\n\n",
         "x" * 5000, "The quick brown fox. " * 300]


@pytest.fixture
def no_lookup(monkeypatch):
    """Fails the test if the tokenizer is looked up."""
    def forbidden(model_name):
        raise AssertionError("get_tokenizer must not be called")
    monkeypatch.setattr(q, "get_tokenizer", forbidden)


@pytest.fixture
def failing_lookup(monkeypatch):
    calls = []

    def failing(model_name):
        calls.append(model_name)
        raise RuntimeError("no tokenizer")
    monkeypatch.setattr(q, "get_tokenizer", failing)
    return calls


@pytest.mark.parametrize("text", TEXTS)
@pytest.mark.parametrize("buffer", [None, 0, 0.2, 5, "not read"])
def test_exact_count_ignores_buffer(text, buffer):
    expected = len(ENC.encode(text))
    assert q.estimate_tokens(text, MODEL, buffer) == expected
    assert q.estimate_tokens(text, MODEL) == expected


@pytest.mark.parametrize("value", [None, b"bytes", 42, 3.5, ["a list"], {"a": 1}])
def test_not_text_counts_zero_with_one_warning(value, no_lookup, capsys):
    assert q.estimate_tokens(value, MODEL) == 0
    assert capsys.readouterr().out == ESTIMATE_WARNING + "\n"
    assert q.encode_text(value, MODEL) == []
    assert capsys.readouterr().out == ENCODE_WARNING + "\n"


def test_empty_text_is_zero_without_lookup(no_lookup, capsys):
    assert q.estimate_tokens("", MODEL) == 0
    first, second = q.encode_text("", MODEL), q.encode_text("", MODEL)
    assert first == [] and second == [] and first is not second
    first, second = q.encode_text(None, MODEL), q.encode_text(None, MODEL)
    assert first is not second
    assert capsys.readouterr().out == ENCODE_WARNING + "\n" + ENCODE_WARNING + "\n"


def test_str_subclass_is_counted():
    class Text(str):
        pass
    assert q.estimate_tokens(Text("hello world"), MODEL) == 2


class PosingAsText:
    """Not a str, but isinstance(value, str) is true, as for Mock(spec=str)."""
    __class__ = property(lambda self: str)

    def __len__(self):
        return 10


def test_isinstance_decides_what_is_text(capsys):
    # Counted, not warned about; its encoding fails, so the length estimate.
    assert q.estimate_tokens(PosingAsText(), MODEL) == 10
    with pytest.raises(TypeError):
        q.encode_text(PosingAsText(), MODEL)
    assert capsys.readouterr().out == ""


@pytest.mark.parametrize("chars,buffer,expected", [
    (1000, (), 505),
    (10, (), 10),
    (7, (), 7),
    (2, (), 5),
    (1, (), 5),
    (1000, (0,), 425),
    (1000, (1.0,), 824),    # float arithmetic: 400 * 2.05 is just below 820
    (1000, (1,), 824),
    (3, (0.2,), 6),
    (100, (0.2,), 55),
    (1000, (-2,), -375),    # no range test: a negative factor
])
def test_fallback_estimate(chars, buffer, expected, failing_lookup, capsys):
    assert q.estimate_tokens("a" * chars, MODEL, *buffer) == expected
    assert failing_lookup == [MODEL]
    assert capsys.readouterr().out == ""


def test_fallback_counts_code_points(failing_lookup):
    assert q.estimate_tokens("漢" * 1000, MODEL) == 505


@pytest.mark.parametrize("buffer,error", [(None, TypeError), ("0.2", TypeError),
                                          (float("nan"), ValueError)])
def test_error_inside_the_fallback_reaches_the_caller(buffer, error, failing_lookup):
    with pytest.raises(error):
        q.estimate_tokens("abc", MODEL, buffer)


def test_fallback_when_the_library_has_no_default_encoding(monkeypatch):
    class NoEncodings:
        def get_encoding(self, name):
            raise KeyError(name)
    monkeypatch.setattr(q, "_tiktoken", NoEncodings())
    assert q.estimate_tokens("a" * 1000, MODEL) == 505
    with pytest.raises(Exception) as info:
        q.encode_text("abc", MODEL)
    assert type(info.value) is Exception


def test_model_name_none():
    assert q.estimate_tokens("a" * 10, None) == 10
    with pytest.raises(AttributeError):
        q.encode_text("abc", None)
    with pytest.raises(AttributeError):
        q.decode_tokens([1, 2], None)


def test_text_with_a_special_token():
    text = "before <|endoftext|> after"   # encode() refuses it by default
    assert q.estimate_tokens(text, MODEL) == 17  # 26 characters
    with pytest.raises(ValueError) as info:
        q.encode_text(text, MODEL)
    with pytest.raises(ValueError) as direct:
        ENC.encode(text)
    assert str(info.value) == str(direct.value)


@pytest.mark.parametrize("error", [KeyboardInterrupt, SystemExit])
def test_interrupt_while_counting_passes(error, monkeypatch):
    def interrupted(model_name):
        raise error()
    monkeypatch.setattr(q, "get_tokenizer", interrupted)
    with pytest.raises(error):
        q.estimate_tokens("abc", MODEL)


@pytest.mark.parametrize("text", TEXTS)
def test_encode_and_decode(text):
    ids = q.encode_text(text, MODEL)
    assert ids == ENC.encode(text)
    assert q.decode_tokens(ids, MODEL) == text
    assert q.decode_tokens(tokens=ids, model_name=MODEL) == text


def test_decode_empty_list():
    assert q.decode_tokens([], MODEL) == ""


def test_the_current_get_tokenizer_is_used(monkeypatch):
    seen = []

    class Encoding:
        def encode(self, *args, **kwargs):
            seen.append(("encode", args, kwargs))
            return [7, 7, 7]

        def decode(self, *args, **kwargs):
            seen.append(("decode", args, kwargs))
            return "decoded"

    def lookup(model_name):
        seen.append(("lookup", model_name))
        return Encoding()
    monkeypatch.setattr(q, "get_tokenizer", lookup)
    ids = [1, 2]
    assert q.estimate_tokens("abc", "m1") == 3
    assert q.encode_text("abc", "m2") == [7, 7, 7]
    assert q.decode_tokens(ids, "m3") == "decoded"
    assert seen == [("lookup", "m1"), ("encode", ("abc",), {}),
                    ("lookup", "m2"), ("encode", ("abc",), {}),
                    ("lookup", "m3"), ("decode", (ids,), {})]


def test_encode_result_is_returned_unchanged(monkeypatch):
    marker = object()

    class Encoding:
        def encode(self, text):
            return marker
    monkeypatch.setattr(q, "get_tokenizer", lambda model_name: Encoding())
    assert q.encode_text("abc", MODEL) is marker
    # A count that cannot be taken is a failure of the count: the estimate.
    assert q.estimate_tokens("a" * 10, MODEL) == 10


def test_no_reference_leaks_on_failure(failing_lookup):
    text = "leak check " * 10
    before = sys.getrefcount(text)
    for _ in range(100):
        q.estimate_tokens(text, MODEL)
    assert sys.getrefcount(text) == before


@pytest.mark.parametrize("call,message", [
    (lambda: q.estimate_tokens("a"), "estimate_tokens() missing 1 required positional argument: 'model_name'"),
    (lambda: q.estimate_tokens("a", "m", 0.2, 1), "estimate_tokens() takes from 2 to 3 positional arguments but 4 were given"),
    (lambda: q.encode_text("a", "m", buffer=1), "encode_text() got an unexpected keyword argument 'buffer'"),
])
def test_argument_errors(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message

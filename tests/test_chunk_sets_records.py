"""The per-chunk token record."""
import pytest

import vusk_chunker.quarvel as q
from vusk_chunker import _quarvel_stages

make = _quarvel_stages.chunk_sets.make_chunk_token_record


@pytest.mark.parametrize("content, index, depth, counted", [
    ("hello world", 3, 1, "hello world"),
    ("", 0, 0, ""),
    (42, 1, "2", "42"),
])
def test_record(content, index, depth, counted, monkeypatch):
    seen = []
    monkeypatch.setattr(q, "estimate_tokens", lambda t, m: seen.append((t, m)) or len(t))
    record = make({"chunk_index": index, "depth": depth, "text": content}, "gpt-4o")
    assert record == {"chunk_index": index, "depth": depth, "content": content,
                      "token_count": len(counted)}
    assert record["content"] is content
    assert seen == [(counted, "gpt-4o")]


def test_real_count():
    record = make({"chunk_index": 0, "depth": 0, "text": "one a a a"}, "gpt-4o")
    assert record["token_count"] == 4
    assert make({"chunk_index": 0, "depth": 0, "text": ""}, "gpt-4o")["token_count"] == 0


def test_missing_field_is_a_lookup_error():
    with pytest.raises(KeyError):
        make({"chunk_index": 0, "depth": 0}, "gpt-4o")

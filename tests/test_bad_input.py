"""Bad input at the public entry points: special files as the archive, token sequences
that only claim a length, chunk lists that are not numbered from 0, a text bomb."""
import json
import os
import socket
import tempfile
import tracemalloc
import zipfile

import pytest
from hypothesis import HealthCheck, given, settings, strategies as st

import vusk_chunker.quarvel as q
from vusk_chunker import lindrow

import archives
from archives import tmp  # noqa: F401 (fixture)


def not_regular(path):
    return (f"Document processing failed: Could not read the document archive {path}: "
            f"The document archive {path} is not a regular file")


def fifo(tmp_path):
    if not hasattr(os, "mkfifo"):
        pytest.skip("no named pipes here")
    path = tmp_path / "pipe.zip"
    os.mkfifo(path)
    return str(path)


def device_link(tmp_path):
    if not os.path.exists("/dev/zero"):
        pytest.skip("no /dev/zero here")
    path = tmp_path / "zero.zip"
    os.symlink("/dev/zero", path)
    return str(path)


def unix_socket(tmp_path):
    if not hasattr(socket, "AF_UNIX"):
        pytest.skip("no unix sockets here")
    path = tmp_path / "sock.zip"
    server = socket.socket(socket.AF_UNIX)
    try:
        server.bind(str(path))
    except OSError:
        pytest.skip("socket path too long here")
    server.close()  # the socket file stays
    return str(path)


def directory(tmp_path):
    path = tmp_path / "folder.zip"
    path.mkdir()
    return str(path)


def link_to_directory(tmp_path):
    os.symlink(directory(tmp_path), tmp_path / "link.zip")
    return str(tmp_path / "link.zip")


@pytest.mark.parametrize("make", [fifo, device_link, unix_socket, directory, link_to_directory])
def test_a_special_file_as_the_archive_is_refused(make, tmp_path, tmp, time_limit):
    path = make(tmp_path)
    with pytest.raises(Exception) as e:
        q.process(path, {"provider": "openai", "model": "gpt-4o"})
    assert type(e.value) is Exception and str(e.value) == not_regular(path)
    inner = e.value.__context__
    assert type(inner) is Exception and type(inner.__context__) is Exception
    assert str(inner.__context__) == f"The document archive {path} is not a regular file"
    assert list(tmp.iterdir()) == []  # no working directory was made


def test_a_link_to_a_regular_archive_is_read(tmp_path, tmp):
    real = archives.make_zip(tmp_path / "real.zip", {"content.txt": "text"}, b"{}")
    os.symlink(real, tmp_path / "link.zip")
    import vusk_chunker._quarvel_stages as stages
    content, tables, metadata = stages.pipeline.extract_archive(str(tmp_path / "link.zip"))
    assert (content, tables, metadata) == ("text", {}, {})


SHIFTED = [{"chunk_index": i + 1, "depth": d, "text": str(i)} for i, d in enumerate([0, 1, 1])]


@pytest.mark.parametrize("call,error,message", [
    (lambda: q.decode_tokens(range(10 ** 18), "gpt-4o"), MemoryError, ""),
    (lambda: q.decode_tokens(range(10 ** 19), "gpt-4o"), OverflowError,
     "Python int too large to convert to C ssize_t"),
    (lambda: lindrow.get_relevant_chunks([1], SHIFTED), ValueError,
     "The chunks are not numbered 0 to 2: the lowest chunk index is 1, not 0."),
    (lambda: lindrow.get_relevant_chunks([1], SHIFTED[:1] + SHIFTED), ValueError,
     "The chunks are not numbered 0 to 3: the lowest chunk index is 1, not 0."),
    (lambda: lindrow.get_relevant_chunks([0], [{"chunk_index": 0, "depth": 0, "text": ""}] + SHIFTED[1:]),
     ValueError, "The chunks are not numbered 0 to 2: chunk index 2 follows 0."),
])
def test_reproducers(call, error, message, time_limit):
    with pytest.raises(error) as e:
        call()
    assert type(e.value) is error and str(e.value) == message


@pytest.mark.parametrize("tokens,as_list", [
    ((9906, 1917), [9906, 1917]),
    (iter([9906, 1917]), [9906, 1917]),
    (range(9906, 9908), [9906, 9907]),
])
def test_other_token_sequences_decode_as_their_lists(tokens, as_list):
    assert q.decode_tokens(tokens, "gpt-4o") == q.decode_tokens(as_list, "gpt-4o")


def test_a_text_bomb_is_refused_in_little_more_than_its_own_size(tmp_path, tmp, time_limit):
    size = 32 << 20
    line = "lorem ipsum dolor sit amet, consectetur adipiscing elit.\n"
    path = tmp_path / "bomb.zip"
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as archive:
        archive.comment = b'{"file_type": "docx"}'
        archive.writestr("content.txt", line * (size // len(line)))
    assert path.stat().st_size < size // 50
    q.get_tokenizer("gpt-4o-mini").encode("loaded before the measure")
    tracemalloc.start()
    try:
        with pytest.raises(Exception) as e:
            q.process(str(path), {"provider": "openai", "model": "gpt-4o-mini"})
        peak = tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()
    # 32 MiB of text, at most 128 bytes a token.
    assert str(e.value) == ("Document processing failed: The document text takes about 262144 "
                            "tokens, over the limit of 13107 tokens of one model request.")
    # The archive's bytes and their text; no list of token ids.
    assert peak <= 3 * size


# ---- byte-mutated archives ----------------------------------------------------------------

def valid_archive(folder):
    path = folder / "valid.zip"
    archives.make_zip(path, {"content.txt": "Title\n[\U0001F4CB Table 1]\nText",
                             "tables/table_1.html": "<table><tr><td>1</td></tr></table>",
                             "images/a.png": b"\x89PNG"},
                      json.dumps({"file_type": "pdf"}).encode())
    return path.read_bytes()


ARCHIVE_ERRORS = ("Document processing failed: Could not read the document archive ",
                  "Document processing failed: The document archive ")
NEXT_STAGE = ("Document processing failed: The model configuration is empty: it needs at "
              "least a 'provider' and a 'model' entry.")


@settings(max_examples=150, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(data=st.data())
def test_mutated_archives_end_in_the_archive_error_or_the_next_stage(data, tmp_path_factory):
    folder = tmp_path_factory.mktemp("mutated")
    original = valid_archive(folder)
    mutated = bytearray(original)
    for _ in range(data.draw(st.integers(1, 8), label="changes")):
        at = data.draw(st.integers(0, len(mutated) - 1), label="at")
        mutated[at] = data.draw(st.integers(0, 255), label="byte")
    path = folder / "mutated.zip"
    path.write_bytes(bytes(mutated))
    work = folder / "tmp"
    work.mkdir(exist_ok=True)
    before, tempfile.tempdir = tempfile.tempdir, str(work)
    try:
        # An empty configuration is refused by the stage after the archive.
        with pytest.raises(Exception) as e:
            q.process(str(path), {})
    finally:
        tempfile.tempdir = before
    assert type(e.value) is Exception
    assert str(e.value) == NEXT_STAGE or str(e.value).startswith(ARCHIVE_ERRORS), str(e.value)
    assert list(work.iterdir()) == []

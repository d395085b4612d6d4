"""process(): its run context, the order of its stages and its one error."""
import json
import re

import litellm
import pytest

import vusk_chunker._quarvel_stages as stages
import vusk_chunker.quarvel as q

import archives
from archives import make_zip, tmp  # noqa: F401 (fixture)
from llm_fixtures import llm_server  # noqa: F401 (fixture)

P = stages.pipeline
PREFIX = "Document processing failed: "
CONFIG = {"provider": "openai", "model": "gpt-4o-mini"}


@pytest.fixture
def archive(tmp_path):
    def make(comment=b'{"file_type": "docx"}', members=None):
        return make_zip(tmp_path / "doc.zip", members or {"content.txt": "Text"}, comment)
    return make


def pipeline_error(call):
    with pytest.raises(Exception) as info:
        call()
    err = info.value
    assert type(err) is Exception
    assert err.__cause__ is None and not err.__suppress_context__
    assert str(err) == PREFIX + str(err.__context__)
    return err


# ---- the run context ----------------------------------------------------------------------

def test_run_context_members_in_order():
    ctx = P.make_run_context("some/doc.zip")
    assert list(ctx.items()) == [
        ("archive_path", "some/doc.zip"),
        ("table_marker", "[📋 Table "),
        ("table_marker_end", "]"),
        ("table_marker_pattern", r"\[📋 Table (\d+)\]"),
        ("image_marker", "[\U0001F5BC\uFE0F Image "),
        ("image_marker_end", "]"),
        ("image_marker_pattern", "\\[\U0001F5BC\uFE0F Image (\\d+)\\]"),
        ("image_split_pattern", "\\[\U0001F5BC\uFE0F Image \\d+\\]"),
        ("standalone_marker", "<\U0001F5BC\uFE0F image>"),
        ("image_section_end", "<\U0001F5BC\uFE0F end of image>"),
        ("page_marker", "[📄 Page "),
        ("page_marker_end", "]"),
        ("page_marker_pattern", r"\[📄 Page (\d+)\]"),
        ("text_token_limit", 4000),
        ("table_token_limit", 4000),
        ("min_set_tokens", 500),
        ("max_set_tokens", 7000),
        ("debug_mode", False),
        ("default_token_limit", 4000),
    ]


def test_archive_path_is_kept_as_given():
    value = object()
    assert P.make_run_context(value)["archive_path"] is value


@pytest.mark.parametrize("marker,end,pattern", [
    ("table_marker", "table_marker_end", "table_marker_pattern"),
    ("image_marker", "image_marker_end", "image_marker_pattern"),
    ("page_marker", "page_marker_end", "page_marker_pattern"),
])
def test_patterns_find_the_number_of_their_marker(marker, end, pattern):
    ctx = P.make_run_context("doc.zip")
    written = ctx[marker] + "12" + ctx[end]
    assert written.startswith(ctx[marker]) and written.endswith(ctx[end])
    found = re.search(ctx[pattern], "Before " + written + " after")
    assert found.group(0) == written and found.group(1) == "12"
    assert re.search(ctx[pattern], ctx[marker] + "x" + ctx[end]) is None


def test_split_pattern_matches_exactly_the_three_image_markers():
    ctx = P.make_run_context("doc.zip")
    split = ("(" + ctx["image_split_pattern"] + "|" + ctx["standalone_marker"] + "|"
             + ctx["image_section_end"] + ")")
    image = ctx["image_marker"] + "3" + ctx["image_marker_end"]
    text = ("A" + image + "B" + ctx["standalone_marker"] + "C" + ctx["image_section_end"]
            + "D [📋 Table 1] [📄 Page 2] [Image 4]")
    assert re.split(split, text) == ["A", image, "B", ctx["standalone_marker"], "C",
                                     ctx["image_section_end"],
                                     "D [📋 Table 1] [📄 Page 2] [Image 4]"]


def test_markers_do_not_contain_one_another():
    ctx = P.make_run_context("doc.zip")
    standalone, section_end = ctx["standalone_marker"], ctx["image_section_end"]
    for single in (standalone, section_end):
        assert ctx["image_marker"] not in single and ctx["table_marker"] not in single
    assert standalone not in section_end and section_end not in standalone
    assert ctx["image_marker"].count("\uFE0F") == 1


# ---- the one error ---------------------------------------------------------------------------

def test_a_wrong_suffix_reaches_the_caller_behind_the_prefix(tmp):
    err = pipeline_error(lambda: q.process("doc.ZIP", CONFIG))
    assert str(err) == PREFIX + "The document archive doc.ZIP is not a .zip file"
    assert type(err.__context__) is Exception


def test_a_missing_archive(tmp, tmp_path):
    path = str(tmp_path / "none.zip")
    err = pipeline_error(lambda: q.process(path, CONFIG))
    assert str(err) == (PREFIX + f"Could not read the document archive {path}: [Errno 2] No "
                        f"such file or directory: '{path}'")


@pytest.mark.parametrize("config,inner_type,inner_text", [
    ({}, Exception, "The model configuration is empty: it needs at least a 'provider' and a "
                    "'model' entry."),
    ({"model": "m"}, Exception,
     "The model configuration has no 'provider' entry: " + json.dumps({"model": "m"}, indent=4)),
    ({**CONFIG, "timeout": "soon"}, ValueError, "could not convert string to float: 'soon'"),
    ({**CONFIG, "model": {"text_model": "a"}}, KeyError, "'table_model'"),
    ({**CONFIG, "model": 3.5}, Exception,
     "The 'model' entry of the model configuration must be a model name or a mapping with "
     "'text_model', 'table_model', 'encoding_model' and 'budget_model', not float"),
])
def test_configuration_errors(config, inner_type, inner_text, archive, tmp):
    err = pipeline_error(lambda: q.process(archive(), config))
    assert type(err.__context__) is inner_type
    assert str(err.__context__) == inner_text


@pytest.mark.parametrize("comment,message", [
    (None, "Document processing failed: Could not read the document archive x.zip: The document "
           "archive x.zip has no comment: its metadata must stand there as a JSON object"),
    (b"", "Document processing failed: Could not read the document archive x.zip: The document "
          "archive x.zip has no comment: its metadata must stand there as a JSON object"),
    (b"\xfe{}", "Document processing failed: Could not read the document archive x.zip: The "
                "comment of the document archive x.zip is not JSON: 'utf-8' codec can't decode "
                "byte 0xfe in position 0: invalid start byte"),
    (b"file_type: pdf", "Document processing failed: Could not read the document archive x.zip: "
                        "The comment of the document archive x.zip is not JSON: Expecting value: "
                        "line 1 column 1 (char 0)"),
    (b"[1, 2]", "Document processing failed: Could not read the document archive x.zip: The "
                "comment of the document archive x.zip holds a JSON list, not an object"),
    (b"7", "Document processing failed: Could not read the document archive x.zip: The comment "
           "of the document archive x.zip holds a JSON int, not an object"),
])
def test_a_comment_without_metadata_is_refused_before_any_request(comment, message, tmp_path,
                                                                  tmp, monkeypatch, llm_server):
    llm_server.script("Text")
    make_zip(tmp_path / "x.zip", {"content.txt": "Text", "images/a.png": b"1"}, comment)
    monkeypatch.chdir(tmp_path)
    err = pipeline_error(lambda: q.process("x.zip", CONFIG))
    assert str(err) == message
    assert type(err.__context__) is Exception
    assert llm_server.recorded() == []
    assert sorted(p.name for p in tmp_path.iterdir()) == ["tmp", "x.zip"]


def test_an_unpacking_error_shows_the_member_not_the_working_directory(tmp_path, tmp,
                                                                      monkeypatch, llm_server):
    make_zip(tmp_path / "x.zip", {"content.txt": "Text", "tables": "a file",
                                  "tables/table_1.html": "<table></table>"}, b"{}")
    monkeypatch.chdir(tmp_path)
    err = pipeline_error(lambda: q.process("x.zip", CONFIG))
    assert str(err) == ("Document processing failed: Could not read the document archive x.zip: "
                        "[Errno 20] Not a directory: 'tables/table_1.html'")
    assert llm_server.recorded() == []


@pytest.mark.parametrize("form", archives.TEMPDIR_FORMS)
def test_the_member_is_shown_whatever_form_the_temporary_folder_has(form, tmp_path, tmp,
                                                                   monkeypatch, llm_server):
    make_zip(tmp_path / "x.zip", {"content.txt": "Text", "tables": "a file",
                                  "tables/table_1.html": "<table></table>"}, b"{}")
    archives.use_tempdir_form(form, tmp_path, monkeypatch)
    err = pipeline_error(lambda: q.process("x.zip", CONFIG))
    assert str(err) == ("Document processing failed: Could not read the document archive x.zip: "
                        "[Errno 20] Not a directory: 'tables/table_1.html'")
    assert llm_server.recorded() == []


@pytest.mark.parametrize("comment", [b'{"file_type": "pdf"}', b"{}"])
def test_a_readable_archive_runs_past_the_text_stage(comment, archive, tmp, llm_server):
    llm_server.script("Text")
    try:
        q.process(archive_path=archive(comment), config=CONFIG)
    except Exception as err:  # a later stage that is not built yet
        assert "chunk_document_content" not in str(err)
    assert [r["messages"][1]["content"] for r in llm_server.recorded()] == ["Text"]


def test_a_wrapped_error_keeps_no_reference_to_the_arguments(archive, tmp):
    import sys
    config = {**CONFIG, "temperature": "warm"}
    path = archive()
    before = sys.getrefcount(config), sys.getrefcount(path)
    for _ in range(50):
        with pytest.raises(Exception):
            q.process(path, config)
    assert (sys.getrefcount(config), sys.getrefcount(path)) == before


def test_an_interrupt_passes_unwrapped(archive, tmp, monkeypatch):
    error = KeyboardInterrupt()

    def get_max_tokens(model):
        raise error
    monkeypatch.setattr(litellm, "get_max_tokens", get_max_tokens)
    with pytest.raises(KeyboardInterrupt) as info:
        q.process(archive(), CONFIG)
    assert info.value is error


def test_the_stage_functions_are_looked_up_at_time_of_use(archive, tmp, monkeypatch):
    """A rebinding of a library alias in the module is what the run uses."""
    def loads(text):
        raise RuntimeError("rebound")
    monkeypatch.setattr(q, "_json", type("J", (), {"loads": staticmethod(loads)})())
    err = pipeline_error(lambda: q.process(archive(), CONFIG))
    assert str(err).endswith(": rebound")


def test_nothing_is_printed_for_an_error(archive, tmp, capsys):
    pipeline_error(lambda: q.process(archive(), {}))
    assert capsys.readouterr().out == ""


def test_a_text_over_the_budget_is_refused_with_its_size_and_the_limit(archive, tmp,
                                                                       llm_server, monkeypatch):
    # A model litellm was told the size of: budgets of 0.8 of its 100 tokens.
    monkeypatch.setitem(litellm.model_cost, "tiny-local-model",
                        {"max_output_tokens": 100, "litellm_provider": "openai", "mode": "chat"})
    path = archive(members={"content.txt": "word " * 200})
    err = pipeline_error(lambda: q.process(path, {"provider": "openai",
                                                  "model": "tiny-local-model"}))
    assert str(err) == ("Document processing failed: The document text takes about 201 tokens, "
                        "over the limit of 80 tokens of one model request.")
    assert llm_server.recorded() == []


# ---- an inner error without a message ---------------------------------------------------------

@pytest.mark.parametrize("failing_call, message, chain", [
    # the count of the document text, in the text stage
    (1, "Document processing failed: MemoryError", [Exception, MemoryError]),
    # the count of the first set's text, in chunk-set assembly (after that of the chunk)
    (3, "Document processing failed: Chunk set assembly failed: MemoryError",
     [Exception, Exception, MemoryError]),
])
def test_an_error_without_a_message_is_named_by_its_class(failing_call, message, chain, archive,
                                                          tmp, llm_server, monkeypatch):
    llm_server.script("Text")
    real, calls = q.estimate_tokens, []

    def estimate_tokens(text, model_name):
        calls.append(text)
        if len(calls) == failing_call:
            raise MemoryError()
        return real(text, model_name)
    monkeypatch.setattr(q, "estimate_tokens", estimate_tokens)
    with pytest.raises(Exception) as info:
        q.process(archive(), CONFIG)
    assert str(info.value) == message
    errors = [info.value]
    while errors[-1].__context__ is not None:
        errors.append(errors[-1].__context__)
    assert [type(e) for e in errors] == chain

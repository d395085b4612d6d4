"""Marker counts and the extended prompt of the text request."""

import pytest

from requests_helpers import IMAGE, PAGE, TABLE, _quarvel_stages, context, marker_text, stages


@pytest.mark.parametrize("content, counts", [
    ("", (0, 0, 0)),
    ("no markers at all", (0, 0, 0)),
    (f"{PAGE}a{TABLE}b{IMAGE}c{PAGE}", (2, 1, 1)),
    (TABLE + TABLE, (0, 2, 0)),
    # Without its variation selector the image emoji is another text.
    (IMAGE.replace("\uFE0F", ""), (0, 0, 0)),
    (PAGE.replace("page", "Page") + TABLE[:-1], (0, 0, 0)),
    (PAGE * 3 + IMAGE * 2, (3, 0, 2)),
])
def test_count_marker_strings(content, counts):
    result = stages.count_marker_strings(content, context=context())
    assert type(result) is tuple and result == counts


def test_counts_are_non_overlapping():
    ctx = dict(context(), page_marker="aa")
    assert stages.count_marker_strings("aaaaa", context=ctx) == (2, 0, 0)


@pytest.mark.parametrize("prompt, content, expected", [
    ("Outline.", "plain", "Outline." + marker_text(0, 0, 0)),
    ("", f"{PAGE}{PAGE}{IMAGE}", marker_text(2, 0, 1)),
    ("  keep spacing \n", TABLE * 12, "  keep spacing \n" + marker_text(0, 12, 0)),
])
def test_build_request_prompt(prompt, content, expected):
    assert stages.build_request_prompt(prompt, content, context=context()) == expected


@pytest.mark.parametrize("prompt, content, error", [
    (None, "text", TypeError),
    ("prompt", None, AttributeError),
    ("prompt", b"bytes", TypeError),
])
def test_build_request_prompt_errors(prompt, content, error):
    with pytest.raises(error):
        stages.build_request_prompt(prompt, content, context=context())


def test_the_runs_own_markers_are_counted():
    # The context a run of process() starts with, markers as the pipeline writes them.
    run = _quarvel_stages.pipeline.make_run_context("document.zip")
    text = (run["page_marker"] + "1]" + run["table_marker"] + "2]" + run["image_marker"]
            + "3]" + run["page_marker"] + "2]")
    assert stages.count_marker_strings(text) == (2, 1, 1)
    assert stages.build_request_prompt("P", text) == "P" + marker_text(2, 1, 1)
    assert stages.parse_model_answer("not json") == []

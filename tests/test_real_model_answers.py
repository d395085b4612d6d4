"""The answers the real model gave on the real-model archives, replayed by the scripted
server: the main suite keeps their shapes (an outline without indentation, invented table
and page markers, a lost table marker, text the model made up, a table answer that echoes
the HTML in a code block and explains it) without the model or its extra.

Recorded from HuggingFaceTB/SmolLM2-135M-Instruct with greedy decoding: per archive the
answer to the text request and, where the archive has a table, to the table request.
"""

import json
import pathlib
import re

import pytest

import whole_runs as W
from archives import tmp  # noqa: F401 (fixture)
from llm_fixtures import llm_server  # noqa: F401 (fixture)
from real_model_runs import ARCHIVES, run_archive_twice

ANSWERS = json.loads((pathlib.Path(__file__).parent / "real_model_answers.json")
                     .read_text(encoding="utf-8"))


def is_table_request(body):
    """A table request sends the table's HTML; the text request sends the document text."""
    return body["messages"][-1]["content"].lstrip().startswith("<table")


@pytest.mark.parametrize("name", list(ARCHIVES))
def test_recorded_answers_end_sound_or_in_the_pipeline_error(name, llm_server, tmp,  # noqa: F811
                                                             tmp_path):
    recorded = ANSWERS[name]
    llm_server.respond_with(lambda body: recorded["table" if is_table_request(body) else "text"])
    result, error = run_archive_twice(name, llm_server, tmp_path, missing_stage=pytest.skip)
    assert set(llm_server.answers()) <= set(recorded.values())
    content = ARCHIVES[name][0]["content.txt"]
    if name == "prose":
        # No indentation at all: one root, everything else one level below it, all kept.
        assert error is None
        assert [c["depth"] for c in result["chunks"]][:2] == [0, 1]
        assert W.kept_share(content, result["chunks"]) == 1.0
    elif name == "table_image":
        # The outline names tables 2 to 5, which the archive does not hold, and loses table
        # 1: the error names one of them.
        assert error is not None
        assert re.search(r"\btables?\b.*\b[12]\b", str(error), re.IGNORECASE), str(error)
    else:
        # A made-up page 4 in place of pages 1 to 3, and text the document does not hold.
        assert error is None
        labels = {c.get("page_label") for c in result["chunks"]}
        assert len(labels) == 1 and W.label_number(labels.pop()) == 4
        assert W.kept_share(content, result["chunks"]) < 0.5

"""Shared pieces of the request-subsystem tests: the test hooks, a run context and
chunking parameters."""

import litellm
import pytest

from vusk_chunker import _quarvel_stages

stages = _quarvel_stages.requests

TEXTS = stages.requests_texts

PAGE = "[\U0001F4C4 page]"
TABLE = "[\U0001F4CB table]"
IMAGE = "[\U0001F5BC\uFE0F image]"


def context(debug=False, default_limit=4000):
    return {"page_marker": PAGE, "table_marker": TABLE, "image_marker": IMAGE,
            "debug_mode": debug, "default_token_limit": default_limit}


def chunking_params(**changes):
    params = {
        "temperature": 0.0, "top_p": 1.0, "seed": 7, "timeout": 30,
        "provider": "openai", "text_model": "gpt-4o-mini", "table_model": "gpt-4o-mini",
        "chunking_prompt": "Outline the text.", "secondary_prompt": "Outline the table.",
    }
    params.update(changes)
    return params


def marker_text(pages, tables, images):
    p = TEXTS["marker_count_parts"]
    return f"{p[0]}{pages}{p[1]}{tables}{p[2]}{images}{p[3]}"


def progress(parts, provider="openai", model="gpt-4o-mini"):
    return parts[0] + provider + parts[1] + model + parts[2]


class CompletionRecorder:
    """Wraps the real litellm.completion: records how it was called and can change
    the cost entry of the real response it returns."""

    MISSING = object()

    def __init__(self, real):
        self.real = real
        self.calls = []
        self.cost = None  # None: leave litellm's own entry alone

    def __call__(self, *args, **kwargs):
        self.calls.append((args, kwargs))
        response = self.real(*args, **kwargs)
        if self.cost is CompletionRecorder.MISSING:
            response._hidden_params.pop(TEXTS["cost_key"], None)
        elif self.cost is not None:
            response._hidden_params[TEXTS["cost_key"]] = self.cost[0]
        return response


@pytest.fixture
def recorder(monkeypatch):
    rec = CompletionRecorder(litellm.completion)
    monkeypatch.setattr(litellm, "completion", rec)
    monkeypatch.setattr(litellm, "drop_params", False)
    return rec

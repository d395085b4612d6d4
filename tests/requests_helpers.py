"""Shared pieces of the request-subsystem tests: the test hooks, a run context and
chunking parameters."""

import litellm
import pytest

from vusk_chunker import _quarvel_stages

stages = _quarvel_stages.requests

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


# Where litellm reports a request's price.
COST_KEY = "response_cost"
NO_COST_NOTICE = "The model response reported no usable cost."


def marker_text(pages, tables, images):
    """What the text request appends to its prompt."""
    return (f"\n\nThe text holds {pages} page markers, {tables} table markers and {images} "
            "image markers; keep every one of them, unchanged, in your answer.")


def text_progress(provider="openai", model="gpt-4o-mini"):
    return f"Sending the document text to {provider} model {model}."


def table_progress(provider="openai", model="gpt-4o-mini"):
    return f"Sending a table to {provider} model {model}."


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
            response._hidden_params.pop(COST_KEY, None)
        elif self.cost is not None:
            response._hidden_params[COST_KEY] = self.cost[0]
        return response


@pytest.fixture
def recorder(monkeypatch):
    rec = CompletionRecorder(litellm.completion)
    monkeypatch.setattr(litellm, "completion", rec)
    monkeypatch.setattr(litellm, "drop_params", False)
    return rec

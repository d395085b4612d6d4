"""Shared pieces of the document text chunking tests: the hooks, chunking parameters,
markers, and the printed lines of this stage without those of the request stage."""

import os

import pytest

from vusk_chunker import _quarvel_stages

stages = _quarvel_stages.text_chunking

TABLE_1 = "[\U0001F4CB Table 1]"
TABLE_2 = "[\U0001F4CB Table 2]"
IMAGE_1 = "[\U0001F5BC\uFE0F Image 1]"
STANDALONE = "<\U0001F5BC\uFE0F image>"

SECONDARY_PROMPT = "Outline the table."


def chunking_params(**changes):
    params = {
        "temperature": 0.0, "top_p": 1.0, "seed": 42, "timeout": 30,
        "provider": "openai", "text_model": "gpt-4o-mini", "table_model": "gpt-4o-mini",
        "encoding_model": "gpt-4o", "chunking_prompt": "Outline the text.",
        "secondary_prompt": SECONDARY_PROMPT,
    }
    params.update(changes)
    return params


def own_lines(out):
    """The printed lines of this stage: the request stage's progress and no-cost lines
    are left out, as that stage owns them."""
    return [line for line in out.splitlines()
            if not line.startswith("Sending ")
            and line != "The model response reported no usable cost."]


def user_messages(server):
    return [r["messages"][1]["content"] for r in server.recorded()]


@pytest.fixture
def timeouts(llm_server, no_retry_backoff):
    """Replies that make litellm raise its Timeout at once: the OpenAI client tries a
    request three times, and litellm maps the status 408 to litellm.Timeout."""
    from llm_server import Reply

    def replies(n=1):
        return [Reply(status=408, error="request timed out")] * (3 * n)
    return replies


# What may take a cache file's place.

def pipe(path):
    if not hasattr(os, "mkfifo"):
        pytest.skip("no named pipes here")
    os.mkfifo(path)


def zero_link(path):
    if not os.path.exists("/dev/zero"):
        pytest.skip("no /dev/zero here")
    os.symlink("/dev/zero", path)

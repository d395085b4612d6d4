"""Fixtures for the real-model tests: a small open chat model behind the local server.

Import them into a test module (`from real_model_fixtures import real_llm`). The model is
loaded once per session; a hub that refuses it (403 or 404) skips the tests with the
hub's reason, and a missing `real-model` extra skips them with the install hint.
"""

import pytest

from llm_fixtures import point_litellm_at
from llm_server import LLMServer

# Lines for the end of the session's output (the conftest prints them in its summary).
SUMMARY_LINES = []


def report(line):
    SUMMARY_LINES.append(line)
    print(line)


@pytest.fixture(scope="session")
def chat_model():
    hint = 'the real-model tests need the extra: pip install ".[test,real-model]"'
    pytest.importorskip("torch", reason=hint)
    pytest.importorskip("transformers", reason=hint)
    from chat_model import ChatModel, ModelUnavailable

    try:
        model = ChatModel.load()
    except ModelUnavailable as unavailable:
        pytest.skip(str(unavailable))
    report(f"real model: {model.threads} threads, loaded in {model.load_seconds:.1f} s")
    yield model
    if model.generated_tokens:
        report(f"real model: {model.generated_tokens} tokens generated in "
               f"{model.generation_seconds:.1f} s "
               f"({model.generated_tokens / model.generation_seconds:.1f} tokens/s)")


@pytest.fixture(scope="session")
def real_llm_server(chat_model):
    server = LLMServer()
    yield server
    server.close()


@pytest.fixture
def real_llm(real_llm_server, chat_model, monkeypatch):
    """The model's server with nothing recorded, and litellm pointed at it."""
    real_llm_server.reset()
    real_llm_server.respond_with(chat_model.reply)
    point_litellm_at(real_llm_server, monkeypatch)
    yield real_llm_server
    real_llm_server.reset()

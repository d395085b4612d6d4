"""Fixtures that point the real litellm at the local test server.

Import the fixtures into a test module (`from llm_fixtures import llm_server`); the
server itself is shared by the whole session and reset for every test.
"""

import atexit

import pytest

from llm_server import LLMServer, Reply  # noqa: F401  (Reply is re-exported for tests)

_server = None


def shared_server():
    global _server
    if _server is None:
        _server = LLMServer()
        atexit.register(_server.close)
    return _server


@pytest.fixture
def llm_server(monkeypatch):
    """The local server, with an empty script, and litellm pointed at it through the
    environment (base URL and a dummy key)."""
    server = shared_server()
    server.reset()
    point_litellm_at(server, monkeypatch)
    yield server
    server.reset()


def point_litellm_at(server, monkeypatch):
    """Points the real litellm at a local server, as a user of a local server would:
    provider openai, the base URL in the environment, a dummy key."""
    import litellm

    monkeypatch.setenv("OPENAI_API_BASE", server.base_url)
    monkeypatch.setenv("OPENAI_BASE_URL", server.base_url)
    monkeypatch.setenv("OPENAI_API_KEY", "sk-local-test")
    # litellm prints help banners on every failure; the tests check what is printed.
    monkeypatch.setattr(litellm, "suppress_debug_info", True)


@pytest.fixture
def no_retry_backoff(monkeypatch):
    """The OpenAI client under litellm retries a timed-out request twice (three attempts
    in all) and sleeps 0.5 s, then 1 s, between them. This keeps the attempts but drops
    the sleeps, for tests that time out. litellm's own retries of a whole request run
    only with `litellm.num_retries` set (and tenacity installed); it is kept unset here
    so they never multiply the wait."""
    import litellm
    import openai._base_client as base_client

    monkeypatch.setattr(base_client, "INITIAL_RETRY_DELAY", 0.0)
    monkeypatch.setattr(litellm, "num_retries", None)

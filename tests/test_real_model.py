"""process() end to end against a small open chat model served on this machine.

Run with: python -m pytest -m real_model (needs the real-model extra). A real model drops
lines, fences its answers and loses markers; every run must still end in a sound result
or the pipeline error, leave no file behind, and be answered from the cache the second
time. Each archive's run prints one line, kept at the end of the output.
"""

import litellm
import pytest

from archives import tmp  # noqa: F401 (fixture)
from real_model_fixtures import chat_model, real_llm, real_llm_server, report  # noqa: F401
from real_model_runs import ARCHIVES, MODEL, run_archive_twice

pytestmark = pytest.mark.real_model


def test_litellm_reaches_the_model(real_llm):
    """One bare completion, as a user with a local OpenAI-compatible server sends it."""
    response = litellm.completion(
        model=f"openai/{MODEL}", timeout=300,
        messages=[{"role": "user", "content": "Name one colour of the rainbow."}])
    answer = response.choices[0].message.content
    assert isinstance(answer, str) and answer.strip()
    recorded = real_llm.recorded()
    assert len(recorded) == 1 and recorded[0]["model"] == MODEL
    assert real_llm.answers() == [answer]


@pytest.mark.parametrize("name", list(ARCHIVES))
def test_process_holds_up_against_a_real_model(name, real_llm, tmp, tmp_path):  # noqa: F811
    run_archive_twice(name, real_llm, tmp_path, report)

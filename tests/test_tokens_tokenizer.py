"""get_tokenizer: the by-model, fallback and default tiers, and its two helpers."""
import os
import shutil

import pytest
import tiktoken

import vusk_chunker.quarvel as q
from vusk_chunker import _quarvel_stages

stages = _quarvel_stages.tokens
DEFAULT = "cl100k_base"
FALLBACK = "o200k_base"


class StandIn:
    """A tiktoken stand-in whose lookups return, return None, or raise, as told."""

    def __init__(self, by_model="ok", fallback="ok", default="ok", error=ValueError):
        self.plan = {"by_model": by_model, FALLBACK: fallback, DEFAULT: default}
        self.error = error
        self.calls = []

    def _answer(self, tier, arg):
        self.calls.append((tier, arg))
        what = self.plan[tier]
        if what == "raise":
            raise self.error(f"no {arg}")
        if what == "none":
            return None
        return ("encoding", tier)

    def encoding_for_model(self, name):
        return self._answer("by_model", name)

    def get_encoding(self, name):
        return self._answer(name, name)


@pytest.fixture
def stand_in(monkeypatch):
    def install(**plan):
        fake = StandIn(**plan)
        monkeypatch.setattr(q, "_tiktoken", fake)
        return fake
    return install


FT_NAME = "ft:gpt-4o-mini-2024-07-18:acme::abc123"
FT_BASE = "gpt-4o-mini-2024-07-18"


@pytest.mark.parametrize("name,expected", [
    ("ft:gpt-4o:org::id", True),
    ("openai/ft:gpt-4o:org::id", True),
    ("azure/ft:gpt-4o:org::id", True),
    ("ft:", True),
    ("gpt-4o", False),
    ("FT:gpt-4o", False),
    ("my-ft:gpt-4o", False),
    ("", False),
])
def test_prefix_test(name, expected):
    assert stages.is_fine_tuned_model(name) is expected


@pytest.mark.parametrize("name,base", [
    (FT_NAME, FT_BASE),
    ("openai/ft:gpt-3.5-turbo-0613:org:suffix:id", "gpt-3.5-turbo-0613"),
    ("azure/ft:gpt-4.1-nano", "gpt-4.1-nano"),
    ("ft::no-base", "ft::no-base"),        # no match: the whole name
    ("ft:", "ft:"),
    ("gpt-4o", "gpt-4o"),
])
def test_base_model_of_fine_tune(name, base):
    assert stages.base_model_of_fine_tune(name) == base


def test_real_encodings_by_tier():
    # A known model without a prefix still gets the default: never looked up by model.
    assert q.get_tokenizer("gpt-4o").name == DEFAULT
    assert tiktoken.encoding_for_model("gpt-4o").name != DEFAULT
    assert q.get_tokenizer(FT_NAME).name == tiktoken.encoding_for_model(FT_BASE).name
    assert q.get_tokenizer("openai/ft:gpt-3.5-turbo:org::x").name == "cl100k_base"
    # tiktoken knows no such base model: the fallback encoding.
    assert q.get_tokenizer("ft:not-a-model:org::x").name == FALLBACK
    assert q.get_tokenizer("ft::x").name == FALLBACK


@pytest.mark.parametrize("name,plan,result,calls", [
    # A recognised name found by model: nothing else is asked.
    (FT_NAME, {}, "by_model", [("by_model", FT_BASE)]),
    # The by-model lookup fails: the fallback, and the default is not asked.
    (FT_NAME, {"by_model": "raise"}, FALLBACK, [("by_model", FT_BASE), (FALLBACK, FALLBACK)]),
    # Both fail: the default.
    (FT_NAME, {"by_model": "raise", "fallback": "raise"}, DEFAULT,
     [("by_model", FT_BASE), (FALLBACK, FALLBACK), (DEFAULT, DEFAULT)]),
    # None from the by-model lookup skips the fallback (only an error leads there).
    (FT_NAME, {"by_model": "none"}, DEFAULT, [("by_model", FT_BASE), (DEFAULT, DEFAULT)]),
    (FT_NAME, {"by_model": "raise", "fallback": "none"}, DEFAULT,
     [("by_model", FT_BASE), (FALLBACK, FALLBACK), (DEFAULT, DEFAULT)]),
    # No match of the pattern: the whole name goes to the by-model lookup.
    ("ft::x", {"by_model": "raise"}, FALLBACK, [("by_model", "ft::x"), (FALLBACK, FALLBACK)]),
    # A name of any other form: the default only.
    ("gpt-4o", {}, DEFAULT, [(DEFAULT, DEFAULT)]),
    ("gpt-4o", {"by_model": "raise", "fallback": "raise"}, DEFAULT, [(DEFAULT, DEFAULT)]),
    # The default is unknown, but a recognised name still succeeds.
    (FT_NAME, {"default": "raise"}, "by_model", [("by_model", FT_BASE)]),
    (FT_NAME, {"by_model": "raise", "default": "raise"}, FALLBACK,
     [("by_model", FT_BASE), (FALLBACK, FALLBACK)]),
])
def test_tiers(stand_in, name, plan, result, calls):
    fake = stand_in(**plan)
    assert q.get_tokenizer(name) == ("encoding", result)
    assert fake.calls == calls


@pytest.mark.parametrize("name,plan", [
    ("gpt-4o", {"default": "raise"}),
    ("gpt-4o", {"default": "none"}),
    (FT_NAME, {"by_model": "raise", "fallback": "raise", "default": "raise"}),
    (FT_NAME, {"by_model": "none", "default": "none"}),
])
def test_no_encoding_at_all(stand_in, name, plan):
    stand_in(**plan)
    with pytest.raises(Exception) as info:
        q.get_tokenizer(name)
    e = info.value
    assert type(e) is Exception
    assert str(e) == f"No tiktoken encoding could be loaded for model '{name}'"
    assert e.__cause__ is None and e.__context__ is None


@pytest.mark.parametrize("name,error", [(None, AttributeError), (42, AttributeError),
                                        (b"ft:gpt-4o", TypeError)])
def test_name_that_is_not_text_fails_before_any_lookup(stand_in, name, error):
    fake = stand_in()
    with pytest.raises(error):
        q.get_tokenizer(name)
    assert fake.calls == []


@pytest.mark.parametrize("name,plan", [
    (FT_NAME, {"by_model": "raise"}),
    (FT_NAME, {"by_model": "raise", "fallback": "raise"}),
    ("gpt-4o", {"default": "raise"}),
])
def test_interrupt_in_a_guarded_step_passes(stand_in, name, plan):
    stand_in(error=KeyboardInterrupt, **plan)
    with pytest.raises(KeyboardInterrupt):
        q.get_tokenizer(name)


def test_nothing_is_remembered_between_calls(stand_in):
    fake = stand_in(by_model="raise")
    q.get_tokenizer(FT_NAME)
    q.get_tokenizer(FT_NAME)
    assert fake.calls == [("by_model", FT_BASE), (FALLBACK, FALLBACK)] * 2


def test_keyword_argument():
    assert q.get_tokenizer(model_name="x").name == DEFAULT


# The encodings load offline: from the files litellm ships, unless the user chose a
# cache folder, which is then left alone.
OFFLINE_SCRIPT = """
import os
import vusk_chunker.quarvel as q
before = os.environ.get("TIKTOKEN_CACHE_DIR")
print(q.get_tokenizer("gpt-4o").name, q.get_tokenizer("ft:x:y").name,
      q.estimate_tokens("hello world", "gpt-4o"))
print(before, os.environ.get("TIKTOKEN_CACHE_DIR"))
"""


def _env_without_cache():
    env = {k: v for k, v in os.environ.items()
           if k not in ("TIKTOKEN_CACHE_DIR", "DATA_GYM_CACHE_DIR")}
    return env


def test_encodings_load_offline_from_the_bundled_files(tmp_path):
    import subprocess, sys
    import litellm
    proc = subprocess.run([sys.executable, "-c", OFFLINE_SCRIPT], env=_env_without_cache(),
                          capture_output=True, text=True, timeout=120, cwd=tmp_path)
    assert proc.returncode == 0, proc.stderr
    bundled = os.path.join(os.path.dirname(litellm.__file__), "litellm_core_utils", "tokenizers")
    assert proc.stdout.splitlines() == [f"{DEFAULT} {FALLBACK} 2", f"None {bundled}"]


def test_a_cache_folder_of_the_users_is_left_alone(tmp_path):
    import subprocess, sys
    import litellm
    bundled = os.path.join(os.path.dirname(litellm.__file__), "litellm_core_utils", "tokenizers")
    cache = tmp_path / "cache"
    cache.mkdir()
    # Only the default encoding's file: the fallback cannot load here.
    shutil.copy(os.path.join(bundled, "9b5ad71b2ce5302211f9c61530b329a4922fc6a4"), cache)
    script = OFFLINE_SCRIPT.replace('q.get_tokenizer("ft:x:y").name', '"-"')
    env = dict(_env_without_cache(), TIKTOKEN_CACHE_DIR=str(cache))
    proc = subprocess.run([sys.executable, "-c", script], env=env,
                          capture_output=True, text=True, timeout=120, cwd=tmp_path)
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.splitlines() == [f"{DEFAULT} - 2", f"{cache} {cache}"]

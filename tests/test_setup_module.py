"""The chunking module's namespace after import and its calling convention."""
import builtins
import inspect

import pytest

import vusk_chunker.quarvel as q

BUILTIN_ALIASES = {
    "_dict": "dict", "_any": "any", "_ValueError": "ValueError", "_sorted": "sorted",
    "_sum": "sum", "_set": "set", "_range": "range", "_max": "max",
    "_isinstance": "isinstance", "_enumerate": "enumerate", "_open": "open",
    "_float": "float", "_int": "int", "_len": "len", "_print": "print",
    "_Exception": "Exception", "_str": "str",
}

SIGNATURES = {
    "process": "(archive_path, config)",
    "compress_text": "(uncompressed_text, encoding_model_name)",
    "encode_text": "(text, model_name)",
    "decode_tokens": "(tokens, model_name)",
    "estimate_tokens": "(text, model_name, buffer=0.2)",
    "get_tokenizer": "(model_name)",
}


def test_builtin_aliases_are_the_interpreters_own_objects():
    for alias, name in BUILTIN_ALIASES.items():
        assert getattr(q, alias) is getattr(builtins, name), alias


def test_modules_and_classes_are_bound():
    import collections, glob, json, os, re, shutil, sys, tempfile, zipfile
    import bs4, litellm, pandas, tiktoken
    expected = {
        "_os": os, "sys": sys, "_json": json, "_re": re, "glob": glob, "_zipfile": zipfile,
        "shutil": shutil, "_tempfile": tempfile, "_defaultdict": collections.defaultdict,
        "_litellm": litellm, "_pandas": pandas, "_tiktoken": tiktoken,
        "_BeautifulSoup": bs4.BeautifulSoup,
    }
    for name, obj in expected.items():
        assert getattr(q, name) is obj, name


def test_callables_bound_last_in_order():
    # The interpreter adds __file__ after the init; every other binding is the module's own.
    names = [n for n in vars(q) if not n.startswith("__")]
    tail = names[-7:]
    assert tail == ["load_env_file", "process", "compress_text", "encode_text",
                    "decode_tokens", "estimate_tokens", "get_tokenizer"]


@pytest.mark.parametrize("name,signature", sorted(SIGNATURES.items()))
def test_callable_introspection(name, signature):
    fn = getattr(q, name)
    assert fn.__name__ == name
    assert fn.__qualname__ == name
    assert fn.__module__ == "vusk_chunker.quarvel"
    assert fn.__doc__ is None
    sig = inspect.signature(fn)
    assert str(sig) == signature
    assert all(p.kind is p.POSITIONAL_OR_KEYWORD for p in sig.parameters.values())


def test_only_buffer_has_a_default_and_it_is_a_float():
    defaults = {name: [p.default for p in inspect.signature(getattr(q, name)).parameters.values()
                       if p.default is not p.empty] for name in SIGNATURES}
    assert defaults.pop("estimate_tokens") == [0.2]
    assert type(inspect.signature(q.estimate_tokens).parameters["buffer"].default) is float
    assert all(v == [] for v in defaults.values())
    assert q.estimate_tokens.__defaults__ == (0.2,)
    assert type(q.estimate_tokens.__defaults__[0]) is float
    assert all(getattr(getattr(q, n), "__defaults__", None) is None for n in defaults)


def test_load_env_file_signature():
    assert str(inspect.signature(q.load_env_file)) == "(file_path)"
    assert q.load_env_file.__module__ == "vusk_chunker.quarvel"


@pytest.mark.parametrize("call,message", [
    (lambda: q.get_tokenizer(), "get_tokenizer() missing 1 required positional argument: 'model_name'"),
    (lambda: q.process("a.zip"), "process() missing 1 required positional argument: 'config'"),
    (lambda: q.process(), "process() missing 2 required positional arguments: 'archive_path' and 'config'"),
    (lambda: q.estimate_tokens("x"), "estimate_tokens() missing 1 required positional argument: 'model_name'"),
    (lambda: q.estimate_tokens("x", "m", 0.2, 1),
     "estimate_tokens() takes from 2 to 3 positional arguments but 4 were given"),
    (lambda: q.compress_text("a", "b", "c"), "compress_text() takes 2 positional arguments but 3 were given"),
    (lambda: q.get_tokenizer("a", "b"), "get_tokenizer() takes 1 positional argument but 2 were given"),
    (lambda: q.encode_text("a", "m", extra=1), "encode_text() got an unexpected keyword argument 'extra'"),
    (lambda: q.encode_text("a", "m", text="b"), "encode_text() got multiple values for argument 'text'"),
    (lambda: q.decode_tokens([1], tokens=[1], model_name="m"),
     "decode_tokens() got multiple values for argument 'tokens'"),
    (lambda: q.load_env_file(), "load_env_file() missing 1 required positional argument: 'file_path'"),
])
def test_wrong_calls_raise_type_error_before_the_body(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message


def test_keywords_in_any_order_reach_the_body(tmp_path):
    # The loader's body runs with the keyword argument: a missing file is a silent no-op.
    assert q.load_env_file(file_path=str(tmp_path / "absent")) is None



def test_a_reimported_module_is_the_one_its_functions_read(python):
    # Deleting the module from sys.modules and importing it again makes a new module
    # object; rebinding a name on the new one must reach the stages its calls run.
    proc = python("""
        import sys
        import vusk_chunker.quarvel as first
        del sys.modules["vusk_chunker.quarvel"]
        import vusk_chunker.quarvel as second
        assert second is not first
        seen = []
        second._print = lambda *args: seen.append(("second",) + args)
        first._print = lambda *args: seen.append(("first",) + args)
        assert second.estimate_tokens(3, "gpt-4o") == 0
        assert first.estimate_tokens(None, "gpt-4o") == 0
        for entry in seen:
            print(entry)
    """)
    assert proc.stdout.splitlines() == [
        "('second', 'Warning: estimate_tokens() was given a value that is not a string; "
        "counting it as 0 tokens.')",
        "('first', 'Warning: estimate_tokens() was given a value that is not a string; "
        "counting it as 0 tokens.')",
    ]

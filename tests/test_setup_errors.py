"""The generic error that every stage raises, and the module-global lookup."""
import pytest

import vusk_chunker._quarvel_stages as stages
import vusk_chunker.quarvel as q


def fail(error):
    def body():
        raise error
    return body


@pytest.mark.parametrize("inner,prefix,suffix,message", [
    (ValueError("bad"), "Stage failed: ", "", "Stage failed: bad"),
    (KeyError("k"), "Stage failed: ", " (table)", "Stage failed: 'k' (table)"),
    (Exception("ünï"), "Überschrift – ", "", "Überschrift – ünï"),
    (OSError(2, "gone"), "", "", "[Errno 2] gone"),
    # an error without a message is named by its class
    (MemoryError(), "Stage failed: ", "", "Stage failed: MemoryError"),
    (ValueError(""), "Stage failed: ", " (table)", "Stage failed: ValueError (table)"),
    (type("QuietError", (Exception,), {})(), "p: ", "", "p: QuietError"),
    # a message of blanks is a message
    (ValueError(" "), "p: ", "", "p:  "),
])
def test_wrapped_error_is_a_plain_exception_with_context(inner, prefix, suffix, message):
    with pytest.raises(Exception) as info:
        stages.call_wrapped(fail(inner), prefix, suffix)
    err = info.value
    assert type(err) is Exception
    assert str(err) == message
    assert err.__context__ is inner
    assert err.__cause__ is None and not err.__suppress_context__


def test_wrapping_ignores_what_the_caller_is_handling():
    inner = ValueError("inner")
    try:
        raise RuntimeError("outer")
    except RuntimeError:
        with pytest.raises(Exception) as info:
            stages.call_wrapped(fail(inner), "p: ", "")
    assert info.value.__context__ is inner


@pytest.mark.parametrize("error", [KeyboardInterrupt(), SystemExit(3), GeneratorExit()])
def test_errors_outside_exception_pass_through(error):
    with pytest.raises(type(error)) as info:
        stages.call_wrapped(fail(error), "p: ", "")
    assert info.value is error


def test_success_returns_the_value():
    assert stages.call_wrapped(lambda: 42, "p: ", "") == 42


def test_module_global_is_looked_up_at_time_of_use(monkeypatch):
    assert stages.module_global("_print") is print
    assert stages.module_global("len") is len  # falls back to the built-ins
    marker = object()
    monkeypatch.setattr(q, "get_tokenizer", marker)
    assert stages.module_global("get_tokenizer") is marker
    with pytest.raises(NameError) as info:
        stages.module_global("no_such_name")
    assert str(info.value) == "name 'no_such_name' is not defined"


def test_failing_calls_keep_no_reference_to_their_arguments():
    import sys
    arg = object()
    before = sys.getrefcount(arg)
    for _ in range(100):
        with pytest.raises(TypeError):
            q.encode_text(arg, arg, extra=arg)
        with pytest.raises(Exception):
            stages.call_wrapped(fail(ValueError(arg)), "p: ", "")
    assert sys.getrefcount(arg) == before


def test_a_cpp_exception_in_a_stage_is_wrapped_too():
    with pytest.raises(Exception) as info:
        stages.call_wrapped_throwing("p: ")
    assert type(info.value) is Exception and str(info.value) == "p: from C++"
    assert type(info.value.__context__) is ValueError

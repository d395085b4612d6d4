"""The record classes ChunkRef and ChunkNode."""
import inspect

import pytest

from vusk_chunker.lindrow import ChunkNode, ChunkRef

MODULE = "vusk_chunker.lindrow"
FIELDS = {ChunkRef: ["chunk_index", "tag", "depth"],
          ChunkNode: ["chunk_index", "tag", "depth", "content"]}


@pytest.mark.parametrize("cls", [ChunkRef, ChunkNode])
def test_class_is_a_plain_class_of_the_module(cls):
    assert type(cls) is type
    assert cls.__bases__ == (object,)
    assert cls.__module__ == MODULE
    assert cls.__qualname__ == cls.__name__
    assert cls.__doc__ is None
    # What `class X:` with __init__ and __repr__ gives: no slots, no other methods.
    assert list(vars(cls)) == ["__module__", "__init__", "__repr__", "__dict__",
                               "__weakref__", "__doc__"]
    assert cls.__eq__ is object.__eq__ and cls.__hash__ is object.__hash__
    assert cls.__str__ is object.__str__


@pytest.mark.parametrize("cls", [ChunkRef, ChunkNode])
@pytest.mark.parametrize("method", ["__init__", "__repr__"])
def test_methods_report_the_class_in_their_qualified_name(cls, method):
    fn = vars(cls)[method]
    assert getattr(cls, method) is fn
    assert fn.__name__ == method
    assert fn.__qualname__ == f"{cls.__name__}.{method}"
    assert fn.__module__ == MODULE
    assert fn.__doc__ is None


@pytest.mark.parametrize("cls", [ChunkRef, ChunkNode])
def test_constructor_signature_and_attributes(cls):
    assert list(inspect.signature(cls).parameters) == FIELDS[cls]
    assert list(inspect.signature(cls.__init__).parameters) == ["self"] + FIELDS[cls]
    values = [object() for _ in FIELDS[cls]]
    by_position = cls(*values)
    by_name = cls(**dict(zip(FIELDS[cls], values)))
    for record in (by_position, by_name):
        # Stored unchanged, in order, in the instance dictionary.
        assert list(vars(record).items()) == list(zip(FIELDS[cls], values))


@pytest.mark.parametrize("call,message", [
    (lambda: ChunkRef(1, "t"), "ChunkRef.__init__() missing 1 required positional argument: 'depth'"),
    (lambda: ChunkRef(1, "t", 0, 9), "ChunkRef.__init__() takes 4 positional arguments but 5 were given"),
    (lambda: ChunkNode(1, "t", 0), "ChunkNode.__init__() missing 1 required positional argument: 'content'"),
    (lambda: ChunkNode(), "ChunkNode.__init__() missing 4 required positional arguments: "
                          "'chunk_index', 'tag', 'depth', and 'content'"),
    (lambda: ChunkNode(1, "t", 0, "c", text="x"), "ChunkNode.__init__() got an unexpected keyword argument 'text'"),
    (lambda: ChunkNode(1, "t", 0, chunk_index=2), "ChunkNode.__init__() got multiple values for argument 'chunk_index'"),
    (lambda: ChunkNode(1, "t", 0, "c").__repr__(1), "ChunkNode.__repr__() takes 1 positional argument but 2 were given"),
])
def test_argument_errors(call, message):
    with pytest.raises(TypeError) as e:
        call()
    assert str(e.value) == message


@pytest.mark.parametrize("record,text", [
    (ChunkRef(3, "cheat", 1), "ChunkRef(chunk_index=3, tag=cheat, depth=1)"),
    (ChunkRef(-3, "a b", -1), "ChunkRef(chunk_index=-3, tag=a b, depth=-1)"),
    (ChunkNode(4, "t", 2, "line one\nline two"),
     "ChunkNode(chunk_index=4, tag=t, depth=2, content=line one\nline two)"),
    (ChunkNode(0, "t", 0, ""), "ChunkNode(chunk_index=0, tag=t, depth=0, content=)"),
    (ChunkNode(-7, "'q'", -2, None), "ChunkNode(chunk_index=-7, tag='q', depth=-2, content=None)"),
    (ChunkNode(1.5, ["x"], True, 12), "ChunkNode(chunk_index=1.5, tag=['x'], depth=True, content=12)"),
])
def test_text_form(record, text):
    assert repr(record) == str(record) == f"{record}" == text


def test_text_form_reads_the_attributes_when_called():
    node = ChunkNode(1, "t", 0, "c")
    node.content = "changed"
    assert repr(node) == "ChunkNode(chunk_index=1, tag=t, depth=0, content=changed)"
    del node.tag
    with pytest.raises(AttributeError):
        repr(node)


def test_records_compare_by_identity():
    a, b = ChunkNode(1, "t", 0, "c"), ChunkNode(1, "t", 0, "c")
    assert a != b and a == a
    assert len({a, b}) == 2


def test_instances_of_a_subclass_use_the_same_methods():
    class Sub(ChunkNode):
        pass
    s = Sub(1, "t", 0, "c")
    assert repr(s) == "ChunkNode(chunk_index=1, tag=t, depth=0, content=c)"

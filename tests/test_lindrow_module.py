"""The retrieval module's import, namespace and calling convention."""
import builtins
import collections
import inspect

import pytest

import vusk_chunker.lindrow as lindrow

MODULE = "vusk_chunker.lindrow"


def test_namespace_holds_the_module_entries_in_binding_order():
    own = [n for n in vars(lindrow) if not n.startswith("__") or n == "__test__"]
    assert own == ["_Exception", "_sorted", "_int", "_set", "_range", "_len", "_str",
                   "_defaultdict", "ChunkRef", "ChunkNode", "get_relevant_chunks",
                   "generate_cheatsheet", "__test__"]
    assert lindrow.__test__ == {} and type(lindrow.__test__) is dict


@pytest.mark.parametrize("alias,obj", [
    ("_Exception", Exception), ("_sorted", sorted), ("_int", int), ("_set", set),
    ("_range", range), ("_len", len), ("_str", str),
    ("_defaultdict", collections.defaultdict),
])
def test_references_are_the_interpreters_own_objects(alias, obj):
    assert getattr(lindrow, alias) is obj


def test_module_attributes_come_from_the_import_spec():
    assert lindrow.__name__ == MODULE
    assert lindrow.__doc__ is None
    assert lindrow.__package__ == "vusk_chunker"
    assert lindrow.__file__ == lindrow.__spec__.origin
    assert lindrow.__loader__ is lindrow.__spec__.loader


@pytest.mark.parametrize("name,params", [
    ("get_relevant_chunks", ["chunk_ids", "chunks"]),
    ("generate_cheatsheet", ["relevant_chunks"]),
])
def test_function_introspection(name, params):
    fn = getattr(lindrow, name)
    assert fn.__name__ == fn.__qualname__ == name
    assert fn.__module__ == MODULE
    assert fn.__doc__ is None
    sig = inspect.signature(fn)
    assert list(sig.parameters) == params
    assert all(p.kind is p.POSITIONAL_OR_KEYWORD and p.default is p.empty
               for p in sig.parameters.values())


@pytest.mark.parametrize("call,message", [
    (lambda: lindrow.get_relevant_chunks([]),
     "get_relevant_chunks() missing 1 required positional argument: 'chunks'"),
    (lambda: lindrow.get_relevant_chunks(),
     "get_relevant_chunks() missing 2 required positional arguments: 'chunk_ids' and 'chunks'"),
    (lambda: lindrow.get_relevant_chunks([], [], []),
     "get_relevant_chunks() takes 2 positional arguments but 3 were given"),
    (lambda: lindrow.get_relevant_chunks([], chunks=[], ids=[]),
     "get_relevant_chunks() got an unexpected keyword argument 'ids'"),
    (lambda: lindrow.get_relevant_chunks([], chunk_ids=[]),
     "get_relevant_chunks() got multiple values for argument 'chunk_ids'"),
    (lambda: lindrow.generate_cheatsheet(),
     "generate_cheatsheet() missing 1 required positional argument: 'relevant_chunks'"),
    (lambda: lindrow.generate_cheatsheet([], []),
     "generate_cheatsheet() takes 1 positional argument but 2 were given"),
    (lambda: lindrow.generate_cheatsheet(chunks=[]),
     "generate_cheatsheet() got an unexpected keyword argument 'chunks'"),
])
def test_argument_errors_read_like_a_def(call, message):
    with pytest.raises(TypeError) as e:
        call()
    assert str(e.value) == message


def test_arguments_by_name():
    chunks = [{"chunk_index": 0, "depth": 0, "text": "a"}]
    assert lindrow.get_relevant_chunks(chunks=chunks, chunk_ids=[0]) == chunks
    assert lindrow.generate_cheatsheet(relevant_chunks=chunks) == "a"


def test_import_alone_loads_nothing_of_the_chunking_module(python):
    proc = python("""
        import sys
        import vusk_chunker.lindrow
        heavy = ("vusk_chunker.quarvel", "litellm", "tiktoken", "pandas", "bs4")
        print(sorted(m for m in sys.modules if m.split(".")[0] in heavy or m in heavy))
    """)
    assert proc.stdout.strip() == "[]"


def test_second_import_returns_the_same_module(python):
    python("""
        import importlib, sys
        import vusk_chunker.lindrow as first
        node = first.ChunkNode(0, "t", 0, "x")
        del sys.modules["vusk_chunker"].lindrow
        second = importlib.import_module("vusk_chunker.lindrow")
        assert second is first
        assert isinstance(node, second.ChunkNode)
    """)


def test_failed_import_leaves_no_module_and_the_next_import_runs_again(python):
    proc = python("""
        import collections, sys
        saved = sys.modules["collections"]
        sys.modules["collections"] = None
        try:
            import vusk_chunker.lindrow
        except ImportError as e:
            print(type(e).__name__)
        finally:
            sys.modules["collections"] = saved
        print("vusk_chunker.lindrow" in sys.modules)
        import vusk_chunker.lindrow as lindrow
        print(lindrow.generate_cheatsheet([{"chunk_index": 0, "depth": 0, "text": "ok"}]))
    """)
    assert proc.stdout.split() == ["ModuleNotFoundError", "False", "ok"]


def test_collections_without_defaultdict_is_an_import_error(python):
    proc = python("""
        import collections, sys, types  # a bare interpreter may not have loaded it yet
        saved = sys.modules["collections"]
        sys.modules["collections"] = types.ModuleType("collections")
        try:
            import vusk_chunker.lindrow
        except ImportError as e:
            print(type(e).__name__, e)
        print("vusk_chunker.lindrow" in sys.modules)
        # A loaded submodule of that name stands in, as with the import statement.
        sys.modules["collections.defaultdict"] = stand_in = types.ModuleType("stand_in")
        import vusk_chunker.lindrow as lindrow
        print(lindrow._defaultdict is stand_in)
        sys.modules["collections"] = saved
    """)
    assert proc.stdout.splitlines() == ["ImportError cannot import name defaultdict", "False",
                                        "True"]


def test_introspection_in_a_fresh_interpreter(python):
    proc = python("""
        import inspect
        import vusk_chunker.lindrow as m
        print(list(vars(m)))
        for cls in (m.ChunkRef, m.ChunkNode):
            print(type(cls).__name__, cls.__bases__[0].__name__, cls.__module__, cls.__qualname__,
                  cls.__doc__, inspect.signature(cls), list(vars(cls)))
            for name in ("__init__", "__repr__"):
                f = vars(cls)[name]
                print(f.__qualname__, f.__module__, f.__doc__)
        for f in (m.get_relevant_chunks, m.generate_cheatsheet):
            print(f.__qualname__, f.__module__, f.__doc__, inspect.signature(f))
    """)
    dunders = ["__name__", "__doc__", "__package__", "__loader__", "__spec__", "__file__"]
    namespace = dunders + ["_Exception", "_sorted", "_int", "_set", "_range", "_len", "_str",
                           "_defaultdict", "ChunkRef", "ChunkNode", "get_relevant_chunks",
                           "generate_cheatsheet", "__test__"]
    class_dict = ["__module__", "__init__", "__repr__", "__dict__", "__weakref__", "__doc__"]
    assert proc.stdout.splitlines() == [
        repr(namespace),
        f"type object vusk_chunker.lindrow ChunkRef None (chunk_index, tag, depth) {class_dict}",
        "ChunkRef.__init__ vusk_chunker.lindrow None",
        "ChunkRef.__repr__ vusk_chunker.lindrow None",
        f"type object vusk_chunker.lindrow ChunkNode None (chunk_index, tag, depth, content) "
        f"{class_dict}",
        "ChunkNode.__init__ vusk_chunker.lindrow None",
        "ChunkNode.__repr__ vusk_chunker.lindrow None",
        "get_relevant_chunks vusk_chunker.lindrow None (chunk_ids, chunks)",
        "generate_cheatsheet vusk_chunker.lindrow None (relevant_chunks)",
    ]

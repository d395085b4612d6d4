"""The header request, against the real litellm and the local server."""

import litellm
import pytest

from llm_fixtures import Reply, llm_server, no_retry_backoff  # noqa: F401
from requests_helpers import CompletionRecorder, recorder  # noqa: F401
from table_chunking_helpers import chunking_params, stages

INSTRUCTION = ("You look at the first rows of a table taken from a document and tell how its "
               "header is laid out. Answer with one JSON object and nothing else.")

QUESTION = """Header rows of the table: 1. The first of them (at most three; "..." stands for the rest):
[['Name', 'Age']]

The first data rows (at most five):
[['Ann', '30']]

Each row is a list of its cell texts. Answer with one JSON object with exactly these three entries:
"header_row_count": the number of leading rows of the data rows shown that are titles or further header lines to be discarded rather than data, not counting the header rows shown above; 0 when the data starts with the first data row.
"first_row_is_header": true when the first data row left after those holds the column names, else false.
"table_layout": "plain" when each remaining row is one record; "row_pairs" when each record takes two consecutive rows; "header_row" when the first remaining row holds the column names and each later row is one record.
Example: {"header_row_count": 0, "first_row_is_header": false, "table_layout": "plain"}"""

NOTICE = "Asking the openai model gpt-4o-mini how the table's header is laid out.\n"
NO_COST = "The model response reported no usable cost; it counts as 0.0.\n"


def ask(header_rows, data_rows, params=None, number=3):
    return stages.ask_table_header_llm(header_rows, data_rows, params or chunking_params(),
                                       number)


def test_the_request_as_sent(llm_server, recorder, capsys):
    llm_server.script("  ```json\n{}\n```  ")
    answer, cost = ask([["Name", "Age"]], [["Ann", "30"]],
                       chunking_params(timeout="12", seed=7.9, temperature="0.5"))
    # The answer comes back exactly as the model gave it.
    assert answer == "  ```json\n{}\n```  "
    assert cost > 0
    assert litellm.drop_params is True
    ((args, kwargs),) = recorder.calls
    assert args == ()
    assert list(kwargs) == ["model", "messages", "timeout", "temperature", "top_p", "seed"]
    messages = [{"role": "system", "content": INSTRUCTION}, {"role": "user", "content": QUESTION}]
    assert kwargs == {"model": "openai/gpt-4o-mini", "messages": messages, "timeout": 12.0,
                      "temperature": 0.5, "top_p": 1.0, "seed": 7}
    assert llm_server.recorded() == [{"model": "gpt-4o-mini", "messages": messages,
                                      "temperature": 0.5, "top_p": 1.0, "seed": 7}]
    assert capsys.readouterr().out == NOTICE


def sent_question(llm_server):
    return llm_server.recorded()[-1]["messages"][1]["content"]


@pytest.mark.parametrize("header_rows, count, shown", [
    ([], 0, "[]"),
    ([["a"], ["b"], ["c"]], 3, "[['a'], ['b'], ['c']]"),
    ([["a"], ["b"], ["c"], ["d"], ["e"], ["f"], ["g"]], 7, "[['a'], ['b'], ['c'], '...']"),
])
def test_header_sample(llm_server, header_rows, count, shown):
    ask(header_rows, [["x"]])
    question = sent_question(llm_server)
    assert question.startswith(f"Header rows of the table: {count}. ")
    assert f"stands for the rest):\n{shown}\n\n" in question


@pytest.mark.parametrize("data_rows, shown", [
    ([[str(i)] for i in range(3)], "[['0'], ['1'], ['2']]"),
    ([[str(i)] for i in range(8)], "[['0'], ['1'], ['2'], ['3'], ['4']]"),
    ([["Owner's", 'say "hi"', "a\nb", "no\u00a0break", "caf\u00e9"]],
     "[[\"Owner's\", 'say \"hi\"', 'a\\nb', 'no\\xa0break', 'caf\u00e9']]"),
])
def test_data_sample(llm_server, data_rows, shown):
    ask([], data_rows)
    assert f"(at most five):\n{shown}\n\nEach row" in sent_question(llm_server)


def test_cost_cases(llm_server, recorder, capsys):
    recorder.cost = CompletionRecorder.MISSING
    assert ask([], [["x"]])[1] == 0.0
    assert capsys.readouterr().out == NOTICE + NO_COST

    recorder.cost = ("0.5",)
    assert ask([], [["x"]])[1] == "0.5"
    assert capsys.readouterr().out == NOTICE + NO_COST

    recorder.cost = (-1,)
    assert ask([], [["x"]])[1] == -1
    assert capsys.readouterr().out == NOTICE

    # A model litellm cannot price: None, returned as found.
    recorder.cost = None
    params = chunking_params(table_model="house-model")
    assert ask([], [["x"]], params)[1] is None
    assert capsys.readouterr().out == ("Asking the openai model house-model how the table's "
                                       "header is laid out.\n" + NO_COST)


def test_null_answer_is_returned(llm_server):
    llm_server.script(Reply(None))
    assert ask([], [["x"]])[0] is None


def test_timeout_passes_unchanged(llm_server, no_retry_backoff, capsys):
    llm_server.script(*[Reply("late", delay=3)] * 3)
    with pytest.raises(litellm.Timeout):
        ask([], [["x"]], chunking_params(timeout=0.1))
    assert capsys.readouterr().out == NOTICE


def test_gateway_error_is_wrapped(llm_server, capsys):
    llm_server.script(Reply(status=400, error="bad request"))
    with pytest.raises(Exception) as e:
        ask([], [["x"]])
    assert type(e.value) is Exception
    assert str(e.value) == "The header request for table 3 failed: " + str(e.value.__context__)
    assert isinstance(e.value.__context__, litellm.BadRequestError)
    assert capsys.readouterr().out == NOTICE


@pytest.mark.parametrize("missing, printed", [
    ("provider", False), ("table_model", False), ("seed", True), ("timeout", True),
])
def test_missing_entry(llm_server, recorder, capsys, missing, printed):
    params = chunking_params()
    del params[missing]
    with pytest.raises(Exception) as e:
        ask([], [["x"]], params)
    assert type(e.value) is Exception
    assert str(e.value) == f"The header request for table 3 failed: '{missing}'"
    assert type(e.value.__context__) is KeyError
    assert capsys.readouterr().out == (NOTICE if printed else "")
    assert litellm.drop_params is printed
    assert recorder.calls == [] and llm_server.recorded() == []


def test_bad_seed_fails_before_the_request(llm_server):
    with pytest.raises(Exception) as e:
        ask([], [["x"]], chunking_params(seed="7.5"))
    assert str(e.value) == ("The header request for table 3 failed: invalid literal for int() "
                            "with base 10: '7.5'")
    assert llm_server.recorded() == []

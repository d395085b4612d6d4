"""process_html_table: the whole-table and the sampled case, against the real litellm and
the local server."""

import json

import litellm
import pytest

from llm_fixtures import Reply, llm_server, no_retry_backoff  # noqa: F401
from requests_helpers import CompletionRecorder, recorder  # noqa: F401
from table_chunking_helpers import chunking_params, header_answer, stages, table_html
from vusk_chunker import quarvel

SAMPLE_INSTRUCTION = ("You tell how the rows of a table are to be grouped into a tree. Answer "
                      "with one JSON object and nothing else.")
HEADER_NOTICE = "Asking the openai model gpt-4o-mini how the table's header is laid out."
NO_COST = "The model response reported no usable cost; it counts as 0.0."

ROWS = [[f"r{i}", f"caf\u00e9 {i}"] for i in range(1, 8)]
HTML = table_html(["Name", "Note"], ROWS)
RECORDS = [{"Name": a, "Note": b} for a, b in ROWS]


def estimate(records, prompt):
    return (quarvel.estimate_tokens(json.dumps(records), "gpt-4o")
            + quarvel.estimate_tokens(prompt, "gpt-4o"))


def test_whole_table_case(llm_server, capsys):
    llm_server.script(header_answer(), "\n  r1\n      Note: caf\u00e9 1\n  r2  \n")
    tree, cost = stages.process_html_table(HTML, 3, chunking_params())
    # Only the ends are stripped: the inner indentation stays.
    assert tree == "r1\n      Note: caf\u00e9 1\n  r2"
    header_request, tree_request = llm_server.recorded()
    assert tree_request == {
        "model": "gpt-4o-mini",
        "messages": [{"role": "system", "content": "Turn the records into a tree."},
                     {"role": "user", "content": json.dumps(RECORDS)}],
        "temperature": 0.0, "top_p": 1.0, "seed": 7}
    assert "\\u00e9" in tree_request["messages"][1]["content"]
    # Both requests priced by litellm, added up.
    assert cost > 0
    total = estimate(RECORDS, "Turn the records into a tree.")
    assert capsys.readouterr().out.splitlines() == [
        "Building the tree of table 3 from its records.",
        HEADER_NOTICE,
        "Read table 3 into records.",
        f"Records and prompt take {total} tokens, within the limit of 4000 tokens.",
        "Table 3 fits one request: sending all its records.",
        "Sending the records of a table to openai model gpt-4o-mini.",
    ]


def test_costs_add_up(llm_server, recorder):
    llm_server.script(header_answer(), "tree")
    recorder.cost = (0.25,)
    assert stages.process_html_table(HTML, 3, chunking_params()) == ("tree", 0.5)


def test_unpriced_model_costs_nothing(llm_server, capsys):
    llm_server.script(header_answer(), "tree")
    params = chunking_params(table_model="house-model")
    assert stages.process_html_table(HTML, 3, params) == ("tree", 0.0)
    assert capsys.readouterr().out.count(NO_COST) == 2


def test_the_budget_is_inclusive(llm_server):
    total = estimate(RECORDS, "Turn the records into a tree.")
    llm_server.script("tree")
    assert stages.request_table_tree(RECORDS, 3, chunking_params(), token_limit=total)[2] is False
    llm_server.script("{}")
    assert stages.request_table_tree(RECORDS, 3, chunking_params(),
                                     token_limit=total - 1)[2] is True


@pytest.mark.parametrize("records, sample", [(RECORDS, RECORDS[:5]), (RECORDS[:3], RECORDS[:3]),
                                             ([], [])])
def test_sampled_request(llm_server, capsys, records, sample):
    llm_server.script('  {"key_column": "Name"}\n')
    answer, cost, overflow = stages.request_table_tree(records, 3, chunking_params(),
                                                       token_limit=0)
    assert (answer, overflow) == ('{"key_column": "Name"}', True)
    assert cost > 0
    (sent,) = llm_server.recorded()
    assert sent["messages"] == [
        {"role": "system", "content": SAMPLE_INSTRUCTION},
        {"role": "user", "content": "Sample rows:\n" + json.dumps(sample)
         + "\n\nName the key column."}]
    out = capsys.readouterr().out.splitlines()
    assert out[1:] == ["Table 3 is too large for one request: sending its first records.",
                       "Sending a sample of a table to openai model gpt-4o-mini."]


@pytest.mark.parametrize("head, tail, content", [
    (5, " ", "5" + json.dumps(RECORDS[:5]) + "\n\n "),
    ("Head", ["x"], "Head" + json.dumps(RECORDS[:5]) + "\n\n['x']"),
])
def test_sample_prompt_parts_as_text(llm_server, head, tail, content):
    params = chunking_params(fixed_prompt_1=head, fixed_prompt_2=tail)
    stages.request_table_tree(RECORDS, 3, params, token_limit=0)
    assert llm_server.recorded()[0]["messages"][1]["content"] == content


def test_sampled_case_goes_through_the_answer_check(llm_server, capsys):
    # A secondary prompt over the table limit takes even a small table to the sample.
    params = chunking_params(secondary_prompt="Turn the records into a tree. " * 800)
    llm_server.script(header_answer(), "this is not the JSON object asked for")
    with pytest.raises(Exception) as e:
        stages.process_html_table(HTML, 3, params)
    assert type(e.value) is Exception
    prefix = "Could not build the tree of table 3 from the model's answer: "
    assert str(e.value) == prefix + str(e.value.__context__)
    assert len(llm_server.recorded()) == 2
    assert "Table 3 is too large for one request: sending its first records." in (
        capsys.readouterr().out)


@pytest.mark.parametrize("changes, message", [
    ({"fixed_prompt_1": ""}, "The prompt for a sample of a table needs a head and a tail, and "
                             "one of them is empty."),
    ({"fixed_prompt_1": 0}, "The prompt for a sample of a table needs a head and a tail, and "
                            "one of them is empty."),
    ({"fixed_prompt_2": None}, "The prompt for a sample of a table needs a head and a tail, and "
                               "one of them is empty."),
    ({"fixed_prompt_2": KeyError}, "'fixed_prompt_2'"),
    ({"encoding_model": KeyError}, "'encoding_model'"),
    ({"secondary_prompt": KeyError}, "'secondary_prompt'"),
])
def test_first_guard_errors(llm_server, changes, message):
    params = chunking_params(secondary_prompt="Tree. " * 4000)
    for key, value in changes.items():
        if value is KeyError:
            del params[key]
        else:
            params[key] = value
    llm_server.script(header_answer())
    with pytest.raises(Exception) as e:
        stages.process_html_table(HTML, 3, params)
    assert type(e.value) is Exception
    assert str(e.value) == "Could not get the tree of table 3: " + message
    # Only the header request was sent.
    assert len(llm_server.recorded()) == 1


@pytest.mark.parametrize("missing", ["provider", "table_model", "seed"])
def test_tree_request_entries(llm_server, capsys, missing):
    params = chunking_params()
    del params[missing]
    with pytest.raises(KeyError):
        stages.request_table_tree(RECORDS, 3, params)
    # The provider and model are read before the request line is printed.
    printed = "Sending the records of a table to" in capsys.readouterr().out
    assert printed is (missing == "seed")
    assert llm_server.recorded() == []


def test_whole_table_case_does_not_read_the_sample_prompt(llm_server):
    params = chunking_params()
    del params["fixed_prompt_1"], params["fixed_prompt_2"]
    llm_server.script(header_answer(), "tree")
    assert stages.process_html_table(HTML, 3, params)[0] == "tree"


def test_whole_table_prompt_is_sent_as_text(llm_server):
    llm_server.script(header_answer(), "   ")
    assert stages.process_html_table(HTML, 3, chunking_params(secondary_prompt=42))[0] == ""
    assert llm_server.recorded()[1]["messages"][0] == {"role": "system", "content": "42"}


def test_records_errors_pass_unchanged(llm_server, capsys):
    with pytest.raises(Exception) as e:
        stages.process_html_table("<table></table>", 3, chunking_params())
    assert str(e.value) == "Could not read table 3 into records: The table has no rows."
    assert capsys.readouterr().out == "Building the tree of table 3 from its records.\n"


def test_a_time_out_of_the_tree_request_is_the_stage_error(llm_server, no_retry_backoff):
    llm_server.script(header_answer(), *[Reply("late", delay=3)] * 3)
    with pytest.raises(Exception) as e:
        stages.process_html_table(HTML, 3, chunking_params(timeout=0.2))
    assert type(e.value) is Exception
    assert isinstance(e.value.__context__, litellm.Timeout)
    assert str(e.value) == "Could not get the tree of table 3: " + str(e.value.__context__)


def test_null_tree_answer_fails(llm_server):
    llm_server.script(header_answer(), Reply(None))
    with pytest.raises(Exception) as e:
        stages.process_html_table(HTML, 3, chunking_params())
    assert str(e.value) == ("Could not get the tree of table 3: 'NoneType' object has no "
                            "attribute 'strip'")


def test_keyboard_interrupt_is_not_wrapped(llm_server, monkeypatch):
    calls = []

    def interrupted(**kwargs):
        calls.append(kwargs)
        if len(calls) == 2:
            raise KeyboardInterrupt
        return real(**kwargs)

    real = litellm.completion
    monkeypatch.setattr(litellm, "completion", interrupted)
    llm_server.script(header_answer())
    with pytest.raises(KeyboardInterrupt):
        stages.process_html_table(HTML, 3, chunking_params())


def test_a_real_table_end_to_end(llm_server):
    html = """
    <table>
      <caption>Staff</caption>
      <thead>
        <tr><th rowspan="2">Name</th><th colspan="2">Contact</th></tr>
        <tr><th>Mail</th><th>Phone</th></tr>
      </thead>
      <tbody>
        <tr><th>Ann <i>Lee</i></th><td>ann@x.org</td><td>1<br>2</td></tr>
        <tr><th>Bo</th><td colspan="2">on leave</td></tr>
      </tbody>
    </table>"""
    llm_server.script(header_answer(), "Ann Lee")
    assert stages.process_html_table(html, 3, chunking_params())[0] == "Ann Lee"
    header_request, tree_request = llm_server.recorded()
    assert ("Header rows of the table: 2. The first of them (at most three; \"...\" stands for "
            "the rest):\n[['Name', 'Contact', ''], ['Name', 'Mail', 'Phone']]\n\n"
            "The first data rows (at most five):\n[['Ann Lee', 'ann@x.org', '1 2'], "
            "['Bo', 'on leave', '']]\n\n") in header_request["messages"][1]["content"]
    assert json.loads(tree_request["messages"][1]["content"]) == [
        {"Name": "Ann Lee", "Mail": "ann@x.org", "Phone": "1 2"},
        {"Name": "Bo", "Mail": "on leave", "Phone": ""}]

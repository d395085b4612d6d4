"""Shared pieces of the table-stage tests: the hooks, chunking parameters, header answers."""

import json

from vusk_chunker import _quarvel_stages

stages = _quarvel_stages.table_chunking


def chunking_params(**changes):
    params = {
        "temperature": 0.0, "top_p": 1.0, "seed": 7, "timeout": 30,
        "provider": "openai", "text_model": "unused-text-model", "table_model": "gpt-4o-mini",
        "encoding_model": "gpt-4o", "secondary_prompt": "Turn the records into a tree.",
        "fixed_prompt_1": "Sample rows:\n", "fixed_prompt_2": "Name the key column.",
    }
    params.update(changes)
    return params


def header_answer(count=0, first=False, layout="plain"):
    return json.dumps({"header_row_count": count, "first_row_is_header": first,
                       "table_layout": layout})


def table_html(header, rows):
    head = "".join(f"<th>{h}</th>" for h in header)
    body = "".join("<tr>" + "".join(f"<td>{c}</td>" for c in row) + "</tr>" for row in rows)
    return f"<table><tr>{head}</tr>{body}</table>"

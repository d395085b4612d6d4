"""A plain, step-by-step Python model of the table answer check, written out the slow
way (one pass per shared key value, one per candidate column), for the differential
tests of the extension's one-pass form. Texts are spelled out here, not taken from
the extension."""

import json

MISSING_KEY = "(no key value)"
SUBKEY_SEPARATOR = " / "
FENCE = "```"
TREE_MARKER = "Table tree:"


def heading(label, key_column):
    text = str(label)
    if text.strip() in ("", FENCE, TREE_MARKER):
        return f'{key_column}: "{text}"'
    return text


def field(column, value):
    return f"    {column}: {value}"


def total_line(column, total):
    return f"    {column} (total): {total}"


def flat(column, value):
    return f"{column}: {value}"


def decimals(text):
    t = text.strip().lower().replace("_", "")
    mantissa, _, exponent = t.partition("e")
    _, point, fraction = mantissa.partition(".")
    places = len(fraction) if point else 0
    if exponent:
        places -= int(exponent)
    return max(places, 0)


def directives(answer):
    """The three directives of a parsed answer that passed its checks."""
    key_column = answer["key_column"] if "key_column" in answer else answer["key"]
    sum_switch, sum_columns = answer["sum_values"], answer["sum_columns"]
    if isinstance(sum_columns, str):
        sum_columns = [sum_columns]
    elif isinstance(sum_columns, list):
        # each column once, in the order of its first mention
        sum_columns = list(dict.fromkeys(c for c in sum_columns if isinstance(c, str)))
    else:
        sum_columns = []
    return key_column, sum_switch, sum_columns


def tree_text(answer, records):
    key_column, sum_switch, sum_columns = directives(answer)
    lines = []
    if not records:
        return ""
    if not isinstance(key_column, str) or key_column not in records[0]:
        for record in records:
            for column, value in record.items():
                lines.append(flat(column, value))
        return "\n".join(lines)

    summing = bool(sum_switch) and bool(sum_columns)
    skipped = set(sum_columns) if sum_switch else set()

    def key_of(record):
        return record[key_column] if key_column in record else MISSING_KEY

    key_values = [key_of(r) for r in records]
    duplicate_keys = [k for k in set(key_values) if key_values.count(k) > 1]
    candidates = [c for c in records[0] if c != key_column and not (summing and c in skipped)]

    key_conflict = False
    for shared in duplicate_keys:
        shared_records = [r for r in records if key_of(r) == shared]
        for column in candidates:
            values = [r[column] for r in shared_records if column in r]
            if len({v for v in values if v}) >= 2:
                key_conflict = True
                break
        if key_conflict:
            break

    subkey_column = None
    if key_conflict:
        pair_counts = {}
        for column in candidates:
            pairs = set()
            for r in records:
                cell = r.get(column, "")
                if cell:
                    pairs.add((key_of(r), cell))
            pair_counts[column] = len(pairs)
        if pair_counts:
            subkey_column = max(pair_counts.items(), key=lambda x: x[1])[0]

    groups = {}
    for r in records:
        key = key_of(r)
        if subkey_column:
            sub = r.get(subkey_column, "")
            label = str(key) + SUBKEY_SEPARATOR + str(sub) if sub else key
        else:
            label = key
        groups.setdefault(label, []).append(r)

    for label, members in groups.items():
        lines.append(heading(label, key_column))
        for r in members:
            for column, value in r.items():
                if column == key_column:
                    continue
                if column in sum_columns and sum_switch:
                    continue
                lines.append(field(column, value))
        if not summing:
            continue
        for column in sum_columns:
            values, places, failed = [], 0, False
            for r in members:
                value = r.get(column, "")
                if not (value and value != ""):
                    continue
                text = value.replace(",", ".")
                try:
                    values.append(float(text))
                except ValueError:
                    failed = True
                    break
                places = max(places, decimals(text))
            if failed:
                for r in members:
                    if column in r:
                        lines.append(field(column, r[column]))
            elif values:
                total = 0
                for v in values:
                    total += v
                lines.append(total_line(column, round(float(total), places)))
    return "\n".join(lines)


def answer_text(key_column="Region", sum_values=True, sum_columns=("Amount",)):
    return json.dumps({"key_column": key_column, "sum_values": sum_values,
                       "sum_columns": list(sum_columns)})


def read_tree(text):
    """The table-tree parser's reading of a tree text: (level, text) per node, lines cut
    at LF, blank, fence and marker lines skipped, four leading blanks to a level."""
    nodes = []
    for line in text.split("\n"):
        stripped = line.strip()
        if stripped in ("", FENCE, TREE_MARKER):
            continue
        nodes.append(((len(line) - len(line.lstrip())) // 4, stripped))
    return nodes

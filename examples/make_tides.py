"""Writes tides.zip, the README's worked example: a two-page document with one table, laid
out as a PDF converter writes it for vusk_chunker.quarvel.process.

    python examples/make_tides.py [output.zip]    (default: tides.zip beside this file)

Standard library only. Every member gets the same fixed time stamp and attributes and is
stored uncompressed, so the archive comes out the same, byte for byte, on every run.
"""

import json
import pathlib
import sys
import zipfile

# The text, with the converter's page and table markers (note the blank after each emoji).
CONTENT = """[📄 Page 1]
# Tide Tables

## Reading the table

High and low water are given for each day. [📋 Table 1]

[📄 Page 2]
## Safety

Never cross the sands when the tide is rising.
"""

# Table number N goes to tables/table_N.html; its marker in the text is [📋 Table N].
TABLE_1 = ("<table><tr><th>Day</th><th>High</th><th>Low</th></tr>"
           "<tr><td>Monday</td><td>06:10</td><td>12:25</td></tr>"
           "<tr><td>Tuesday</td><td>06:55</td><td>13:10</td></tr></table>")

MEMBERS = {"content.txt": CONTENT, "tables/table_1.html": TABLE_1}
# The archive comment holds the metadata; "pdf" selects the prompt that knows page markers.
METADATA = {"file_type": "pdf"}

FIXED_TIME = (2026, 1, 1, 0, 0, 0)


def write_archive(path):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as archive:
        for name, text in MEMBERS.items():
            info = zipfile.ZipInfo(name, date_time=FIXED_TIME)
            info.create_system = 3  # Unix, wherever the script runs
            info.external_attr = 0o644 << 16
            archive.writestr(info, text.encode("utf-8"))
        archive.comment = json.dumps(METADATA).encode("utf-8")
    return path


if __name__ == "__main__":
    default = pathlib.Path(__file__).with_name("tides.zip")
    print(write_archive(sys.argv[1] if len(sys.argv) > 1 else default))

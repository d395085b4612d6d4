"""Whole `process` runs on a 1 MB document with 20 tables and page markers, against an
instant scripted model on 127.0.0.1.

Prints (asserts nothing):
- the time of `process` as a ratio to the floor measured in the same run: the same requests
  (as `process` made them) sent through bare `litellm.completion` to the same server, one
  `encode` of the whole text, and reading the archive;
- peak traced memory of one run as a multiple of the document's size;
- RSS after 200 runs against RSS after 10.

The scripted model runs in a process of its own. Run: python bench/process.py [--runs 200]
"""
import argparse
import gc
import os
import subprocess
import sys
import tempfile
import time
import tracemalloc
import zipfile

os.environ.setdefault("LITELLM_LOCAL_MODEL_COST_MAP", "True")
os.environ.setdefault("LITELLM_MODE", "PRODUCTION")
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests"))

import litellm  # noqa: E402

from llm_server import LLMServer  # noqa: E402
import whole_runs as W  # noqa: E402

MODEL = "bench-long-context"
# One text request must take the whole 1 MB text, so the budget model is one litellm is
# told about here, as a user registers a model of their own.
litellm.register_model({MODEL: {"max_tokens": 2_000_000, "max_input_tokens": 2_000_000,
                                "max_output_tokens": 2_000_000, "litellm_provider": "openai",
                                "mode": "chat", "input_cost_per_token": 0.0,
                                "output_cost_per_token": 0.0}})


def rss_kb():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def build_document(target=1_000_000, tables=20, pages=200):
    paragraph = ("The harbour handled more cargo this year than in any year before, and the "
                 "new cranes kept the quays busy from the early morning until late at night. ")
    parts, size, table_no, page_no, section = [], 0, 1, 1, 0
    while size < target:
        section += 1
        block = f"# Chapter {section}\n\n## Part {section}.1\n\n" + paragraph * 6 + "\n\n"
        if page_no <= pages and section % 2 == 0:
            block = W.page_marker(page_no) + "\n" + block
            page_no += 1
        if table_no <= tables and section % 7 == 0:
            block += W.table_marker(table_no) + "\n\n"
            table_no += 1
        parts.append(block)
        size += len(block.encode("utf-8"))
    while table_no <= tables:
        parts.append(W.table_marker(table_no) + "\n")
        table_no += 1
    return "".join(parts), table_no - 1


def small_table(n):
    rows = "".join(f"<tr><td>Item {n}-{i}</td><td>{i * 3}</td></tr>" for i in range(5))
    return f"<table><tr><th>Item</th><th>Count</th></tr>{rows}</table>"


def table_tree(n):
    return "\n".join(f"Item {n}-{i}\n    Count: {i * 3}" for i in range(5))


def responder(body):
    system = body["messages"][0]["content"]
    user = body["messages"][1]["content"]
    if system.startswith("You receive one table"):
        n = int(user.split("Item ", 1)[1].split("-", 1)[0])
        return table_tree(n)
    return W.careful_outline(user)


class ServerProcess:
    """The scripted model in a process of its own, so that the memory and time of this
    process are the pipeline's alone."""

    def __init__(self):
        self.proc = subprocess.Popen([sys.executable, __file__, "--serve"], stdout=subprocess.PIPE,
                                     text=True)
        # litellm may print a banner of its own first.
        line = ""
        while not line.startswith("http://"):
            line = self.proc.stdout.readline()
            if not line:
                raise RuntimeError("the model server did not start")
            line = line.strip()
        self.base_url = line

    def close(self):
        self.proc.terminate()
        self.proc.wait(10)


def serve():
    server = LLMServer()
    server.respond_with(responder)
    print(server.base_url, flush=True)
    # Requests are not kept: the server answers for as long as the benchmark runs.
    while True:
        time.sleep(1)
        with server._lock:
            server.requests.clear()


class Recorder:
    """Keeps the keyword arguments of every litellm.completion call of one run."""

    def __enter__(self):
        self.calls, self.real = [], litellm.completion

        def record(**kwargs):
            self.calls.append(kwargs)
            return self.real(**kwargs)
        litellm.completion = record
        return self

    def __exit__(self, *exc):
        litellm.completion = self.real


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=200)
    parser.add_argument("--serve", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.serve:
        return serve()

    import vusk_chunker.quarvel as q

    server = ServerProcess()
    os.environ["OPENAI_API_BASE"] = os.environ["OPENAI_BASE_URL"] = server.base_url
    os.environ["OPENAI_API_KEY"] = "sk-local-test"
    litellm.suppress_debug_info = True

    content, n_tables = build_document()
    folder = tempfile.mkdtemp(prefix="vusk_bench_")
    path = os.path.join(folder, "document.zip")
    with zipfile.ZipFile(path, "w") as archive:
        archive.writestr("content.txt", content)
        for n in range(1, n_tables + 1):
            archive.writestr(f"tables/table_{n}.html", small_table(n))
        archive.comment = b'{"file_type": "pdf"}'
    size = len(content.encode("utf-8"))
    config = {"provider": "openai", "model": {"text_model": MODEL, "table_model": MODEL,
                                              "encoding_model": "gpt-4o", "budget_model": MODEL}}

    # Warm-up: imports, tokenizer, connection pool.
    import io
    import contextlib
    quiet = io.StringIO()
    recorder = Recorder()
    with recorder, contextlib.redirect_stdout(quiet):
        result = q.process(path, config)
    requests = recorder.calls

    runs = 3
    t0 = time.perf_counter()
    for _ in range(runs):
        with contextlib.redirect_stdout(quiet):
            q.process(path, config)
        quiet.seek(0)
        quiet.truncate()
    t_process = (time.perf_counter() - t0) / runs

    encoding = q.get_tokenizer("gpt-4o")
    t0 = time.perf_counter()
    for _ in range(runs):
        for kwargs in requests:
            litellm.completion(**kwargs)
        encoding.encode(content)
        with zipfile.ZipFile(path) as archive:
            for name in archive.namelist():
                archive.read(name)
    t_floor = (time.perf_counter() - t0) / runs

    print(f"document: {size / 1e6:.2f} MB, {n_tables} tables, {len(requests)} requests, "
          f"{len(result['chunks'])} chunks, {len(result['chunk_sets'])} chunk sets")
    print(f"process: {t_process * 1000:.0f} ms; floor (requests + one encode + archive read): "
          f"{t_floor * 1000:.0f} ms; ratio {t_process / t_floor:.2f}x (target <= 3x)")

    gc.collect()
    tracemalloc.start()
    with contextlib.redirect_stdout(quiet):
        q.process(path, config)
    _, peak = tracemalloc.get_traced_memory()
    tracemalloc.stop()
    print(f"peak traced memory of one run: {peak / 1e6:.1f} MB = {peak / size:.1f}x the "
          f"document (target <= 30x)")

    rss_at = {}
    for i in range(1, args.runs + 1):
        with contextlib.redirect_stdout(quiet):
            q.process(path, config)
        quiet.seek(0)
        quiet.truncate()
        if i == 10 or i % 50 == 0 or i == args.runs:
            gc.collect()
            rss_at[i] = rss_kb()
    if 10 in rss_at:
        trend = ", ".join(f"{n}: {kb / 1024:.1f}" for n, kb in sorted(rss_at.items()))
        print(f"RSS in MB after runs {trend}; growth from 10 to {args.runs}: "
              f"{(rss_at[args.runs] - rss_at[10]) / 1024:+.1f} MB")
    server.close()


if __name__ == "__main__":
    main()

"""A local OpenAI-compatible chat-completions server for the tests.

It runs in a daemon thread on 127.0.0.1 with a free port. Each test sets a script of
replies; every request received is recorded. A reply can be held longer than the
client's time-out, and every reply carries a usage block so that litellm can price
models it knows.
"""

import json
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Reply:
    """One scripted answer: the message content (None sends a null content), a delay
    before answering, the usage block, or an HTTP error status with its body."""

    def __init__(self, content="", *, delay=0.0, prompt_tokens=10, completion_tokens=5,
                 usage=True, status=200, error=None, finish_reason="stop"):
        self.content = content
        self.delay = delay
        self.prompt_tokens = prompt_tokens
        self.completion_tokens = completion_tokens
        self.usage = usage
        self.status = status
        self.error = error
        self.finish_reason = finish_reason


# The fields of a request that the tests look at.
RECORDED_FIELDS = ("model", "messages", "temperature", "top_p", "seed")


class LLMServer:
    def __init__(self):
        self._lock = threading.Lock()
        self._script = []
        self._default = Reply("ok")
        self._responder = None
        self.requests = []
        self._stopping = threading.Event()
        server = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):  # keep pytest output clean
                pass

            def do_POST(self):
                length = int(self.headers.get("Content-Length") or 0)
                raw = self.rfile.read(length)
                try:
                    body = json.loads(raw or b"{}")
                except ValueError:
                    body = {"_raw": raw.decode("utf-8", "replace")}
                reply = server._record(self.path, body)
                if reply.delay:
                    # Held past the client's time-out; cut short when the server stops.
                    server._stopping.wait(reply.delay)
                if reply.status != 200:
                    payload = {"error": {"message": reply.error or "scripted failure",
                                         "type": "server_error", "code": reply.status}}
                else:
                    payload = server._completion(body, reply)
                data = json.dumps(payload).encode("utf-8")
                try:
                    self.send_response(reply.status)
                    self.send_header("Content-Type", "application/json")
                    self.send_header("Content-Length", str(len(data)))
                    self.end_headers()
                    self.wfile.write(data)
                except (BrokenPipeError, ConnectionResetError):
                    pass  # the client gave up waiting

        self._httpd = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self._httpd.daemon_threads = True
        self._thread = threading.Thread(target=self._httpd.serve_forever, daemon=True)
        self._thread.start()

    @property
    def base_url(self):
        host, port = self._httpd.server_address[:2]
        return f"http://{host}:{port}/v1"

    def script(self, *replies):
        """Sets the replies for the next requests, in order; strings become contents.
        When the script runs out, every further request gets the default reply."""
        with self._lock:
            self._script = [r if isinstance(r, Reply) else Reply(r) for r in replies]

    def respond_with(self, responder):
        """Answers every request that the script does not with responder(body), a
        Reply or a string; None goes back to the default reply."""
        with self._lock:
            self._responder = responder

    def reset(self):
        with self._lock:
            self._script = []
            self._responder = None
            self.requests = []

    def answers(self):
        """The answer text sent for each recorded request, in order (None for an error
        reply, or while the answer is being made)."""
        with self._lock:
            return [r.get("answer") for r in self.requests]

    def recorded(self):
        """The recorded requests, each reduced to the fields the tests check."""
        with self._lock:
            return [{k: r["body"].get(k) for k in RECORDED_FIELDS} for r in self.requests]

    def _record(self, path, body):
        entry = {"path": path, "body": body, "time": time.monotonic()}
        reply = self._reply_for(entry)
        with self._lock:
            entry["answer"] = reply.content if reply.status == 200 else None
        return reply

    def _reply_for(self, entry):
        with self._lock:
            self.requests.append(entry)
            if self._script:
                return self._script.pop(0)
            responder = self._responder
        if responder is None:
            return self._default
        try:
            reply = responder(entry["body"])
        except Exception as error:  # a broken responder answers with a 500, not a hang
            return Reply(status=500, error=f"responder failed: {error!r}")
        return reply if isinstance(reply, Reply) else Reply(reply)

    @staticmethod
    def _completion(body, reply):
        payload = {
            "id": "chatcmpl-test",
            "object": "chat.completion",
            "created": int(time.time()),
            "model": body.get("model", ""),
            "choices": [{
                "index": 0,
                "message": {"role": "assistant", "content": reply.content},
                "finish_reason": reply.finish_reason,
            }],
        }
        if reply.usage:
            payload["usage"] = {
                "prompt_tokens": reply.prompt_tokens,
                "completion_tokens": reply.completion_tokens,
                "total_tokens": reply.prompt_tokens + reply.completion_tokens,
            }
        return payload

    def close(self):
        self._stopping.set()
        self._httpd.shutdown()
        self._httpd.server_close()
        self._thread.join(5)

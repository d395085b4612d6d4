"""A small open chat model that answers the local test server's requests.

Test-only; needs the `real-model` extra (torch and transformers). The model is loaded by
name from the model hub, as a user would load it; the hub client's settings come from
the environment unchanged.
"""

import os
import threading
import time

from llm_server import Reply

MODEL_NAME = "HuggingFaceTB/SmolLM2-135M-Instruct"

# New tokens per answer: a little more than the request's own input (an outline repeats
# its text), never fewer than a short answer needs, never more than a bounded run allows.
MIN_NEW_TOKENS = 64
MAX_NEW_TOKENS = 1536
NEW_TOKENS_PER_INPUT_TOKEN = 1.5


class ModelUnavailable(Exception):
    """The hub answered 403 or 404 for the model: it cannot be had in this run."""


def new_token_cap(input_tokens, requested=None):
    cap = int(input_tokens * NEW_TOKENS_PER_INPUT_TOKEN) + MIN_NEW_TOKENS
    cap = max(MIN_NEW_TOKENS, min(MAX_NEW_TOKENS, cap))
    if requested:
        cap = min(cap, int(requested))
    return cap


def hub_refusal(error):
    """The hub's refusal (403 or 404) anywhere in the error's chain: (status, that error),
    or None."""
    seen = set()
    while error is not None and id(error) not in seen:
        seen.add(id(error))
        status = getattr(getattr(error, "response", None), "status_code", None)
        if status in (403, 404):
            return status, error
        error = error.__cause__ or error.__context__
    return None


def message_text(content):
    """An OpenAI message content: a text, or a list of parts whose text parts count."""
    if isinstance(content, list):
        return "".join(part.get("text", "") for part in content if isinstance(part, dict))
    return "" if content is None else str(content)


class ChatModel:
    def __init__(self, tokenizer, model, threads, load_seconds):
        self.tokenizer = tokenizer
        self.model = model
        self.threads = threads
        self.load_seconds = load_seconds
        self._lock = threading.Lock()  # one generation at a time
        ends = model.generation_config.eos_token_id
        ends = ends if isinstance(ends, (list, tuple)) else [ends]
        self._end_ids = {t for t in [*ends, tokenizer.eos_token_id] if t is not None}
        self.generated_tokens = 0
        self.generation_seconds = 0.0

    @classmethod
    def load(cls, name=MODEL_NAME):
        import torch
        from transformers import AutoModelForCausalLM, AutoTokenizer

        # All cores at once is many times slower on a shared machine.
        threads = min(4, os.cpu_count() or 1)
        torch.set_num_threads(threads)
        start = time.monotonic()
        try:
            tokenizer = AutoTokenizer.from_pretrained(name)
            model = AutoModelForCausalLM.from_pretrained(name)
        except Exception as error:
            refusal = hub_refusal(error)
            if refusal is None:
                raise
            status, refused = refusal
            reason = " ".join(str(refused).split())
            raise ModelUnavailable(
                f"{name} is not available from the model hub (HTTP {status}): {reason}"
            ) from error
        model.eval()
        return cls(tokenizer, model, threads, time.monotonic() - start)

    def generate(self, messages, max_tokens=None):
        """Greedy answer to chat messages: (text, prompt tokens, new tokens, finish reason)."""
        import torch

        chat = [{"role": m.get("role", "user"), "content": message_text(m.get("content"))}
                for m in messages]
        inputs = self.tokenizer.apply_chat_template(
            chat, add_generation_prompt=True, return_dict=True, return_tensors="pt")
        prompt_tokens = int(inputs["input_ids"].shape[1])
        user_tokens = sum(len(self.tokenizer(m["content"])["input_ids"])
                          for m in chat if m["role"] != "system")
        cap = new_token_cap(user_tokens, max_tokens)
        with self._lock, torch.inference_mode():
            start = time.monotonic()
            output = self.model.generate(**inputs, max_new_tokens=cap, do_sample=False,
                                         pad_token_id=self.tokenizer.eos_token_id)
            new = output[0][prompt_tokens:]
            self.generation_seconds += time.monotonic() - start
            self.generated_tokens += int(new.shape[0])
        ended = new.shape[0] > 0 and int(new[-1]) in self._end_ids
        finish = "length" if new.shape[0] >= cap and not ended else "stop"
        text = self.tokenizer.decode(new, skip_special_tokens=True)
        return text, prompt_tokens, int(new.shape[0]), finish

    def reply(self, body):
        """The server's responder: a request body in, a Reply out."""
        requested = body.get("max_completion_tokens") or body.get("max_tokens")
        text, prompt_tokens, new_tokens, finish = self.generate(body.get("messages") or [],
                                                                requested)
        return Reply(text, prompt_tokens=prompt_tokens, completion_tokens=new_tokens,
                     finish_reason=finish)

#!/usr/bin/env python3
"""Reference decoder for the synthetic model folders of the tests, in float64 numpy.

Usage: reference_decoder.py FOLDER '{"prompt": [..], "steps": N, "max_kv": null, "logit_steps": K}'
Prints {"tokens": [...], "logits": [[...], ...]}: the greedy tokens after the prompt and the
logits of the first K steps (the step after the prompt first).
"""
import json
import os
import struct
import sys

import numpy as np

KEPT_POSITIONS = 4


def read_safetensors(path):
    with open(path, "rb") as f:
        data = f.read()
    (length,) = struct.unpack("<Q", data[:8])
    header = json.loads(data[8:8 + length])
    base = 8 + length
    tensors = {}
    types = {"U32": np.uint32, "F32": np.float32, "F16": np.float16}
    for name, entry in header.items():
        if name == "__metadata__":
            continue
        begin, end = entry["data_offsets"]
        raw = data[base + begin:base + end]
        if entry["dtype"] == "BF16":
            halves = np.frombuffer(raw, dtype=np.uint16).astype(np.uint32) << 16
            array = halves.view(np.float32)
        else:
            array = np.frombuffer(raw, dtype=types[entry["dtype"]])
        tensors[name] = array.reshape(entry["shape"])
    return tensors


def dequantize(tensors, prefix, group):
    packed = tensors[prefix + ".weight"]
    rows, words = packed.shape
    shifts = np.arange(8, dtype=np.uint32) * 4
    q = ((packed[:, :, None] >> shifts) & 0xF).reshape(rows, words * 8).astype(np.float64)
    scales = tensors[prefix + ".scales"].astype(np.float64)
    biases = tensors[prefix + ".biases"].astype(np.float64)
    q = q.reshape(rows, -1, group)
    return (q * scales[:, :, None] + biases[:, :, None]).reshape(rows, -1)


def rms_norm(x, weight, eps):
    return x / np.sqrt(np.mean(x * x, axis=-1, keepdims=True) + eps) * weight


def rotate(x, position, theta):
    dim = x.shape[-1]
    half = dim // 2
    inverse = theta ** (-2.0 * np.arange(half) / dim)
    angle = position * inverse
    c, s = np.cos(angle), np.sin(angle)
    a, b = x[..., :half], x[..., half:]
    return np.concatenate([a * c - b * s, a * s + b * c], axis=-1)


class Model:
    def __init__(self, folder):
        with open(os.path.join(folder, "config.json")) as f:
            self.c = json.load(f)
        tensors = {}
        for name in sorted(os.listdir(folder)):
            if name.endswith(".safetensors"):
                tensors.update(read_safetensors(os.path.join(folder, name)))
        c = self.c
        g = c["quantization"]["group_size"]
        f64 = lambda name: tensors[name].astype(np.float64)
        self.embed = dequantize(tensors, "model.embed_tokens", g)
        self.head = self.embed if c.get("tie_word_embeddings") else dequantize(tensors, "lm_head", g)
        self.norm = f64("model.norm.weight")
        self.layers = []
        for i in range(c["num_hidden_layers"]):
            p = "model.layers.%d." % i
            self.layers.append({
                "in": f64(p + "input_layernorm.weight"), "post": f64(p + "post_attention_layernorm.weight"),
                "qn": f64(p + "self_attn.q_norm.weight"), "kn": f64(p + "self_attn.k_norm.weight"),
                **{k: dequantize(tensors, p + name, g) for k, name in [
                    ("q", "self_attn.q_proj"), ("k", "self_attn.k_proj"), ("v", "self_attn.v_proj"),
                    ("o", "self_attn.o_proj"), ("gate", "mlp.gate_proj"), ("up", "mlp.up_proj"),
                    ("down", "mlp.down_proj")]}})

    def run(self, prompt, steps, max_kv, logit_steps):
        c = self.c
        eps, theta = c["rms_norm_eps"], c["rope_theta"]
        heads, kv_heads, hd = c["num_attention_heads"], c["num_key_value_heads"], c["head_dim"]
        caches = [([], [], []) for _ in self.layers]  # positions, keys, values

        def visible(cached, query):
            if cached > query:
                return False
            if max_kv is None:
                return True
            keep = min(KEPT_POSITIONS, max_kv)
            return cached < keep or cached > query - (max_kv - keep)

        def step(token, position):
            h = self.embed[token].copy()
            for layer, (positions, keys, values) in zip(self.layers, caches):
                x = rms_norm(h, layer["in"], eps)
                q = rms_norm((layer["q"] @ x).reshape(heads, hd), layer["qn"], eps)
                k = rms_norm((layer["k"] @ x).reshape(kv_heads, hd), layer["kn"], eps)
                v = (layer["v"] @ x).reshape(kv_heads, hd)
                q, k = rotate(q, position, theta), rotate(k, position, theta)
                positions.append(position)
                keys.append(k)
                values.append(v)
                seen = [i for i, p in enumerate(positions) if visible(p, position)]
                K = np.stack([keys[i] for i in seen])
                V = np.stack([values[i] for i in seen])
                out = np.zeros((heads, hd))
                for head in range(heads):
                    kvh = head // (heads // kv_heads)
                    scores = K[:, kvh] @ q[head] / np.sqrt(hd)
                    w = np.exp(scores - scores.max())
                    out[head] = (w / w.sum()) @ V[:, kvh]
                h = h + layer["o"] @ out.reshape(-1)
                x = rms_norm(h, layer["post"], eps)
                gate = layer["gate"] @ x
                h = h + layer["down"] @ (gate / (1 + np.exp(-gate)) * (layer["up"] @ x))
            return self.head @ rms_norm(h, self.norm, eps)

        logits = None
        for position, token in enumerate(prompt):
            logits = step(token, position)
        tokens, recorded = [], []
        position = len(prompt)
        for i in range(steps):
            if i < logit_steps:
                recorded.append(logits.tolist())
            token = int(np.argmax(logits))
            tokens.append(token)
            if i + 1 < steps:
                logits = step(token, position)
                position += 1
        return {"tokens": tokens, "logits": recorded}


def main():
    folder, request = sys.argv[1], json.loads(sys.argv[2])
    result = Model(folder).run(request["prompt"], request["steps"], request.get("max_kv"),
                               request.get("logit_steps", 0))
    json.dump(result, sys.stdout)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
# hostile_queries.py QUARRYD [ENTRIES]
#
# Loads a made-up tree (default 1,000,000 entries) into QUARRYD over its
# standard input and times queries built to be expensive: many "ext:"
# values, many negated tokens, with and without a positive word. Before
# each timed query another one replaces the name cache, so every figure is
# a fresh scoring of all names. Prints the wall time and the reply's
# took_us per query. Exit 0.
import json
import random
import subprocess
import sys
import time

binary = sys.argv[1]
entries = int(sys.argv[2]) if len(sys.argv) > 2 else 1_000_000
random.seed(1)
words = ["report", "notes", "main", "lib", "src", "build", "tmp", "readme", "config", "data",
         "image", "photo", "video", "draft", "final", "backup"]
exts = ["pdf", "md", "txt", "rs", "py", "jpg", "png", "mp4", "zip", "json", "c", "h"]
nodes = [{"id": 0, "name": "root", "kind": 1, "size": 0, "mtime": 0}]
folders = [0]
for i in range(1, entries):
    parent = folders[random.randrange(len(folders))]
    if random.random() < 0.1 and len(folders) < 100_000:
        nodes.append({"id": i, "parent": parent, "name": f"{random.choice(words)}{i}", "kind": 1,
                      "size": 0, "mtime": 1700000000})
        folders.append(i)
    else:
        nodes.append({"id": i, "parent": parent, "name": f"{random.choice(words)}-{i}.{random.choice(exts)}",
                      "kind": 0, "size": i, "mtime": 1700000000})

child = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE)


def ask(request):
    start = time.monotonic()
    child.stdin.write((json.dumps(request, separators=(",", ":")) + "\n").encode())
    child.stdin.flush()
    reply = child.stdout.readline().decode()
    return time.monotonic() - start, json.loads(reply)


seconds, _ = ask({"op": "load", "root": "/root", "nodes": nodes})
print(f"load of {entries} entries: {seconds:.2f} s")
queries = [
    ("plain word", "report"),
    ("100,000 ext values", "ext:" + ",".join(f"e{i}" for i in range(100_000))),
    ("10,500 ext values and a word", "report ext:" + ",".join(f"e{i}" for i in range(10_500))),
    ("10,500 ext values", "ext:" + ",".join(f"e{i}" for i in range(10_500))),
    ("5,000 negations and a word", "report " + " ".join(f"!x{i}y" for i in range(5_000))),
    ("5,000 negations", " ".join(f"!x{i}y" for i in range(5_000))),
]
for name, text in queries:
    ask({"op": "search", "q": "zzzz", "scope": 0})
    seconds, reply = ask({"op": "search", "q": text, "scope": 0})
    outcome = reply.get("error") or f"took_us {reply['took_us']}, {len(reply['hits'])} hits"
    print(f"{name} ({len(text)} bytes): {seconds * 1000:.0f} ms wall, {outcome}")
child.stdin.close()
child.wait()

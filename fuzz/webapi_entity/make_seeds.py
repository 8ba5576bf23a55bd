#!/usr/bin/env python3
"""Writes the seeds of fuzz_webapi_entity from the testbed's web-API fixtures.

Every fixture the fixture table pairs with an entity class becomes one seed:
the class's byte (its place in the reply catalogue, as the target prints it
with FUZZ_ENTITY_CLASSES=1) followed by the fixture wrapped in the envelope
the web-API stand-in sends by default ({"encrypt":"0","data":payload}).

    fuzz/webapi_entity/make_seeds.py build-fuzz/bin/fuzz_webapi_entity
"""
import json
import os
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.normpath(os.path.join(here, "..", ".."))
fixtures = os.path.join(root, "testbed", "vmtestbed", "fixtures", "webapi")

listing = subprocess.run([sys.argv[1]], env=dict(os.environ, FUZZ_ENTITY_CLASSES="1"),
                         capture_output=True, text=True, check=True).stdout
index = {}
for line in listing.splitlines():
    number, name = line.split(" ", 1)
    index.setdefault(name, int(number))
if len(index) > 256:
    sys.exit("more classes than one byte picks")

table = json.load(open(os.path.join(fixtures, "entities.json"), encoding="utf-8"))
out = os.path.join(here, "corpus")
os.makedirs(out, exist_ok=True)
for key in table["keys"]:
    golden = json.load(open(os.path.join(fixtures, key["golden"]), encoding="utf-8"))
    name = golden["entityClass"]
    if name not in index:
        print("not in the catalogue:", name, file=sys.stderr)
        continue
    payload = json.load(open(os.path.join(fixtures, key["fixture"]), encoding="utf-8"))
    body = json.dumps({"encrypt": "0", "data": payload}, ensure_ascii=False, separators=(",", ":"))
    seed = "%s.%d" % (name, key["key"])
    with open(os.path.join(out, seed), "wb") as f:
        f.write(bytes([index[name]]) + body.encode("utf-8"))

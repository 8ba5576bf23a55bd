"""The search service stand-in: answers search requests from a catalogue's index.

The demo catalogue writes search_index.json into its web-API folder
({"media": [entry...], "videos": [entry...]}, each entry {"name", "people",
"pinyin", "item"}; see testbed/demo/search_index.py). A keyword ("q") finds
the entries whose name or one of whose people holds it, or whose pinyin
("xing he ye hang") or pinyin initials ("xhyh") hold it from the start of a
syllable on; case and spaces do not count. Long videos answer
{"total", "medias"} and short videos {"total", "videos"}, PAGE_SIZE items a
page ("pg", from 1); suggestions answer the names found, long videos first,
at most MAX_SUGGESTIONS. A keyword that finds nothing answers empty lists.
"""

import json
import os

INDEX_FILE = "search_index.json"
PATHS = {"/v5/search/media": "media", "/v5/search/video": "videos", "/v5/search/suggestions": "suggestions"}
PAGE_SIZE = 20
MAX_SUGGESTIONS = 10
MAX_KEYWORD = 100


def load(fixtures_dir):
    """The index in the fixtures folder, or None when it has none (or a malformed one)."""
    try:
        with open(os.path.join(fixtures_dir, INDEX_FILE), encoding="utf-8") as f:
            index = json.load(f)
    except (OSError, ValueError):
        return None
    if not isinstance(index, dict):
        return None
    return {kind: [e for e in index.get(kind, []) if isinstance(e, dict) and isinstance(e.get("name"), str)]
            for kind in ("media", "videos")}


def _plain(text):
    return "".join(str(text).lower().split())


def _syllable_starts(syllables):
    """Every tail of the syllables, joined: a keyword matches one from its start."""
    return ["".join(syllables[i:]) for i in range(len(syllables))]


def matches(entry, keyword):
    """True when `keyword` (already plain) finds the entry."""
    if not keyword:
        return False
    if keyword in _plain(entry["name"]) or any(keyword in _plain(p) for p in entry.get("people", [])):
        return True
    syllables = str(entry.get("pinyin", "")).lower().split()
    if not syllables:
        return False
    tails = _syllable_starts(syllables) + _syllable_starts([s[0] for s in syllables])
    return any(tail.startswith(keyword) for tail in tails)


def _page(query):
    try:
        page = int(dict(query).get("pg", "1"))
    except ValueError:
        page = 1
    return max(1, min(page, 10000))


def answer(index, path, query):
    """The payload for a search request, or None when `path` is not one the index answers."""
    kind = PATHS.get(path)
    if kind is None or index is None:
        return None
    keyword = _plain(dict(query).get("q", ""))[:MAX_KEYWORD]
    media = [e for e in index["media"] if matches(e, keyword)]
    videos = [e for e in index["videos"] if matches(e, keyword)]
    if kind == "suggestions":
        names = []
        for e in media + videos:
            if e["name"] not in names:
                names.append(e["name"])
        return {"retcode": "200", "retmsg": "ok", "keys": names[:MAX_SUGGESTIONS]}
    found = media if kind == "media" else videos
    start = (_page(query) - 1) * PAGE_SIZE
    items = [e["item"] for e in found[start:start + PAGE_SIZE]]
    if kind == "media":
        return {"retcode": "200", "retmsg": "ok", "total": len(found), "medias": items}
    return {"retcode": "200", "retmsg": "ok", "total": str(len(found)), "videos": items}

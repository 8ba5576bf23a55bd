"""The demo catalogue's search index: what the search stand-in searches.

Every long video and short video the catalogue lists is one entry: its
title, the people in its credits, its title's pinyin (given, or read from
the title by pinyin.py) and the item a search answer lists. The web-API stand-in answers
search requests from it (vmtestbed/services/webapi_search.py), so a keyword
finds the items whose title, people or pinyin hold it, as the service's
search does. It is written beside the answers as webapi/search_index.json
(outside every host's folder, so it is never an answer itself).
"""

import pinyin

INDEX_PATH = "search_index.json"


def entry(fields, item):
    """One index entry of catalogue item `fields` (name, and director, actor, pinyin when it has
    them; without a pinyin the title's own), listed in answers as `item`."""
    people = []
    for key in ("director", "actor"):
        people += [p for p in fields.get(key, "").split() if p not in ("配音", "主持")]
    return {"name": fields["name"], "people": people, "pinyin": fields.get("pinyin") or pinyin.of(fields["name"]), "item": item}


def add(c, media, videos):
    """Writes the index of catalogue `c`: `media` and `videos` are (fields, item) pairs of the
    catalogue's own items; the channel pages' items are already in c.searchable."""
    index = {"media": [entry(f, i) for f, i in media] + c.searchable["media"],
             "videos": [entry(f, i) for f, i in videos] + c.searchable["videos"]}
    c.put_bare(INDEX_PATH, index)

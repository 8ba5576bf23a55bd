"""The channel pages of the demo catalogue: every template page of the
long-video, still and short-video channels with enough items to page and a
filter of every kind.

`add(c)` puts the answers into the catalogue `c` (catalogue.Catalogue). A
channel page asks by the channel's identifier ("channel" = id) and pages by
"pg", so its answers are files for two parameters (see the web-API
stand-in): <path>/channel=<id>/pg=<n>.json. The TV channel ("1") holds
PAGED_TOTAL items at PAGE_SIZE a page in its recommended and all-items
lists; a region or category choice in its filter panel answers a shorter
list; its chart differs by period; its albums open an album list of two
pages.

Every tile opens an item that plays: each item has its profile, episode list,
related items and play answers, and films of its own (a short film per
clarity). The films of one channel are copies of one encoded film made
distinct by a trailing free box (see `film_copies`), so they cost no ffmpeg
run each and still have a hash of their own.
"""

import channel_titles
import related
import search_index

PAGE_SIZE = 13
PAGED_TOTAL = 40
PAGED_CHANNEL = "1"
# Long-video channels: id, code, name prefix, colour of their pictures.
LONG_CHANNELS = [("1", "tv", "剧集", "0x2a4d69"), ("2", "movie", "电影", "0x3b5e3b"), ("3", "cartoon", "动画", "0x8a6d1f"),
                 ("5", "variety", "综艺", "0x7b2d5e")]
AREAS = [("0", "全部"), ("1", "内地"), ("2", "香港"), ("3", "美国")]
CATEGORIES = [("0", "全部"), ("1", "剧情"), ("2", "喜剧"), ("3", "悬疑")]
YEARS = [("0", "全部"), ("2026", "2026"), ("2025", "2025")]
ALBUM_ID = "a1"
ALBUM_TOTAL = 7
SHORT_CHANNEL = "4"
# The films behind the channel pages' tiles: short, small, one per clarity.
FILM_SECONDS = 10
LONG_CLARITIES = [("tv", "标清", 320, 180, 100), ("hd", "高清", 480, 270, 160)]
SHORT_CLARITY = ("tv", "流畅", 320, 180, 100)
CHANNEL_NAMES = {"1": "电视剧", "2": "电影", "3": "动漫", "4": "短视频", "5": "综艺"}


def _films(c, key, clarities, base, title, colour):
    """Plans the films of item `key` in every clarity: copies of the channel's film `base`
    (encoded once, titled `title`). Returns the play answer's entries."""
    entries = []
    for code, name, width, height, kbps in clarities:
        base_file = "%s_%s.mp4" % (base, code)
        if not any(p[0] == base and p[1] == code for p in c.film_plan):
            c.film_plan.append((base, code, base_file, "%s %s" % (title, name), width, height, kbps, colour,
                                FILM_SECONDS))
        c.film_copies.append((key, code, "%s_%s.mp4" % (key, code), base))
        entries.append(c.play_entry(key, code, name))
    return entries


def _playable_media(c, cid, item, items):
    """The answers behind a long-video tile: profile, one episode, related items, play."""
    key = item["id"]
    c.put("media/v5/media/profile/id=%s.json" % key, dict(
        {k: item[k] for k in ("id", "name", "still", "poster", "update", "release", "score", "category", "area",
                              "aword", "vv")},
        cid=cid, channel=CHANNEL_NAMES[cid], director=item["director"], actor=item["actor"],
        description=item["description"], isend="1",
        share="http://{{WEBAPI}}/demo/pages/share.html"))
    episode = key + "e1"
    c.put("media/v5/media/episode/id=%s.json" % key, {
        "media": key, "name": item["name"], "template": "grid", "total": 1, "cid": cid,
        "share": "http://{{WEBAPI}}/demo/pages/share.html",
        "definition": [{"code": code, "name": name} for code, name, *_ in LONG_CLARITIES],
        "episodes": [{"id": episode, "num": "1", "name": item["name"]}], "prevues": []})
    others = related.leading_on(items, key, 4)
    c.put("media/v5/media/relate/id=%s.json" % key, {"media": key, "total": len(others), "medias": others})
    c.put("video/v5/video/advance/id=%s.json" % key, {"media": key, "videos": []})
    entries = _films(c, episode, LONG_CLARITIES, "ch%s_film" % cid, "%s频道 演示片" % CHANNEL_NAMES[cid],
                     item["colour"])
    answer = {"episodeId": episode, "mediaType": "media", "mp4": entries}
    c.put("media/v5/media/play/id=%s.json" % episode, answer)
    c.put("media/v5/media/download/id=%s.json" % episode, answer)


def _playable_video(c, video, videos):
    """The answers behind a short-video tile: profile, related videos, play."""
    key = video["id"]
    c.put("video/v5/video/profile/id=%s.json" % key, {
        "id": key, "name": video["name"], "still": video["still"], "poster": video["poster"],
        "aword": video["aword"], "vv": video["vv"], "duration": "00:10", "release": video["release"],
        "channel": CHANNEL_NAMES[SHORT_CHANNEL], "cid": SHORT_CHANNEL, "category": "生活", "tag": "生活 随拍",
        "brief": video["brief"], "share": "http://{{WEBAPI}}/demo/pages/share.html"})
    entries = _films(c, key, [SHORT_CLARITY], "ch%s_film" % SHORT_CHANNEL, "短视频频道 演示片", "0x9c5b2e")
    c.put("video/v5/video/play/id=%s.json" % key, {"episodeId": key, "mediaType": "video", "mp4": entries})
    others = [dict(x) for x in related.leading_on(videos, key, 6)]
    c.put("video/v5/video/relate/id=%s.json" % key, {"total": len(others), "videos": others})


def _item(c, cid, n):
    key = "ch%s_%02d" % (cid, n)
    name = channel_titles.TITLES[cid][n - 1]
    colour = channel_titles.colour(key)
    area = AREAS[1 + n % 3][1]
    category = CATEGORIES[1 + n % 3][1]
    director, actor = channel_titles.credits(cid, n)
    description = channel_titles.synopsis(cid, n)
    # The tile's one-line pitch: who the story is about, or the synopsis's first clause.
    aword = description.replace("。", "，").split("，")[0].split("在")[0][:12]
    return {"id": key, "name": name, "template": "mplay", "url": None,
            # Tiles write their texts over the picture's lower edge: the picture holds only the title.
            "still": c.still(key, colour, name), "poster": c.poster(key, colour, name),
            "release": "2026-01-%02d" % (1 + n % 28), "score": "%d.%d" % (6 + n % 4, n % 10),
            "category": category, "area": area, "aword": aword, "vv": str(1000 * n * n + 7),
            "update": "更新至%d集" % (1 + n % 20) if cid in ("1", "5") else "高清正片" if cid == "2" else "全%d集" % (6 + n % 7),
            "duration": "02:00", "director": director, "actor": actor, "description": description,
            "colour": colour}


def _filters(code):
    def group(code_, name, options, selected="0"):
        return {"code": code_, "name": name, "selected": selected,
                "options": [{"id": i, "name": n} for i, n in options]}
    return {"channel": code,
            "orders": group("order", "排序", [("hot", "最热"), ("new", "最新"), ("score", "好评")], "hot"),
            "filters": [group("area", "地区", AREAS), group("cat", "类型", CATEGORIES), group("year", "年份", YEARS)]}


def _pages(c, path, cid, items, total=None):
    total = len(items) if total is None else total
    pages = [items[i:i + PAGE_SIZE] for i in range(0, len(items), PAGE_SIZE)] or [[]]
    for n, page in enumerate(pages, 1):
        c.put("%s/channel=%s/pg=%d.json" % (path, cid, n), {"total": str(total), "medias": page})
    # Any page past the last is empty, as the service answers it (not page 1 again).
    c.put("%s/channel=%s/pg.json" % (path, cid), {"total": str(total), "medias": []})
    c.put("%s/channel=%s.json" % (path, cid), {"total": str(total), "medias": pages[0]})


def _long_channel(c, cid, code, prefix, colour):
    count = PAGED_TOTAL if cid == PAGED_CHANNEL else 8
    full = [_item(c, cid, n) for n in range(1, count + 1)]
    # Lists carry the tile's fields; the profile answer carries the synopsis too.
    items = [{k: v for k, v in x.items() if k not in ("description", "colour")} for x in full]
    for item, listed in zip(full, items):
        _playable_media(c, cid, item, items)
        c.searchable["media"].append(search_index.entry(item, listed))
    _pages(c, "media/v5/media/recommend", cid, items)
    _pages(c, "media/v5/media/retrieval", cid, items)
    # A region or a category narrows the list (first page only: it is short).
    for ident, name in AREAS[1:]:
        chosen = [x for x in items if x["area"] == name]
        c.put("media/v5/media/retrieval/area=%s/channel=%s.json" % (ident, cid),
              {"total": str(len(chosen)), "medias": chosen})
    for ident, name in CATEGORIES[1:]:
        chosen = [x for x in items if x["category"] == name]
        c.put("media/v5/media/retrieval/cat=%s/channel=%s.json" % (ident, cid),
              {"total": str(len(chosen)), "medias": chosen})
    c.put("media/v5/media/filters/channel=%s.json" % code, _filters(code))
    # The chart: a different order for each period.
    for rank, order in (("daily", items[:12]), ("weekly", list(reversed(items))[:12]), ("total", items[::2][:12])):
        c.put("media/v5/media/top/channel=%s/rank=%s.json" % (cid, rank), {"medias": order})
    # Albums: a block of album tiles and a block of media tiles.
    album_tile = {"template": "mtopic", "id": ALBUM_ID + cid, "name": "%s专辑" % prefix,
                  "poster": c.poster("alb" + cid, "0x44546a", "%s专辑" % prefix),
                  "still": c.still("alb" + cid, "0x44546a", "%s专辑" % prefix), "update": "%d部" % ALBUM_TOTAL}
    c.put("media/v5/media/album/channel=%s.json" % cid, {"blocks": [
        {"id": "s1", "code": "special", "name": "精选专辑", "template": "mspec", "contents": [album_tile]},
        {"id": "s2", "code": "special", "name": "本周热门", "template": "mspec",
         "contents": items[:6] if cid != "3" else items[:4]}]})
    # The album's list: ALBUM_TOTAL media over two pages of 5.
    chosen = items[:ALBUM_TOTAL]
    for pg, part in ((1, chosen[:5]), (2, chosen[5:])):
        c.put("media/v5/media/topic/id=%s/pg=%d.json" % (ALBUM_ID + cid, pg), {
            "id": ALBUM_ID + cid, "name": "%s专辑" % prefix, "brief": "%s频道编辑精选的%d部作品。" % (prefix, ALBUM_TOTAL),
            "total": str(ALBUM_TOTAL), "medias": part})


def _short_channel(c):
    videos = []
    for n in range(1, 21):
        key = "sv%02d" % n
        name = channel_titles.SHORT_TITLES[n - 1]
        colour = channel_titles.colour(key)
        brief = channel_titles.short_brief(n)
        aword = brief.split("，")[0].rstrip("。")
        videos.append({"id": key, "name": name, "template": "vplay", "url": None,
                       "still": c.still(key, colour, name), "poster": c.poster(key, colour, name),
                       "release": "2026-02-%02d" % n, "aword": aword, "vv": str(12000 * n),
                       "duration": "02:00", "brief": brief})
    for video in videos:
        _playable_video(c, video, videos)
    for video in videos:
        del video["brief"]
        c.searchable["videos"].append(search_index.entry(video, video))
    topic = {"template": "vtopic", "id": "svt1", "name": "短片专题", "still": c.still("svt1", "0x5a3d7a", "短片专题"),
             "poster": c.poster("svt1", "0x5a3d7a", "短片专题"), "url": None}
    blocks = [{"id": "b1", "name": "今日推荐", "template": "still", "contents": videos[:5]},
              {"id": "b2", "name": "海报推荐", "template": "poster", "contents": videos[5:11] + [topic]},
              {"id": "b3", "name": "新鲜短片", "template": "still", "contents": videos[11:19]}]
    c.put("video/v5/video/recommend/channel=%s.json" % SHORT_CHANNEL, {"total": str(len(blocks)), "blocks": blocks})
    c.put("video/v5/video/album/channel=%s.json" % SHORT_CHANNEL, {"total": "2", "blocks": blocks[1:]})
    c.put("video/v5/video/top/channel=%s.json" % SHORT_CHANNEL, {"total": str(len(videos[:12])), "videos": videos[:12]})
    c.put("video/v5/video/topics/channel=%s.json" % SHORT_CHANNEL, {"total": "1", "topics": [topic]})
    for pg in (1, 2):
        c.put("video/v5/video/retrieval/channel=%s/pg=%d.json" % (SHORT_CHANNEL, pg),
              {"total": str(len(videos)), "videos": videos[(pg - 1) * 10:pg * 10]})
    c.put("video/v5/video/filters/channel=ugc.json", _filters("ugc"))


def add(c):
    """Puts the channel pages' answers into the catalogue `c`."""
    for cid, code, prefix, colour in LONG_CHANNELS:
        _long_channel(c, cid, code, prefix, colour)
    _short_channel(c)

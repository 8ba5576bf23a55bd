"""What the media detail page shows of the demo catalogue, beyond the items catalogue.py lists.

`add(c, film_name, play_entry, media_item, video_item)` adds, through the catalogue object `c`:

  - a long media of twelve episodes and two trailers (five episodes a row in the page's grid:
    three rows), every episode in two clarities, the trailers as short videos, with related
    media, stills in its profile and 45 comments answered in pages of 20 (id=.../pg=N);
  - the episode lists of the catalogue's other media laid out as the page expects ("grid", or
    "list" for the variety show, whose episodes are dated issues);
  - comments over several pages for a short video and the video topic, and the topic's answer
    by its id;
  - the answers to a like of a long media and of a short video.

Films of this module are short (FILM_SECONDS): the page plays them, it does not watch them.
"""

import search_index

FILM_SECONDS = 30
HOME_BLOCK = "十二夜特辑"
PAGE_SIZE = 20

LONG = {"id": "5001", "channel": "tv", "name": "灯塔十二夜", "colour": "0x35506b", "update": "全12集",
        "aword": "十二个夜晚，十二个故事", "director": "顾远", "actor": "沈青 林夕", "category": "剧情 / 悬疑",
        "area": "内地", "release": "2026-02-01", "score": "8.8", "isend": "1",
        "description": "海岛上的守灯人在十二个夜晚里，接待了十二位迷路的旅人。"}
EPISODES = [("5001%02d" % n, "第%d夜" % n) for n in range(1, 13)]
TRAILERS = [("p5001a", "预告片", "0x6b4b35"), ("p5001b", "幕后花絮", "0x4b6b35")]
CLARITIES = [("tv", "标清", 320, 180, 150), ("hd", "高清", 480, 270, 260)]
TRAILER_CLARITY = ("tv", "流畅", 320, 180, 150)
USERS = ["灯塔迷", "路过的猫", "夜航人", "海边的风", "守夜人", "追剧小能手", "岛上来信"]


# Comments are put together from these two lists by their number (63 different ones before the
# first repeats); every fifth names the item.
LIKES = ["画面很干净", "配乐太好听了", "节奏刚刚好", "演员都很自然", "故事越来越好看", "海边的镜头太美了",
         "看完心情很好", "台词很有味道", "细节做得很用心"]
THEN = ["，等更新！", "，推荐给家人了。", "，已经二刷。", "，结尾没想到。", "，周末一口气看完。", "，期待下一部。",
        "，给满分。"]


def comment_text(n, about):
    """The text of comment n (from 0) on item `about`."""
    return ("《%s》" % about if n % 5 == 0 else "") + LIKES[n % len(LIKES)] + THEN[n % len(THEN)]


def _comments(count, about):
    return [{"uname": USERS[n % len(USERS)], "uicon": "", "time": "2026-03-%02d 20:%02d" % (1 + n % 28, n % 60),
             "content": comment_text(n, about)} for n in range(count)]


def _paged_comments(c, path, item_id, comments):
    total = len(comments)
    for page in range(1, (total + PAGE_SIZE - 1) // PAGE_SIZE + 1):
        c.put("%s/id=%s/pg=%d.json" % (path, item_id, page),
              {"total": str(total), "comments": comments[(page - 1) * PAGE_SIZE:page * PAGE_SIZE]})


def add(c, catalogue_media, videos, video_topic, film_name, play_entry, media_item, video_item):
    """Adds the page's items to catalogue `c` (see the module's text)."""
    m = LONG
    mid = m["id"]
    item = media_item(c, dict(m, colour=m["colour"]))
    c.searchable["media"].append(search_index.entry(m, item))
    stills = [c.still("%s_%d" % (mid, n), m["colour"], m["name"], "剧照%d" % n) for n in range(1, 5)]
    c.put("media/v5/media/profile/id=%s.json" % mid, dict(
        {k: item[k] for k in ("id", "name", "still", "poster", "update", "release", "score", "director", "actor",
                              "category", "area", "aword", "vv")},
        cid="1", channel="电视剧", description=m["description"], isend=m["isend"],
        share="http://{{WEBAPI}}/demo/pages/share.html", stills=stills))
    prevues = []
    for n, (pid, name, colour) in enumerate(TRAILERS, 1):
        code, cname, width, height, kbps = TRAILER_CLARITY
        c.film_plan.append((pid, code, film_name(pid, code), "%s %s" % (m["name"], name), width, height, kbps,
                            colour, FILM_SECONDS))
        c.put("video/v5/video/play/id=%s.json" % pid,
              {"episodeId": pid, "mediaType": "video", "mp4": [play_entry(c, pid, code, cname)]})
        prevues.append({"id": pid, "num": "预%d" % n, "name": name, "aword": name,
                        "still": c.still(pid, colour, name), "poster": c.poster(pid, colour, name),
                        "duration": "00:30", "release": m["release"], "vv": "1000"})
    c.put("media/v5/media/episode/id=%s.json" % mid, {
        "media": mid, "name": m["name"], "template": "grid", "total": len(EPISODES), "cid": "1",
        "share": "http://{{WEBAPI}}/demo/pages/share.html",
        "definition": [{"code": code, "name": name} for code, name, *_ in CLARITIES],
        "episodes": [{"id": eid, "num": str(n), "name": title} for n, (eid, title) in enumerate(EPISODES, 1)],
        "prevues": prevues})
    for n, (eid, title) in enumerate(EPISODES, 1):
        entries = []
        for code, name, width, height, kbps in CLARITIES:
            c.film_plan.append((eid, code, film_name(eid, code), "%s %s %s" % (m["name"], title, name), width, height,
                                kbps, m["colour"], FILM_SECONDS))
            entries.append(play_entry(c, eid, code, name))
        answer = {"episodeId": eid, "mediaType": m["channel"], "mp4": entries}
        c.put("media/v5/media/play/id=%s.json" % eid, answer)
        c.put("media/v5/media/download/id=%s.json" % eid, answer)
    others = [media_item(c, o) for o in catalogue_media[:6]]
    c.put("media/v5/media/relate/id=%s.json" % mid, {"media": mid, "total": len(others), "medias": others})
    c.put("video/v5/video/advance/id=%s.json" % mid, {"media": mid, "videos": []})
    _paged_comments(c, "user/v5/user/mediacomment", mid, _comments(45, m["name"]))
    # The player's like button: every like is taken.
    c.put("user/v5/user/likemedia.json", {"retmsg": "点赞成功"})
    c.put("user/v5/user/likevideo.json", {"retmsg": "点赞成功"})

    # The other media's episode lists in the page's layouts; every media relates to the long one,
    # second: the first related title stays the one that follows it (the title played at its end).
    for o in catalogue_media:
        key = "media/v5/media/episode/id=%s.json" % o["id"]
        if key in c.payloads:
            c.payloads[key]["template"] = "list" if o["channel"] == "variety" else "grid"
        relate = c.payloads.get("media/v5/media/relate/id=%s.json" % o["id"])
        if relate is not None:
            relate["medias"] = relate["medias"][:1] + [item] + relate["medias"][1:3]
            relate["total"] = len(relate["medias"])

    # Short videos and the topic: comments over two pages, the topic by its id.
    for v in videos:
        _paged_comments(c, "user/v5/user/videocomment", v["id"], _comments(25, v["name"]))
    topic = c.payloads.get("video/v5/video/topic.json")
    if topic is not None:
        c.payloads["video/v5/video/topic/id=%s.json" % video_topic["id"]] = dict(topic)

    # A home block of its own, last (a whole row of six posters): the long media first.
    home = c.payloads.get("config/v7/config/homepage.json")
    if home is not None and home["blocks"]:
        first = home["blocks"][0]
        home["blocks"].append({"id": "16", "code": first["code"], "name": HOME_BLOCK, "template": "poster",
                               "channel": first["channel"],
                               "contents": [dict(item, template="mplay")] + [dict(x) for x in first["contents"][:5]]})
    return item

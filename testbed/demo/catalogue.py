"""The demo catalogue: what it holds, and the web-API answers that describe it.

`build(films)` turns the catalogue below into web-API payloads (path under the
fixtures folder -> JSON object), the pictures to draw and the films to encode.
Answers that depend on one query parameter are files named
<role>/<path>/<parameter>=<value>.json beside the default <role>/<path>.json
(see the web-API stand-in). Addresses name the stand-ins through placeholders
the stand-in fills in when it answers: {{WEBAPI}} (its own host and port, which
serves the pictures, pages and music under /demo/) and {{MEDIA}} (the media
server); programme times use {{DAY:n}} and {{AT:n:HHMM}} (see webapi.py).
"""

from vmtestbed.services import ad_server

import ads_partner
import ads_screens
import search_live_music
import media_page
import pictograms
import related
import channels as channel_pages
import search_index

# Long-video channels and their media. Each media: id, name, colours, episodes
# (episode id, title), and the texts of its detail page.
MEDIA = [
    {"id": "1001", "channel": "tv", "name": "守灯人", "pinyin": "shou deng ren", "colour": "0x2a4d69", "update": "更新至3集",
     "aword": "一盏灯，一座城", "director": "林远", "actor": "沈青 周既白", "category": "剧情 / 悬疑", "area": "内地",
     "release": "2026-03-01", "score": "8.6", "isend": "0",
     "description": "海边小城的守灯人，在一场风暴后发现了灯塔里藏着的秘密。",
     "episodes": [("100101", "风暴之夜"), ("100102", "旧航海日志"), ("100103", "灯塔的钥匙")]},
    {"id": "1002", "channel": "tv", "name": "长河落日", "pinyin": "chang he luo ri", "colour": "0x6b3e26", "update": "全2集",
     "aword": "大河奔流，家国千秋", "director": "陈凯", "actor": "许朗 安宁", "category": "历史", "area": "内地",
     "release": "2025-10-12", "score": "7.9", "isend": "1",
     "description": "黄河岸边一个家族三代人的故事。",
     "episodes": [("100201", "渡口"), ("100202", "归乡")]},
    {"id": "2001", "channel": "movie", "name": "远山的回声", "pinyin": "yuan shan de hui sheng", "colour": "0x3b5e3b", "update": "高清正片",
     "aword": "走进大山的一封信", "director": "苏禾", "actor": "江岩 白露", "category": "剧情", "area": "内地",
     "release": "2025-06-20", "score": "8.2", "isend": "1",
     "description": "一位乡村邮递员的最后一次投递。",
     "episodes": [("200101", "正片")]},
    {"id": "2002", "channel": "movie", "name": "星河夜航", "pinyin": "xing he ye hang", "colour": "0x1d2951", "update": "高清正片",
     "aword": "向着星星出发", "director": "韩默", "actor": "叶舟 程雪", "category": "科幻", "area": "内地",
     "release": "2026-01-30", "score": "7.5", "isend": "1",
     "description": "一艘货运飞船在星河深处收到了求救信号。",
     "episodes": [("200201", "正片")]},
    {"id": "3001", "channel": "cartoon", "name": "小熊的四季", "pinyin": "xiao xiong de si ji", "colour": "0x8a6d1f", "update": "全2集",
     "aword": "春夏秋冬都是好朋友", "director": "乔木", "actor": "配音 小米", "category": "亲子", "area": "内地",
     "release": "2025-04-01", "score": "9.1", "isend": "1",
     "description": "森林里的小熊和朋友们一起度过一年四季。",
     "episodes": [("300101", "春天的种子"), ("300102", "夏天的河")]},
    {"id": "4001", "channel": "variety", "name": "周末歌会", "pinyin": "zhou mo ge hui", "colour": "0x7b2d5e", "update": "更新至第2期",
     "aword": "唱给你听", "director": "杜衡", "actor": "主持 方圆", "category": "音乐", "area": "内地",
     "release": "2026-02-14", "score": "8.0", "isend": "0",
     "description": "每个周末，一群普通人站上舞台唱出自己的故事。",
     "episodes": [("400101", "第1期 初登场"), ("400102", "第2期 合唱团")]},
]

# Clarities of every long-video episode: (code, name, width, height, kbps).
CLARITIES = [("tv", "标清", 320, 180, 150), ("hd", "高清", 480, 270, 260)]

# Short videos (one clarity each).
VIDEOS = [
    {"id": "v301", "name": "猫咪的一天", "pinyin": "mao mi de yi tian", "colour": "0x9c5b2e", "aword": "喵", "category": "萌宠", "tag": "猫 日常",
     "brief": "一只橘猫平凡又忙碌的一天。", "release": "2026-03-02", "vv": "8812"},
    {"id": "v302", "name": "柴犬跳水", "pinyin": "chai quan tiao shui", "colour": "0x2e7c9c", "aword": "扑通", "category": "萌宠", "tag": "狗 夏天",
     "brief": "一只柴犬第一次学会跳水。", "release": "2026-03-03", "vv": "12030"},
    {"id": "v303", "name": "三分钟学做红烧肉", "pinyin": "san fen zhong xue zuo hong shao rou", "colour": "0x8c2f1b", "aword": "下饭神器", "category": "美食", "tag": "美食 教程",
     "brief": "家常红烧肉的简单做法。", "release": "2026-03-04", "vv": "5301"},
]
VIDEO_CLARITY = ("tv", "流畅", 320, 180, 150)

LIVE = {"id": "live1", "name": "演示直播", "colour": "0x14505c", "still_title": "演示直播",
        "programmes": [("0000", "0600", "夜间剧场"), ("0600", "0900", "早间新闻"), ("0900", "1200", "纪录片时间"),
                       ("1200", "1400", "午间新闻"), ("1400", "1800", "电视剧场"), ("1800", "1900", "少儿动画"),
                       ("1900", "2000", "晚间新闻"), ("2000", "2200", "周末歌会"), ("2200", "2400", "夜间电影")]}

CHANNELS = [
    ("1", "tv", "cmedia", "电视剧"),
    ("2", "movie", "cmedia", "电影"),
    ("3", "cartoon", "cstill", "动漫"),
    ("4", "ugc", "cvideo", "短视频"),
    ("5", "variety", "cmedia", "综艺"),  # a long-video page: the variety template has no channel page
    ("6", "live", "clive", "直播"),
    ("7", "agc", "capp", "应用"),  # the hot-apps channel: its tab opens the hot-apps web page
    ("8", "personal", "cpersonal", "猜你喜欢"),
    ("9", "dychl_wpage", "web", "专题"),
]

TOPIC = {"id": "88", "name": "冬日片单", "aword": "窝在家里看", "brief": "适合冬天的温暖故事。", "medias": ["1001", "3001", "2001"]}
VIDEO_TOPIC = {"id": "t149", "name": "萌宠合集", "aword": "治愈一整天", "brief": "最可爱的猫狗视频。", "videos": ["v301", "v302"]}
MUSIC = [("m1", "海边的灯", "演示乐队", 523), ("m2", "星河夜曲", "演示乐队", 392)]  # id, song, singer, tone (Hz)
MUSIC_SECONDS = 20
COMMENTS = [("灯塔迷", "太好看了，等更新！"), ("路过的猫", "画面很干净，时钟也很准。"), ("夜航人", "第二集的反转没想到。")]
# The hot-apps list: key, name, the line under its picture on the apps page.
HOTAPPS = [("a1", "天气", "今天和未来七天的天气，出门前看一眼。"), ("a2", "日历", "节假日、农历和你的日程都在这里。"),
           ("a3", "计算器", "加减乘除和换算，随手就算。"), ("a4", "记账本", "每一笔花销记下来，月底一目了然。"),
           ("a5", "有声书", "上下班路上听完一本书。"), ("a6", "相册", "把照片按时间和地点整理好。")]

# Ad materials by placement code of the ad configuration (0-8): (file, width, height, title).
# Only the materials: the delivery answers belong to the ad server stand-in. The tab bar's
# icon (placement ICON_AD) is a gift box with its title beside it (pictograms.draw_icon_ad).
ICON_AD = 1
AD_PICTURES = [(ICON_AD, "icon.png", 164, 112, "领福利"),
               (2, "focus.jpg", 1024, 360, "焦点图广告"), (4, "feed.jpg", 400, 225, "信息流广告"),
               (7, "pause.jpg", 400, 300, "山谷茶园"), (8, "pause_local.jpg", 400, 300, "山谷茶园")]
# The player's ads are the tea shop's of ADVERTISER: its name on the film, its page behind a tap.
AD_VIDEOS = [(3, "frontpage_video.mp4", 6, "首页视频广告"), (5, "preroll.mp4", 10, "山谷茶园 冬茶上新"),
             (6, "preroll_local.mp4", 10, "山谷茶园 冬茶上新")]

# The pre-roll's click area (left, top, right, bottom as fractions of the player): the lower
# fifth of the picture.
PREROLL_CLICK_AREA = "0,0.8,1,1"

# The advertiser behind the player's ads, and its landing page (files/pages/<page>): what a tap on
# the ad opens, a shop's page with its picture (files/pages/<picture>) and its offer.
ADVERTISER = {
    "page": "shanguchayuan.html", "picture": "shanguchayuan_winter.jpg", "name": "山谷茶园",
    "title": "山谷茶园 · 冬茶上新", "picture_size": (800, 450), "colour": "0x3f6b3a",
    "caption": "冬茶上新 · 新客首单八折",
    "lead": "高山云雾里慢慢长成的冬茶，汤色清亮，回甘绵长。今冬新采，茶园直发。",
    "offers": [("高山乌龙", "150克", "88"), ("桂花红茶", "100克", "68"), ("冬片绿茶", "120克", "58")],
    "terms": "活动时间：12月1日至次年1月15日。满199元包邮，新客首单八折。",
    "shop": "门店：云岭路18号山谷茶园（每日9:00-21:00）",
}
AD_PICTURES += ads_screens.PICTURES
AD_PICTURES += ads_partner.PICTURES

def ad_answers():
    """The delivery answer of every placement the demo fills (placement code -> list of ads),
    with {{WEBAPI}} where the demo's files are served. The feed placement (4) takes only
    third-party ads, so it stays empty."""
    page = "http://{{WEBAPI}}/demo/pages/winter.html"
    landing = "http://{{WEBAPI}}/demo/pages/" + ADVERTISER["page"]

    def ad(name, **fields):
        return dict({"ad_type": "velmorin", "material": "http://{{WEBAPI}}/demo/ads/" + name}, **fields)
    return ads_partner.with_partner_ads({
        1: [ad("icon.png", open_type="outer_web", click_link=page)],
        2: [ad("focus.jpg", open_type="inner_web", link=page, location=1, title="焦点图广告", desc="演示广告")],
        # The player's ads open the advertiser's page in the page that slides up over the player
        # (inner web); the system browser would take the person out of the film. A pre-roll's
        # click area is a band along its foot, as a real ad carries: a tap above it brings up
        # the player's controls.
        5: [ad("preroll.mp4", open_type="inner_web", time=10, link=landing, click_text="了解详情",
               position=PREROLL_CLICK_AREA)],
        6: [ad("preroll_local.mp4", open_type="inner_web", time=10, link=landing, click_text="了解详情",
               position=PREROLL_CLICK_AREA)],
        7: [ad("pause.jpg", open_type="inner_web", link=landing)],
        8: [ad("pause_local.jpg", open_type="inner_web", link=landing)],
    } | ads_screens.answers(ad, page), "http://{{WEBAPI}}/demo/ads/", page)


CHANNEL_NAMES = {code: name for _id, code, _template, name in CHANNELS}
CHANNEL_IDS = {code: cid for cid, code, _template, _name in CHANNELS}


# The drawing of a pictogram starts with this word in place of a width.
PICTOGRAM = "pictogram"


def pic_url(name):
    return "http://{{WEBAPI}}/demo/pic/%s" % name


class Catalogue:
    """Collects payloads, pictures and films while the answers are built."""

    def __init__(self, films):
        # films: {(episode or video id, clarity code): (hash, size, file name)}, filled by the caller
        # after encoding; None while only the plan is wanted.
        self.films = films
        self.payloads = {}
        # file name -> (width, height, colour, title, subtitle), or (PICTOGRAM, kind, lit) for a tab picture
        self.pictures = {}
        self.film_plan = []  # (episode or video id, clarity code, file name, title, width, height, kbps, colour)
        # (episode or video id, clarity code, file name, id of the planned film it copies): films that are a
        # planned film's copy made distinct (make_demo.distinct_copy), so they need no encoding of their own.
        self.film_copies = []
        # Index entries of the channel pages' items (search_index.entry), by kind.
        self.searchable = {"media": [], "videos": []}

    # Pictures --------------------------------------------------------------
    def _picture(self, name, drawing):
        if self.pictures.setdefault(name, drawing) != drawing:
            raise ValueError("picture %s asked for with two drawings" % name)
        return pic_url(name)

    def poster(self, key, colour, title, subtitle=""):
        name = "p_%s.jpg" % key
        return self._picture(name, (270, 380, colour, title, subtitle))

    def still(self, key, colour, title, subtitle=""):
        name = "s_%s.jpg" % key
        return self._picture(name, (400, 225, colour, title, subtitle))

    def focus(self, key, colour, title, subtitle=""):
        """The live carousel's picture."""
        name = "f_%s.jpg" % key
        return self._picture(name, (512, 255, colour, title, subtitle))

    def banner(self, key, colour, title, subtitle=""):
        """The home page carousel's picture."""
        name = "b_%s.jpg" % key
        return self._picture(name, (800, 325, colour, title, subtitle))

    def tab_icon(self, code, lit=False):
        """A channel's tab picture: the pictogram of its kind (pictograms.py), grey, or orange
        for the chosen tab."""
        kind = pictograms.kind_of(code)
        name = "i_tab_%s%s.png" % (kind, "_lit" if lit else "")
        return self._picture(name, (PICTOGRAM, kind, lit))

    def icon(self, key, colour, title):
        name = "i_%s.png" % key
        return self._picture(name, (96, 96, colour, title, ""))

    def play_entry(self, key, code, name):
        return _play_entry(self, key, code, name)

    def put(self, path, payload):
        body = {"retcode": "200", "retmsg": "ok"}
        body.update(payload)
        self.payloads[path] = body

    def put_bare(self, path, payload):
        self.payloads[path] = payload


def _media_item(c, m, template="mplay"):
    return {"id": m["id"], "name": m["name"], "template": template, "url": None,
            "still": c.still(m["id"], m["colour"], m["name"]),
            "poster": c.poster(m["id"], m["colour"], m["name"]),
            "release": m["release"], "score": m["score"], "director": m["director"], "actor": m["actor"],
            "category": m["category"], "area": m["area"], "aword": m["aword"], "vv": "10%s" % m["id"],
            "update": m["update"], "duration": "02:00"}


def _video_item(c, v):
    return {"id": v["id"], "name": v["name"], "template": "vplay", "url": None,
            "still": c.still(v["id"], v["colour"], v["name"]),
            "poster": c.poster(v["id"], v["colour"], v["name"]),
            "release": v["release"], "aword": v["aword"], "vv": v["vv"], "duration": "02:00",
            "category": v["category"]}


def _film_name(key, code):
    return "%s_%s.mp4" % (key, code)


def _play_entry(c, key, code, name):
    film = c.films.get((key, code)) if c.films is not None else None
    info_hash, size, file_name = film if film else ("0" * 40, 0, _film_name(key, code))
    return {"name": name, "code": code, "infohash": info_hash.upper(), "filename": file_name,
            "filesize": size, "httpUrl": "http://{{MEDIA}}/play/%s/%s" % (info_hash, file_name)}


def _long_videos(c, seconds):
    by_channel = {}
    for m in MEDIA:
        by_channel.setdefault(m["channel"], []).append(m)
        mid = m["id"]
        item = _media_item(c, m)
        profile = {k: item[k] for k in ("id", "name", "still", "poster", "update", "release", "score", "director",
                                         "actor", "category", "area", "aword", "vv")}
        profile.update({"cid": CHANNEL_IDS[m["channel"]], "channel": CHANNEL_NAMES[m["channel"]],
                        "description": m["description"], "isend": m["isend"],
                        "share": "http://{{WEBAPI}}/demo/pages/share.html"})
        c.put("media/v5/media/profile/id=%s.json" % mid, profile)
        episodes = [{"id": eid, "num": str(n), "name": title} for n, (eid, title) in enumerate(m["episodes"], 1)]
        c.put("media/v5/media/episode/id=%s.json" % mid,
              {"media": mid, "name": m["name"], "template": m["channel"], "total": len(episodes),
               "cid": CHANNEL_IDS[m["channel"]], "share": "http://{{WEBAPI}}/demo/pages/share.html",
               "definition": [{"code": code, "name": name} for code, name, *_ in CLARITIES],
               "episodes": episodes, "prevues": []})
        others = [_media_item(c, o) for o in related.leading_on(MEDIA, mid, 4)]
        c.put("media/v5/media/relate/id=%s.json" % mid, {"media": mid, "total": len(others), "medias": others})
        c.put("video/v5/video/advance/id=%s.json" % mid, {"media": mid, "videos": []})
        for n, (eid, title) in enumerate(m["episodes"], 1):
            entries = []
            for code, name, width, height, kbps in CLARITIES:
                file_name = _film_name(eid, code)
                part = "第%d集" % n if len(m["episodes"]) > 1 else title
                c.film_plan.append((eid, code, file_name, "%s %s %s" % (m["name"], part, name), width, height,
                                    kbps, m["colour"], seconds))
                entries.append(_play_entry(c, eid, code, name))
            answer = {"episodeId": eid, "mediaType": m["channel"], "mp4": entries}
            c.put("media/v5/media/play/id=%s.json" % eid, answer)
            c.put("media/v5/media/download/id=%s.json" % eid, answer)
    # No answer without a known id: another item's details or film would be a wrong answer
    # that looks right, so an unknown id gets the stand-in's 404 (see make_demo.copy_bundled).

    # Channel template pages of the long-video channels.
    for code, items in by_channel.items():
        listed = [_media_item(c, m) for m in items]
        c.put("media/v5/media/retrieval/channel=%s.json" % code, {"total": len(listed), "medias": listed})
        c.put("media/v5/media/recommend/channel=%s.json" % code, {"total": str(len(listed)), "medias": listed})
        top = [dict(x, trend="up") for x in listed]
        c.put("media/v5/media/top/channel=%s.json" % code, {"medias": top})
        c.put("media/v5/media/filters/channel=%s.json" % code, _filters(code))
        c.put("media/v5/media/album/channel=%s.json" % code, {"blocks": [
            {"id": "31", "code": "special", "name": TOPIC["name"], "template": "mspec",
             "contents": [{"template": "mtopic", "id": TOPIC["id"], "name": TOPIC["name"],
                           "poster": c.poster("t" + TOPIC["id"], "0x44546a", TOPIC["name"], TOPIC["aword"]),
                           "still": c.still("t" + TOPIC["id"], "0x44546a", TOPIC["name"], TOPIC["aword"])}]}]})
    every = [_media_item(c, m) for m in MEDIA]
    c.put("media/v5/media/retrieval.json", {"total": len(every), "medias": every})
    c.put("media/v5/media/recommend.json", {"total": str(len(every)), "medias": every})
    c.put("media/v5/media/top.json", {"medias": every})
    c.put("media/v5/media/filters.json", _filters("tv"))
    c.payloads["media/v5/media/album.json"] = c.payloads["media/v5/media/album/channel=tv.json"]
    by_id = {m["id"]: m for m in MEDIA}
    c.put("media/v5/media/topic.json", {
        "id": TOPIC["id"], "name": TOPIC["name"], "aword": TOPIC["aword"], "brief": TOPIC["brief"],
        "focus": c.focus("t" + TOPIC["id"], "0x44546a", TOPIC["name"], TOPIC["aword"]),
        "still": c.still("t" + TOPIC["id"], "0x44546a", TOPIC["name"], TOPIC["aword"]),
        "poster": c.poster("t" + TOPIC["id"], "0x44546a", TOPIC["name"], TOPIC["aword"]),
        "total": len(TOPIC["medias"]), "medias": [_media_item(c, by_id[i]) for i in TOPIC["medias"]]})
    # The favourites' update check: a series still running has new episodes,
    # named by its update text, which the favourite keeps and its tile shows
    # (a bare "1" here replaced "更新至3集" on the tile at every start); asked
    # again with the answer's ts, nothing is new.
    update_ts = "1770000000"
    c.put("media/v5/media/update.json", {"ts": update_ts, "medias": [
        {"id": m["id"], "name": m["name"], "uptime": m["release"],
         "update": m["update"] if m["isend"] == "0" else "0", "isend": m["isend"]} for m in MEDIA]})
    c.put("media/v5/media/update/ts=%s.json" % update_ts, {"ts": update_ts, "medias": [
        {"id": m["id"], "name": m["name"], "uptime": m["release"], "update": "0", "isend": m["isend"]}
        for m in MEDIA]})


def _filters(channel):
    return {"channel": channel,
            "orders": {"code": "order", "name": "排序", "selected": "hot",
                       "options": [{"id": "hot", "name": "最热"}, {"id": "new", "name": "最新"}]},
            "filters": [{"code": "area", "name": "地区", "selected": "0",
                         "options": [{"id": "0", "name": "全部"}, {"id": "1", "name": "内地"}]}]}


def _short_videos(c, seconds):
    code, name, width, height, kbps = VIDEO_CLARITY
    items = [_video_item(c, v) for v in VIDEOS]
    for v in VIDEOS:
        vid = v["id"]
        item = _video_item(c, v)
        c.put("video/v5/video/profile/id=%s.json" % vid, {
            "id": vid, "name": v["name"], "still": item["still"], "poster": item["poster"], "aword": v["aword"],
            "vv": v["vv"], "duration": "02:00", "release": v["release"], "channel": CHANNEL_NAMES["ugc"],
            "cid": CHANNEL_IDS["ugc"], "category": v["category"], "tag": v["tag"], "brief": v["brief"],
            "share": "http://{{WEBAPI}}/demo/pages/share.html"})
        c.film_plan.append((vid, code, _film_name(vid, code), "%s %s" % (v["name"], name), width, height, kbps,
                            v["colour"], seconds))
        c.put("video/v5/video/play/id=%s.json" % vid,
              {"episodeId": vid, "mediaType": "video", "mp4": [_play_entry(c, vid, code, name)]})
        others = [dict(x) for x in related.leading_on(items, vid, len(items))]
        c.put("video/v5/video/relate/id=%s.json" % vid, {"total": len(others), "videos": others})
    block = [{"id": "b1", "name": "今日推荐", "template": "vpic2", "contents": items}]
    c.put("video/v5/video/retrieval.json", {"total": len(items), "videos": items})
    c.put("video/v5/video/recommend.json", {"total": 1, "blocks": block})
    c.put("video/v5/video/album.json", {"total": 1, "blocks": [
        {"id": "b2", "name": "精选专辑", "template": "vpic2", "contents": items[:2]}]})
    c.put("video/v5/video/top.json", {"total": str(len(items)), "videos": [dict(x, trend="up") for x in items]})
    c.put("video/v5/video/subchannel.json", {"total": len(items), "videos": items})
    c.put("video/v5/video/filters.json", _filters("ugc"))
    by_id = {v["id"]: v for v in VIDEOS}
    topic_colour = "0x5a3d7a"
    topic_item = {"id": VIDEO_TOPIC["id"], "name": VIDEO_TOPIC["name"], "template": "vtopic", "url": None,
                  "still": c.still(VIDEO_TOPIC["id"], topic_colour, VIDEO_TOPIC["name"], VIDEO_TOPIC["aword"]),
                  "poster": c.poster(VIDEO_TOPIC["id"], topic_colour, VIDEO_TOPIC["name"]),
                  "focus": c.focus(VIDEO_TOPIC["id"], topic_colour, VIDEO_TOPIC["name"], VIDEO_TOPIC["aword"]),
                  "aword": VIDEO_TOPIC["aword"], "brief": VIDEO_TOPIC["brief"], "release": "2026-03-01"}
    c.put("video/v5/video/topics.json", {"total": 1, "topics": [topic_item]})
    c.put("video/v5/video/topic.json", dict(
        {k: topic_item[k] for k in ("id", "name", "focus", "still", "poster", "aword", "brief")},
        total=len(VIDEO_TOPIC["videos"]),
        videos=[dict(_video_item(c, by_id[i])) for i in VIDEO_TOPIC["videos"]]))
    # The short-video channel's bar: one sub-channel of every kind the page knows.
    # The bundled site answers stay; a site's video list names the demo's videos.
    c.put("site/v5/site/videolist.json", {"total": len(items), "infos": [
        {"id": x["id"], "name": x["name"], "template": "vplay", "still": x["still"], "poster": x["poster"],
         "vv": x["vv"], "uptime": x["release"]} for x in items]})
    c.put("video/v5/video/subtitle.json", {"subtitles": [
        {"name": "推荐", "template": "recommend", "id": "s1"}, {"name": "排行", "template": "top", "id": "s2"},
        {"name": "专辑", "template": "album", "id": "s3"}, {"name": "专题", "template": "topics", "id": "s4"},
        {"name": "萌宠", "template": "subchannel", "id": "s5"}, {"name": "美食", "template": "subchannel", "id": "s6"}]})
    pets = [x for x in items if by_id[x["id"]]["category"] == "萌宠"]
    food = [x for x in items if by_id[x["id"]]["category"] == "美食"]
    c.put("video/v5/video/subchannel/id=s5.json", {"total": len(pets), "videos": pets})
    c.put("video/v5/video/subchannel/id=s6.json", {"total": len(food), "videos": food})
    return items, topic_item


def _live(c):
    lid = LIVE["id"]
    # The list's cell writes the channel's name on the picture's lower edge: the picture
    # says only that it is live, where that name does not cover it.
    still = c.still(lid, LIVE["colour"], "直播中")
    table = ";".join("%s-%s=%s" % row for row in LIVE["programmes"])
    c.put("live/v5/live/list.json", {
        "lives": [{"id": lid, "name": LIVE["name"], "still": still, "playing": "{{NOW:%s}}" % table,
                   "next": "{{NEXT:%s}}" % table, "template": "lplay", "url": ""}],
        "focus": [{"id": lid, "name": "正在直播", "live_name": LIVE["name"],
                   "focus": c.focus(lid, LIVE["colour"], LIVE["name"], "正在直播"), "aword": "实时时钟，真实直播",
                   "template": "lplay", "url": ""}]})
    c.put("live/v5/live/epgdate.json", {"selected": "{{DAY:0}}", "weeks": [
        {"name": "昨天", "code": "{{DAY:-1}}"}, {"name": "今天", "code": "{{DAY:0}}"},
        {"name": "明天", "code": "{{DAY:1}}"}]})
    # One guide for every day asked: the same programmes, on that day, their states following the clock.
    epg = []
    for n, (begin, end, name) in enumerate(LIVE["programmes"]):
        epg.append({"id": "p{{ASKED_DAY}}_%d" % n, "begintime": "{{ASKED_AT:%s}}" % begin,
                    "endtime": "{{ASKED_AT:%s}}" % end, "timeshow": "%s:%s" % (begin[:2], begin[2:]), "name": name,
                    "status": "{{ASKED_STATUS:%s:%s}}" % (begin, end)})
    c.put("live/v5/live/epg.json", {"live": lid, "datecode": "{{ASKED_DAY}}", "epg": epg})
    return still


def build(films, seconds, live_hash):
    """The whole catalogue; `films` maps (id, clarity) to (hash, size, file name), or is None for the plan only."""
    c = Catalogue(films)
    _long_videos(c, seconds)
    videos, topic_item = _short_videos(c, seconds)
    live_still = _live(c)
    lid = LIVE["id"]
    c.put("live/v5/live/play.json", {"live": lid, "name": LIVE["name"], "selected": "1", "ts": [
        {"name": "标清", "definition": "1", "infohash": live_hash.upper()}]})
    c.payloads["live/v5/live/play/id=%s.json" % lid] = c.payloads.pop("live/v5/live/play.json")
    by_id = {m["id"]: m for m in MEDIA}

    # Home page: the banner and one block per kind of row.
    def home_item(m):
        return dict(_media_item(c, m), template="mplay")
    focus = [
        {"mid": "1001", "template": "mplay", "url": "", "aword": "年度大剧", "name": "守灯人", "update": "更新至3集",
         "focus": c.focus("1001", by_id["1001"]["colour"], "守灯人", "一盏灯，一座城"),
         "banner": c.banner("1001", by_id["1001"]["colour"], "守灯人", "一盏灯，一座城")},
        {"mid": "2002", "template": "mplay", "url": "", "aword": "科幻新片", "name": "星河夜航", "update": "高清正片",
         "focus": c.focus("2002", by_id["2002"]["colour"], "星河夜航", "向着星星出发"),
         "banner": c.banner("2002", by_id["2002"]["colour"], "星河夜航", "向着星星出发")},
        {"mid": lid, "template": "lplay", "url": "", "aword": "正在直播", "name": LIVE["name"],
         "focus": c.focus(lid, LIVE["colour"], LIVE["name"], "正在直播"),
         "banner": c.banner(lid, LIVE["colour"], LIVE["name"], "正在直播")},
        {"mid": VIDEO_TOPIC["id"], "template": "vtopic", "url": "", "aword": VIDEO_TOPIC["aword"],
         "name": VIDEO_TOPIC["name"], "focus": topic_item["focus"],
         "banner": c.banner(VIDEO_TOPIC["id"], "0x5a3d7a", VIDEO_TOPIC["name"], VIDEO_TOPIC["aword"])},
        {"mid": "w1", "template": "web", "url": "http://{{WEBAPI}}/demo/pages/winter.html", "aword": "冬日活动",
         "name": "冬日片单", "focus": c.focus("w1", "0x44546a", "冬日片单", "活动页"),
         "banner": c.banner("w1", "0x44546a", "冬日片单", "活动页")},
    ]

    def channel_of(code):
        cid, _code, template, name = next(ch for ch in CHANNELS if ch[1] == code)
        return {"id": cid, "name": name, "code": code, "template": template, "url": ""}
    # Whole rows only: the home page drops the tiles of an unfinished row (6 posters, 4 stills a row).
    blocks = [
        {"id": "11", "code": "tv", "name": "热播推荐", "template": "poster", "channel": channel_of("tv"),
         "contents": [home_item(m) for m in MEDIA]},
        {"id": "13", "code": "ugc", "name": "短视频精选", "template": "still", "channel": channel_of("ugc"),
         "contents": [dict(v) for v in videos] + [dict(topic_item)]},
        {"id": "14", "code": "live", "name": "直播与专题", "template": "still", "channel": channel_of("live"),
         "contents": [{"template": "lplay", "id": lid, "name": LIVE["name"], "still": live_still,
                       "aword": "正在直播", "url": ""},
                      {"template": "mtopic", "id": TOPIC["id"], "name": TOPIC["name"], "aword": TOPIC["aword"],
                       "still": c.still("t" + TOPIC["id"], "0x44546a", TOPIC["name"], TOPIC["aword"]), "url": ""},
                      {"template": "web", "id": "w1", "name": "冬日片单", "aword": "活动页",
                       "still": c.still("w1", "0x44546a", "冬日片单", "活动页"),
                       "url": "http://{{WEBAPI}}/demo/pages/winter.html"},
                      dict(topic_item)]},
        {"id": "12", "code": "movie", "name": "大家都在看", "template": "poster", "channel": channel_of("movie"),
         "contents": [home_item(m) for m in reversed(MEDIA)]},
    ]
    hotapps = [{"report": "r%s" % k, "link": "http://{{WEBAPI}}/demo/pages/app_%s.html" % k, "name": n,
                "icon": c.icon(k, "0x3c6e71", n)} for k, n, _line in HOTAPPS]
    c.put("config/v7/config/homepage.json", {"focus": focus, "blocks": blocks,
                                             "hotapp_list": [{"url": "http://{{WEBAPI}}/demo/pages/apps.html",
                                                              "hotapps": hotapps}],
                                             "hotapp_url": "http://{{WEBAPI}}/demo/pages/apps.html"})
    # The ad configuration file comes from the web API's ad-configuration host; it names the ad
    # server stand-in's delivery address of every placement.
    c.put_bare("adconfig/interface/config.json", dict(
        {key: "http://{{ADSERVER}}/deliver/%d" % ap for ap, key in enumerate(ad_server.PLACEMENT_KEYS)},
        mma_config="http://{{ADSERVER}}/mma/config"))
    c.put("hotapp/api/iphone/hotapp.json", {"url": "http://{{WEBAPI}}/demo/pages/apps.html", "hotapps": hotapps})
    channels = []
    for cid, code, template, name in CHANNELS:
        entry = {"id": cid, "code": code, "template": template, "streamplay": "1" if code == "ugc" else "0",
                 "name": name, "url": "", "is_drag": "1", "is_common": "1", "is_audit": "0"}
        # Two pictures a channel: the tab's (icon2, also icon1 and icon4) and the chosen tab's (icon3).
        normal, lit = c.tab_icon(code), c.tab_icon(code, lit=True)
        entry.update(icon1=normal, icon2=normal, icon3=lit, icon4=normal)
        if template == "web":
            entry["url"] = "http://{{WEBAPI}}/demo/pages/winter.html"
        if code == "agc":
            entry["url"] = "http://{{WEBAPI}}/demo/pages/apps.html"
        channels.append(entry)
    c.put("config/v7/config/channel.json", {"channels": channels})
    # Guess-you-like (three to a row): media, then one item of each other kind a tap opens.
    personal = [dict(home_item(m), mid=m["id"], uptime="%s 20:00" % m["release"]) for m in MEDIA[:3]]
    personal += [
        {"mid": lid, "template": "lplay", "name": LIVE["name"], "aword": "正在直播", "still": live_still, "url": ""},
        {"mid": TOPIC["id"], "template": "mtopic", "name": TOPIC["name"], "aword": TOPIC["aword"],
         "still": c.still("t" + TOPIC["id"], "0x44546a", TOPIC["name"], TOPIC["aword"]), "url": ""},
        {"mid": "w1", "template": "web", "name": "冬日活动页", "aword": "活动页",
         "still": c.still("w1p", "0x44546a", "冬日活动页", "活动页"), "url": "http://{{WEBAPI}}/demo/pages/winter.html"}]
    c.put("config/v7/config/personal.json", {"contents": personal})
    c.put("config/v5/config/personal.json", {"focus": [], "blocks": [
        {"id": "21", "code": "guess", "name": "猜你喜欢", "template": "poster",
         "contents": [home_item(m) for m in MEDIA]}]})
    # Published (not under review): the demo shows the whole product, downloads
    # included; vmtestbed --review-mode (scripts/run --review) says "1".
    c.put_bare("config/v5/config/quillmoor.json", {"quillmoor": "0", "channel": {
        "name": "音乐", "id": "music", "data": "http://pconf.vmtestbed.invalid/v5/music/list",
        "url": "http://pconf.vmtestbed.invalid/v5/music/list",
        "icon1": c.tab_icon("music"), "icon2": c.tab_icon("music"), "icon3": c.tab_icon("music", lit=True),
        "icon4": c.tab_icon("music")}})
    c.put("config/v5/music/list.json", {"num": len(MUSIC), "pagenum": "1", "list": [
        {"videoid": k, "vname": n, "mname": singer, "picture": c.poster(k, "0x7a3d5a", n, singer),
         "purl": "http://{{WEBAPI}}/demo/music/%s.mp3" % k, "mpurl": "", "timelength": str(MUSIC_SECONDS)}
        for k, n, singer, _hz in MUSIC]})

    # Search: the hot words are the catalogue's names; the answers for a keyword are made by the
    # search stand-in from the catalogue's index (search_index.py), as the service searches its catalogue.
    names = [m["name"] for m in MEDIA] + [v["name"] for v in VIDEOS]
    c.put("search/v5/search/hotword.json", {"keys": names[:6]})
    channel_pages.add(c)

    # Comments (every item has the same few) and the answers to posting one.
    comments = [{"uname": u, "uicon": c.icon("u%d" % n, "0x556677", u[:1]), "time": "2026-03-0%d 21:0%d" % (n + 1, n),
                 "content": t} for n, (u, t) in enumerate(COMMENTS)]
    c.put("user/v5/user/mediacomment.json", {"total": len(comments), "comments": comments})
    c.put("user/v5/user/videocomment.json", {"total": len(comments), "comments": comments})
    c.put("user/v5/user/commentmedia.json", {"retmsg": "评论成功"})
    c.put("user/v5/user/commentvideo.json", {"retmsg": "评论成功"})
    c.put("push/service/getlastmsg.json", {"msglist": [
        {"content": "《守灯人》更新了第3集", "mid": "1001", "msgid": 9001, "mtype": "1", "num": "3",
         "pic": c.poster("1001", by_id["1001"]["colour"], "守灯人"), "timestamp": "1770000000",
         "title": "追剧提醒", "url": ""}]})
    search_live_music.add(c, MEDIA, VIDEOS, _media_item, _video_item, MUSIC, MUSIC_SECONDS)
    media_page.add(c, MEDIA, VIDEOS, VIDEO_TOPIC, _film_name, _play_entry, _media_item, _video_item)
    # Last: every part above has put what it shows into c.searchable.
    search_index.add(c, [(m, _media_item(c, m)) for m in MEDIA], [(v, _video_item(c, v)) for v in VIDEOS])
    return c

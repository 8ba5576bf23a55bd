"""Search, live TV and music answers of the demo catalogue, beyond what catalogue.py holds.

- Search: the keyword "abc" finds every long video and every short video, and the
  suggestions of its first letters ("a", "ab", "abc") name catalogue items.
- Live TV: the programme guide offers a week, yesterday and the six days from today,
  so upcoming programmes can be booked up to the bookings' limit.
- Live TV's carousel: beside the channel, two web items (they open the demo's winter page as
  an ad web page) and an item of a template the page does not show (dropped by the page).
- Music: a third song is played through its play list (request key 100) rather than
  its direct address.

catalogue.build() calls add() once its own payloads are in place.
"""

# A song played through its play list: (id, song, singer, tone in Hz), as catalogue.MUSIC.
PLAYLIST_SONGS = [("m3", "夜航船歌", "演示乐队", 659)]

# The live carousel's web item and the page it opens.
LIVE_WEB_ITEM = "冬日直播活动"
LIVE_WEB_ITEM_2 = "新春晚会直播预告"
LIVE_WEB_PAGE = "http://{{WEBAPI}}/demo/pages/winter.html?from=live"

WEEK = [(-1, "昨天"), (0, "今天"), (1, "明天"), (2, "后天"), (3, "三天后"), (4, "四天后"), (5, "五天后")]

SUGGESTIONS = {"a": ["守灯人", "长河落日"], "ab": ["远山的回声"], "abc": ["星河夜航", "小熊的四季", "猫咪的一天"]}


def add(c, media, videos, media_item, video_item, music, music_seconds):
    """Adds the payloads above to catalogue `c`; media and videos are catalogue.MEDIA and
    catalogue.VIDEOS, media_item and video_item make their search result items, music is
    catalogue.MUSIC (the songs played directly)."""
    c.put("search/v5/search/media/q=abc.json", {"total": len(media), "medias": [media_item(c, m) for m in media]})
    c.put("search/v5/search/video/q=abc.json",
          {"total": str(len(videos)), "videos": [video_item(c, v) for v in videos]})
    for text, keys in SUGGESTIONS.items():
        c.put("search/v5/search/suggestions/q=%s.json" % text, {"keys": keys})

    live = c.payloads["live/v5/live/list.json"]
    live["focus"] = live["focus"] + [
        {"id": "lw1", "name": LIVE_WEB_ITEM, "live_name": "", "aword": LIVE_WEB_ITEM, "template": "web",
         "focus": c.focus("lw1", "0x5c3a14", LIVE_WEB_ITEM, "网页"), "url": LIVE_WEB_PAGE},
        # A second web item: with three items the carousel has no empty slot beside the middle one.
        {"id": "lw2", "name": LIVE_WEB_ITEM_2, "live_name": "", "aword": LIVE_WEB_ITEM_2, "template": "web",
         "focus": c.focus("lw2", "0x6a2c4a", LIVE_WEB_ITEM_2, "预告"), "url": LIVE_WEB_PAGE + "&item=2"},
        {"id": "lx1", "name": "不显示的条目", "live_name": "", "aword": "不显示的条目", "template": "mplay",
         "focus": c.focus("lx1", "0x3a3a3a", "不显示的条目"), "url": ""}]

    c.put("live/v5/live/epgdate.json", {"selected": "{{DAY:0}}", "weeks": [
        {"name": name, "code": "{{DAY:%d}}" % n} for n, name in WEEK]})

    songs = [{"videoid": k, "vname": n, "mname": singer, "picture": c.poster(k, "0x7a3d5a", n, singer),
              "purl": "http://{{WEBAPI}}/demo/music/%s.mp3" % k, "mpurl": "", "timelength": str(music_seconds)}
             for k, n, singer, _hz in music]
    for k, n, singer, _hz in PLAYLIST_SONGS:
        songs.append({"videoid": k, "vname": n, "mname": singer, "picture": c.poster(k, "0x3d5a7a", n, singer),
                      "purl": "", "mpurl": "http://pconf.vmtestbed.invalid/v5/music/playlist?id=%s" % k,
                      "timelength": str(music_seconds)})
        c.put("config/v5/music/playlist/id=%s.json" % k, {"urls": ["http://{{WEBAPI}}/demo/music/%s.mp3" % k]})
    c.put("config/v5/music/list.json", {"num": len(songs), "pagenum": "1", "list": songs})

"""The demo's ads on the screens outside the player: the launch picture's ad, the tab bar's
icon, the home banner's focus ads and the home feeds, as the ad server stand-in answers them.

Each answer is a list of placements ({"ap": code, "ad_list": [...]}) as the delivery servers
send it. Every ad carries monitors that report to the ad server's sink ("{{ADSERVER}}"), so a
session's view and click reports can be read back from received/adserver.log:
/report/<name>/view/<second> for each whole second shown (0 when it comes into sight),
/report/<name>/view/end at the end of a timed showing, /report/<name>/click on a tap.

The banner answer shows the merge rules: two focus ads at positions 1 and 3 of the first
placement and, in a second placement, another ad for position 1 that must not be shown (the
first valid ad of a position wins). The focus-video answer puts the demo's ad video (made by
ffmpeg, see catalogue.AD_VIDEOS) at position 5 of the banner, counted after the picture ads
are in; its second entry belongs to channel 1's pages, not to the home page (channel 0).
"""

# The launch ad's material is made for the screen its request names (the ad server fills
# {{SCREEN}} in): as wide as the landscape screen and as high as the launch screen's ad area,
# which leaves a band of 188 points of the launch picture below it.
LAUNCH_SCREENS = [(1024, 768), (2048, 1536)]
LAUNCH_BAND_POINTS = 188
LAUNCH_MATERIAL = "launch_{{SCREEN}}.jpg"


def launch_picture(width, height):
    """(file, picture width, picture height) of the launch ad for a screen of width x height pixels."""
    return "launch_%dx%d.jpg" % (width, height), width, height - LAUNCH_BAND_POINTS * width // 1024


# Ad pictures of these placements beyond the catalogue's own (placement, file, width, height, title).
PICTURES = [(0,) + launch_picture(w, h) + ("启动广告",) for w, h in LAUNCH_SCREENS]
PICTURES += [(2, "focus_b.jpg", 1024, 360, "焦点图广告二"), (2, "focus_dup.jpg", 1024, 360, "重复焦点图")]

LAUNCH_SECONDS = 3  # the launch ad's countdown; short, so sessions stay short


def monitor(name, seconds=1, provider="general"):
    """View monitors for seconds 0..seconds-1 and the end, and one click monitor."""
    base = "http://{{ADSERVER}}/report/%s" % name
    view = [{"point": p, "url": "%s/view/%d" % (base, p), "provider": provider} for p in range(seconds)]
    view.append({"point": -1, "url": base + "/view/end", "provider": provider})
    return {"view": view, "click": [{"url": base + "/click", "provider": provider}]}


def answers(ad, page):
    """Placement code -> delivery answer. `ad(file, **fields)` makes one of the demo's own ads
    whose material is the demo's file; `page` is the in-app page the ads link to."""
    def placement(ap, *ads):
        return {"ap": str(ap), "ad_list": list(ads)}

    return {
        0: [placement(0, ad(LAUNCH_MATERIAL, open_type="inner_web", time=LAUNCH_SECONDS, position="0,0,1,1", link=page,
                            title="启动广告", monitor=monitor("launch", LAUNCH_SECONDS, "velmorin")))],
        1: [placement(1, ad("icon.png", open_type="inner_web", click_link=page, monitor=monitor("icon")))],
        2: [placement(2,
                      ad("focus.jpg", open_type="inner_web", link=page, location=1, title="焦点图广告",
                         desc="演示广告", monitor=monitor("focus_a")),
                      ad("focus_b.jpg", open_type="inner_web", link=page, location=3, title="焦点图广告二",
                         desc="演示广告", monitor=monitor("focus_b"))),
            placement(2, ad("focus_dup.jpg", open_type="inner_web", link=page, location=1, title="重复焦点图",
                            desc="不应出现", monitor=monitor("focus_dup")))],
        3: [placement(3,
                      ad("frontpage_video.mp4", open_type="inner_web", link=page, channel="0", location=5,
                         title="首页视频广告", desc="视频广告", monitor=monitor("focus_video")),
                      ad("frontpage_video.mp4", open_type="inner_web", link=page, channel="1", location=1,
                         title="频道视频广告", desc="不应出现", monitor=monitor("focus_video_tv")))],
        # The feeds take the e-commerce partner's ads by slot; "2" and "02" are one position.
        4: [placement(4,
                      {"ad_type": "taobao", "ad_id_thirdpart": "feed-slot-1", "location": "2", "title": "信息流广告",
                       "monitor": monitor("feed")},
                      {"ad_type": "taobao", "ad_id_thirdpart": "feed-slot-2", "location": "02", "title": "重复信息流"})],
    }

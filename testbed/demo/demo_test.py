"""The demo catalogue holds together when served: run with python3 -m unittest demo_test.

The catalogue checked is $VM_DEMO_DIR (the build's) when it exists, else a
tiny one generated into a temporary folder. It is served by a real vmtestbed
--demo (the package in $VM_TESTBED_DIR, default ../), and every check goes
through HTTP as the application and the kernel would: lists -> details ->
play information -> locator, metafile and film; every picture address.
"""

import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from unittest import mock
import urllib.error
import urllib.parse
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
TESTBED = os.environ.get("VM_TESTBED_DIR") or os.path.join(HERE, "..")
sys.path.insert(0, HERE)
sys.path.insert(0, TESTBED)

import ads_player  # noqa: E402
import make_demo  # noqa: E402
import media  # noqa: E402
import pinyin  # noqa: E402
from vmtestbed.services import demo as demo_service  # noqa: E402
from vmtestbed.services import webapi  # noqa: E402

HOSTS = {role: host for role, _setting, host in webapi.ROLES}
# Every template word of the tab bar is one the application shows a page for ("cvariety" has
# none: its tab would stay blank, so the demo's variety channel is a long-video channel).
KNOWN_CHANNEL_TEMPLATES = {"cmedia", "cvideo", "cstill", "capp", "web", "cpersonal", "clive"}


def _catalogue_dir(scratch):
    wanted = os.environ.get("VM_DEMO_DIR")
    if wanted and os.path.isfile(os.path.join(wanted, "catalogue.json")):
        return wanted
    out = os.path.join(scratch, "demo")
    status = make_demo.main(["--out", out, "--seconds", "2", "--live-segments", "3", "--segment-seconds", "1",
                             "--cache", "off"])
    if status != 0:
        raise RuntimeError("make_demo failed")
    return out


def picture_size(data):
    """(width, height) of a whole JPEG or PNG, or None when the bytes are not one."""
    if data[:8] == b"\x89PNG\r\n\x1a\n":
        if len(data) < 24 or data[12:16] != b"IHDR" or not data.endswith(b"IEND\xaeB`\x82"):
            return None
        return int.from_bytes(data[16:20], "big"), int.from_bytes(data[20:24], "big")
    if data[:2] == b"\xff\xd8" and data.endswith(b"\xff\xd9"):
        at = 2
        while at + 9 < len(data):
            if data[at] != 0xFF:
                return None
            marker, length = data[at + 1], int.from_bytes(data[at + 2:at + 4], "big")
            if 0xC0 <= marker <= 0xC3:
                return int.from_bytes(data[at + 7:at + 9], "big"), int.from_bytes(data[at + 5:at + 7], "big")
            at += 2 + length
    return None


def rgba_pixels(data):
    """The RGBA bytes of a picture, decoded by ffmpeg."""
    proc = subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-i", "pipe:0", "-f", "rawvideo",
                           "-pix_fmt", "rgba", "pipe:1"], input=data, stdout=subprocess.PIPE, check=True)
    return proc.stdout


def strings_of(obj):
    if isinstance(obj, dict):
        for v in obj.values():
            yield from strings_of(v)
    elif isinstance(obj, list):
        for v in obj:
            yield from strings_of(v)
    elif isinstance(obj, str):
        yield obj


class ServedCatalogueTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="vm.demo.")
        cls.demo = _catalogue_dir(cls.scratch)
        with open(os.path.join(cls.demo, "catalogue.json"), encoding="utf-8") as f:
            cls.summary = json.load(f)
        state = os.path.join(cls.scratch, "state")
        cls.proc = subprocess.Popen([sys.executable, "-m", "vmtestbed", "--state-dir", state, "--demo", cls.demo],
                                    cwd=TESTBED, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        ports = os.path.join(state, "ports.json")
        deadline = time.monotonic() + 60  # a process start on a loaded machine
        while not os.path.exists(ports):
            if cls.proc.poll() is not None or time.monotonic() > deadline:
                cls.tearDownClass()
                raise RuntimeError("vmtestbed did not start")
            time.sleep(0.05)
        with open(ports, encoding="utf-8") as f:
            cls.ports = json.load(f)
        cls.state = state
        cls.answers = {}

    @classmethod
    def tearDownClass(cls):
        if cls.proc.poll() is None:
            cls.proc.terminate()
            cls.proc.wait(timeout=30)
        cls.proc.stdout.close()
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def get(self, port, path, host=None, headers=None):
        request = urllib.request.Request("http://127.0.0.1:%d%s" % (port, path), headers=dict(headers or {}))
        if host:
            request.add_header("Host", host)
        try:
            with urllib.request.urlopen(request, timeout=30) as reply:
                return reply.status, reply.read()
        except urllib.error.HTTPError as e:
            return e.code, e.read()

    def api(self, role, path, **query):
        """The payload the web-API stand-in answers (asserting the envelope and retcode)."""
        target = path + "?" + urllib.parse.urlencode(dict(query, cl="ipad"))
        if target not in self.answers:
            status, body = self.get(self.ports["webapi"], target, HOSTS[role])
            self.assertEqual(status, 200, target)
            answer = json.loads(body.decode("utf-8"))
            payload = answer.get("data", answer)
            if "retcode" in payload:
                self.assertEqual(payload["retcode"], "200", target)
            self.answers[target] = payload
        return self.answers[target]

    def listed_items(self):
        """(template, id) of every item the browsing answers name."""
        home = self.api("config", "/v7/config/homepage")
        items = [(f["template"], f["mid"]) for f in home["focus"]]
        for block in home["blocks"]:
            items += [(c["template"], c["id"]) for c in block["contents"]]
        for channel in self.api("config", "/v7/config/channel")["channels"]:
            if channel["template"] in ("cmedia", "cstill"):
                for path in ("/v5/media/retrieval", "/v5/media/recommend", "/v5/media/top"):
                    items += [("mplay", m["id"]) for m in self.api("media", path, channel=channel["code"])["medias"]]
                # The channel page asks by the channel's id, page by page: every tile it shows.
                for path in ("/v5/media/retrieval", "/v5/media/recommend"):
                    total = int(self.api("media", path, channel=channel["id"])["total"])
                    for pg in range(1, (total + 12) // 13 + 1):
                        page = self.api("media", path, channel=channel["id"], pg=str(pg))["medias"]
                        items += [(m["template"], m["id"]) for m in page]
                for rank in ("daily", "weekly", "total"):
                    items += [("mplay", m["id"]) for m in
                              self.api("media", "/v5/media/top", channel=channel["id"], rank=rank)["medias"]]
                for block in self.api("media", "/v5/media/album", channel=channel["id"])["blocks"]:
                    items += [(m["template"], m["id"]) for m in block["contents"]]
            elif channel["template"] == "cvideo":
                for block in self.api("video", "/v5/video/recommend", channel=channel["id"])["blocks"]:
                    items += [(v["template"], v["id"]) for v in block["contents"]]
                for pg in ("1", "2"):
                    items += [("vplay", v["id"]) for v in
                              self.api("video", "/v5/video/retrieval", channel=channel["id"], pg=pg)["videos"]]
        items += [("mplay", m["id"]) for m in self.api("media", "/v5/media/topic", id="88")["medias"]]
        items += [("vplay", v["id"]) for v in self.api("video", "/v5/video/retrieval", channel="ugc")["videos"]]
        items += [(v["template"], v["id"]) for v in self.api("site", "/v5/site/videolist", id="12")["infos"]]
        items += [("vplay", v["id"]) for v in self.api("video", "/v5/video/topic", id="t149")["videos"]]
        for sub in self.api("video", "/v5/video/subtitle", channel="ugc")["subtitles"]:
            if sub["template"] == "subchannel":
                videos = self.api("video", "/v5/video/subchannel", id=sub["id"], pg="1")["videos"]
                self.assertTrue(videos, sub)
                items += [("vplay", v["id"]) for v in videos]
        for word in self.api("search", "/v5/search/hotword")["keys"]:
            items += [("mplay", m["id"]) for m in self.api("search", "/v5/search/media", q=word)["medias"]]
            items += [("vplay", v["id"]) for v in self.api("search", "/v5/search/video", q=word)["videos"]]
        return items

    def check_film(self, entry):
        """A play-information entry names a film the media server holds, with a metafile of its hash."""
        info_hash = entry["infohash"].lower()
        folder = os.path.join(self.demo, "media", "play", info_hash)
        film = os.path.join(folder, entry["filename"])
        self.assertTrue(os.path.isfile(film), entry)
        self.assertEqual(os.path.getsize(film), int(entry["filesize"]))
        self.assertEqual(media.read_info_hash(media.metafile_path(os.path.join(self.demo, "media"), info_hash)),
                         info_hash)
        status, body = self.get(self.ports["media_server"], "/query/v1/mp4/%s.json" % info_hash.upper())
        self.assertEqual(json.loads(body)["return"], "succ", entry)
        url = urllib.parse.urlsplit(entry["httpUrl"])
        self.assertEqual(url.port, self.ports["media_server"])
        status, head = self.get(url.port, url.path, headers={"Range": "bytes=0-11"})
        self.assertEqual((status, head[4:8]), (206, b"ftyp"), entry)

    def test_every_listed_item_opens_and_plays(self):
        items = set(self.listed_items())
        templates = {t for t, _ in items}
        self.assertTrue({"mplay", "vplay", "lplay", "vtopic", "mtopic", "web"} <= templates, templates)
        films = 0
        for template, item_id in sorted(items):
            with self.subTest(template=template, id=item_id):
                if template == "mplay":
                    profile = self.api("media", "/v5/media/profile", id=item_id)
                    self.assertEqual(str(profile["id"]), item_id)
                    episodes = self.api("media", "/v5/media/episode", id=item_id)
                    self.assertEqual(episodes["media"], item_id)
                    self.assertTrue(episodes["episodes"])
                    self.assertTrue(self.api("media", "/v5/media/relate", id=item_id)["medias"])
                    for episode in episodes["episodes"]:
                        play = self.api("media", "/v5/media/play", id=episode["id"])
                        self.assertEqual(play["episodeId"], episode["id"])
                        self.assertGreaterEqual(len(play["mp4"]), 2, "several clarities")
                        for entry in play["mp4"]:
                            self.check_film(entry)
                            films += 1
                elif template == "vplay":
                    self.assertEqual(self.api("video", "/v5/video/profile", id=item_id)["id"], item_id)
                    play = self.api("video", "/v5/video/play", id=item_id)
                    self.assertEqual(play["episodeId"], item_id)
                    for entry in play["mp4"]:
                        self.check_film(entry)
                        films += 1
                elif template == "lplay":
                    play = self.api("live", "/v5/live/play", id=item_id)
                    self.assertEqual(play["live"], item_id)
                    for entry in play["ts"]:
                        self.check_live(entry["infohash"].lower())
        self.assertGreater(films, 0)
        self.assertEqual(len({f["hash"] for f in self.summary["films"]}), len(self.summary["films"]),
                         "every film has a hash of its own")

    def check_live(self, info_hash):
        status, body = self.get(self.ports["media_server"], "/livestream/%s.m3u8?codec=ts" % info_hash)
        self.assertEqual(status, 200)
        segments = [line for line in body.decode("utf-8").splitlines() if line.startswith("http://")]
        self.assertGreaterEqual(len(segments), 3)
        url = urllib.parse.urlsplit(segments[-1])
        status, data = self.get(url.port, url.path)
        self.assertEqual((status, data[:1]), (200, b"\x47"), "an MPEG-TS segment")

    def test_home_page_and_channel_list_offer_every_template(self):
        home = self.api("config", "/v7/config/homepage")
        self.assertGreaterEqual(len(home["focus"]), 3)
        self.assertTrue(all(f["banner"] and f["focus"] for f in home["focus"]), "both carousel layouts have pictures")
        self.assertEqual({b["template"] for b in home["blocks"]}, {"poster", "still"})
        for block in home["blocks"]:
            # The page shows whole rows only: 6 posters or 4 stills a row.
            columns = 6 if block["template"] == "poster" else 4
            self.assertTrue(block["contents"] and len(block["contents"]) % columns == 0, block["name"])
            allowed = {"mplay", "vplay", "mtopic", "vtopic", "web", "lplay"}
            self.assertLessEqual({t["template"] for t in block["contents"]}, allowed)
        channels = self.api("config", "/v7/config/channel")["channels"]
        self.assertEqual({c["template"] for c in channels}, KNOWN_CHANNEL_TEMPLATES)
        subs = self.api("video", "/v5/video/subtitle", channel="ugc")["subtitles"]
        self.assertEqual({s["template"] for s in subs}, {"recommend", "top", "album", "topics", "subchannel"})
        music = self.api("config", "/v5/config/quillmoor")["channel"]
        self.assertTrue(self.api("config", urllib.parse.urlsplit(music["data"]).path)["list"])
        # In review mode the review hosts answer: the same catalogue.
        status, body = self.get(self.ports["webapi"], "/v5/media/episode?id=2001", "px" + HOSTS["media"][2:])
        self.assertEqual(json.loads(body)["data"]["media"], "2001")
        days = [w["code"] for w in self.api("live", "/v5/live/epgdate", id="live1")["weeks"]]
        self.assertEqual(len(days), 7)  # yesterday and six days from today
        states = {}
        for day in days:
            guide = self.api("live", "/v5/live/epg", id="live1", datecode=day)
            self.assertEqual(guide["datecode"], day)
            states[day] = {p["status"] for p in guide["epg"]}
        # Yesterday ended, tomorrow to come, today exactly one programme on air.
        self.assertEqual(states[days[0]], {"2"})
        self.assertEqual(states[days[2]], {"4"})
        today = self.api("live", "/v5/live/epg", id="live1", datecode=days[1])["epg"]
        self.assertEqual([p["status"] for p in today].count("3"), 1, "exactly one programme is on air")
        on_air = next(p["name"] for p in today if p["status"] == "3")
        self.assertEqual(self.api("live", "/v5/live/list", use_focus="1")["lives"][0]["playing"], on_air)

    def test_every_picture_address_is_served_as_an_image(self):
        self.listed_items()
        for path in ("/v5/media/album", "/v5/video/topics", "/v5/live/list", "/v5/user/mediacomment",
                     "/v5/music/list", "/api/iphone/hotapp", "/service/getlastmsg", "/v5/site/list"):
            role = {"album": "media", "topics": "video", "list": "live", "mediacomment": "user", "hotapp": "hotapp",
                    "getlastmsg": "push"}.get(path.rsplit("/", 1)[-1], "config")
            role = "site" if path.startswith("/v5/site") else ("config" if "music" in path else role)
            self.api(role, path, channel="tv")
        urls = {s for payload in self.answers.values() for s in strings_of(payload)
                if s.startswith("http://127.0.0.1:%d/demo/pic/" % self.ports["webapi"])}
        self.assertGreater(len(urls), 20)
        strays = {s for payload in self.answers.values() for s in strings_of(payload)
                  if s.endswith((".jpg", ".png")) and s not in urls}
        self.assertEqual(strays, set(), "pictures outside the demo")
        for url in sorted(urls):
            status, data = self.get(self.ports["webapi"], urllib.parse.urlsplit(url).path)
            self.assertEqual(status, 200, url)
            size = picture_size(data)
            self.assertIsNotNone(size, url)
            self.assertTrue(size[0] >= 16 and size[1] >= 16, (url, size))

    def test_apps_page_lists_every_app_with_its_picture_and_a_line(self):
        apps = self.api("hotapp", "/api/iphone/hotapp")["hotapps"]
        channel = next(c for c in self.api("config", "/v7/config/channel")["channels"] if c["template"] == "capp")
        status, body = self.get(self.ports["webapi"], urllib.parse.urlsplit(channel["url"]).path)
        page = body.decode("utf-8")
        self.assertEqual(status, 200)
        pictures = re.findall(r'<img src="([^"]+)"', page)
        self.assertEqual(len(pictures), len(apps), page)
        for app, picture in zip(apps, pictures):
            with self.subTest(app=app["name"]):
                self.assertEqual(picture, urllib.parse.urlsplit(app["icon"]).path, "the picture the lists show")
                status, data = self.get(self.ports["webapi"], picture)
                self.assertEqual(status, 200)
                self.assertIsNotNone(picture_size(data))
                row = page[page.index(picture):]
                row = row[:row.index("</div>")]
                self.assertIn(app["name"], row)
                self.assertRegex(row, r"<p>[^<]{6,}</p>", "a line on what the app is for")

    def test_channel_tabs_show_pictograms_grey_and_lit(self):
        # The tab button draws a channel's picture unscaled in a 60-point square above its name:
        # a line picture on a transparent ground, grey for the tab and orange for the chosen tab,
        # one picture for each kind of channel (not a coloured card with the name's characters).
        channels = list(self.api("config", "/v7/config/channel")["channels"])
        channels.append(dict(self.api("config", "/v5/config/quillmoor")["channel"], code="music"))
        shown = {}
        for channel in channels:
            for field, lit in (("icon2", False), ("icon3", True)):
                with self.subTest(channel=channel["code"], field=field):
                    status, data = self.get(self.ports["webapi"], urllib.parse.urlsplit(channel[field]).path)
                    self.assertEqual((status, picture_size(data)), (200, (60, 60)))
                    self.assertEqual(data[25], 6, "a PNG with an alpha channel")
                    rgba = rgba_pixels(data)
                    alphas = rgba[3::4]
                    self.assertEqual([alphas[i] for i in (0, 59, 60 * 59, 60 * 60 - 1)], [0] * 4,
                                     "the corners are the bar's own ground")
                    covered = sum(1 for a in alphas if a > 128) / len(alphas)
                    self.assertTrue(0.05 < covered < 0.5, "a line picture, not a card (%.2f covered)" % covered)
                    ink = {tuple(rgba[i:i + 3]) for i in range(0, len(rgba), 4) if rgba[i + 3] == 255}
                    red, green, blue = ink.pop()
                    self.assertEqual(ink, set(), "one colour")
                    self.assertEqual(red - blue > 150, lit, "orange when lit, grey otherwise")
                    self.assertEqual(channel["icon1"] == channel["icon4"] == channel["icon2"], True)
                    shown.setdefault(data, set()).add((channel["code"], lit))
        self.assertEqual(len(shown), 2 * len(channels), "each channel a picture of its own")

    def test_player_ads_open_the_advertisers_page(self):
        # A tap on the player's own ads (pre-roll 5 and 6, pause 7 and 8) opens their link inside
        # the application (inner web): the advertiser's page, HTML with its picture and its text.
        for ap in (5, 6, 7, 8):
            with self.subTest(placement=ap):
                status, body = self.delivered(ap)
                ads = [ad for item in json.loads(body) for ad in item["ad_list"]]
                self.assertEqual([ad["open_type"] for ad in ads], ["inner_web"])
                if ap in (5, 6):
                    # A pre-roll's click area is a band along its foot (left, top, right, bottom
                    # fractions): a tap on the picture above it reaches the player.
                    left, top, right, bottom = (float(v) for v in ads[0]["position"].split(","))
                    self.assertEqual((left, right, bottom), (0, 1, 1))
                    self.assertGreaterEqual(top, 0.5)
                link = urllib.parse.urlsplit(ads[0].get("link") or ads[0]["click_link"])
                self.assertEqual(link.port, self.ports["webapi"])
                request = urllib.request.Request("http://127.0.0.1:%d%s" % (link.port, link.path))
                with urllib.request.urlopen(request, timeout=30) as reply:
                    self.assertEqual(reply.headers.get_content_type(), "text/html")
                    page = reply.read().decode("utf-8")
                self.assertIn("<title>山谷茶园", page)
                pictures = re.findall(r'<img src="([^"]+)"', page)
                self.assertEqual(len(pictures), 1, page)
                status, data = self.get(link.port, urllib.parse.urljoin(link.path, pictures[0]))
                self.assertEqual((status, picture_size(data)), (200, (800, 450)))
                text = re.sub(r"<[^>]+>", "", re.sub(r"<head>.*</head>", "", page, flags=re.S))
                self.assertGreater(len(text.strip()), 100, "the offer in words")
                self.assertNotIn("演示", page)

    def test_a_channel_list_ends_with_its_total(self):
        # Pages of 13 up to the total, each title once; any page past the last is empty.
        for path in ("/v5/media/retrieval", "/v5/media/recommend"):
            with self.subTest(path=path):
                first = self.api("media", path, channel="1", pg="1")
                total = int(first["total"])
                ids = []
                for pg in range(1, (total + 12) // 13 + 1):
                    ids += [m["id"] for m in self.api("media", path, channel="1", pg=str(pg))["medias"]]
                self.assertEqual(len(ids), total)
                self.assertEqual(len(set(ids)), total)
                for past in ((total + 12) // 13 + 1, 9):
                    answer = self.api("media", path, channel="1", pg=str(past))
                    self.assertEqual((answer["medias"], answer["total"]), ([], str(total)), past)

    def test_search_finds_what_the_keyword_names(self):
        # (keyword, long videos found, short videos found): a title's word, a person in the
        # credits, pinyin and its initials, and words that name nothing.
        cases = [("星河", ["星河夜航"], []), ("xinghe", ["星河夜航"], []), ("XHYH", ["星河夜航"], []),
                 ("雾港", ["雾港疑云"], []), ("灯塔", ["灯塔十二夜"], []), ("dengta", ["灯塔十二夜"], []),
                 ("dtsey", ["灯塔十二夜"], []), ("qcdcsc", [], ["清晨的菜市场"]), ("林远", ["守灯人"], []), ("柴犬", [], ["柴犬跳水"]),
                 ("菜市场", [], ["清晨的菜市场"]), ("不存在的片名😀abc", [], []), ("ing", [], [])]
        for keyword, media, videos in cases:
            with self.subTest(keyword=keyword):
                found = self.api("search", "/v5/search/media", q=keyword, pg="1")
                self.assertEqual([m["name"] for m in found["medias"]], media)
                self.assertEqual(int(found["total"]), len(media))
                shorts = self.api("search", "/v5/search/video", q=keyword, pg="1")
                self.assertEqual([v["name"] for v in shorts["videos"]], videos)
                self.assertEqual(self.api("search", "/v5/search/suggestions", q=keyword)["keys"], media + videos)
        # What a search lists opens: its pictures are the stand-in's own addresses.
        item = self.api("search", "/v5/search/media", q="雾港")["medias"][0]
        self.assertIn("127.0.0.1:%d/demo/pic/" % self.ports["webapi"], item["poster"])

    def test_every_title_shown_is_found_by_its_name_and_its_pinyin(self):
        # What the home page, the channel pages and a media page's related list show.
        home = self.api("config", "/v7/config/homepage")
        shown = [(m["template"], m["mid"], m["name"]) for m in home["focus"]]
        for block in home["blocks"]:
            shown += [(m["template"], m["id"], m["name"]) for m in block["contents"]]
        for channel in self.api("config", "/v7/config/channel")["channels"]:
            if channel["template"] in ("cmedia", "cstill"):
                for m in self.api("media", "/v5/media/recommend", channel=channel["id"], pg="1")["medias"]:
                    shown.append(("mplay", m["id"], m["name"]))
            elif channel["template"] == "cvideo":
                for v in self.api("video", "/v5/video/retrieval", channel=channel["id"], pg="1")["videos"]:
                    shown.append(("vplay", v["id"], v["name"]))
        shown += [("mplay", m["id"], m["name"]) for m in self.api("media", "/v5/media/relate", id="1001")["medias"]]
        kinds = {"mplay": ("/v5/search/media", "medias"), "vplay": ("/v5/search/video", "videos")}
        for template, ident, name in shown:
            if template not in kinds:
                continue
            path, key = kinds[template]
            syllables = pinyin.of(name).split()
            for keyword in (name, name[:2], "".join(syllables[:2]), "".join(s[0] for s in syllables)):
                with self.subTest(name=name, keyword=keyword):
                    found = self.api("search", path, q=keyword, pg="1")
                    self.assertIn(ident, [m["id"] for m in found[key]])

    def test_the_first_related_title_leads_on_through_the_catalogue(self):
        # A page plays its first related title once its last episode ends: followed from title to
        # title, the first related ones go round every title of their list before one comes back
        # (two titles naming each other first would swap the page back and forth for ever).
        cases = [("media", "/v5/media/relate", "medias", "1001", 6),  # the catalogue's media
                 ("media", "/v5/media/relate", "medias", "ch2_01", 8),  # a channel page's
                 ("video", "/v5/video/relate", "videos", "sv01", 20),
                 ("video", "/v5/video/relate", "videos", "v301", 3)]
        for role, path, key, start, length in cases:
            with self.subTest(start=start):
                played = [start]
                while True:
                    listed = self.api(role, path, id=played[-1])[key]
                    self.assertTrue(listed, played)
                    if listed[0]["id"] in played:
                        break
                    played.append(listed[0]["id"])
                self.assertEqual(listed[0]["id"], start, "round to the first title: %s" % played)
                self.assertEqual(len(played), length, played)

    def test_channel_items_have_titles_credits_and_pictures_of_their_own(self):
        names, people, posters = set(), set(), set()
        for cid in ("1", "2", "3", "5"):
            for item in self.api("media", "/v5/media/recommend", channel=cid, pg="1")["medias"]:
                profile = self.api("media", "/v5/media/profile", id=item["id"])
                names.add(profile["name"])
                people.add(profile["director"] + profile["actor"])
                posters.add(item["poster"])
                self.assertNotIn("演示", profile["name"] + profile["director"] + profile["actor"] +
                                 profile["description"], item["id"])
                self.assertGreater(len(profile["description"]), 10, item["id"])
        count = 13 + 8 * 3
        self.assertEqual(len(names), count)
        self.assertGreater(len(people), count // 2)
        self.assertEqual(len(posters), count)
        for item in self.api("video", "/v5/video/retrieval", channel="4", pg="1")["videos"]:
            profile = self.api("video", "/v5/video/profile", id=item["id"])
            self.assertNotIn("演示", profile["name"] + profile["brief"], item["id"])

    def test_ad_configuration_names_the_ad_server(self):
        config = self.api("adconfig", "/interface/config")
        status, body = self.get(self.ports["adserver"], "/interface/config")
        self.assertEqual(status, 200)
        self.assertEqual(config, json.loads(body), "the same file the ad server stand-in gives")

    def delivered(self, ap):
        """The delivery of placement `ap` with its ads: a capped pre-roll is asked until its turn."""
        for _ in range(ads_player.PREROLL_EVERY):
            status, body = self.get(self.ports["adserver"], "/deliver/%d" % ap)
            if status != 200 or json.loads(body):
                break
        return status, body

    def test_preroll_goes_before_every_third_film(self):
        for ap in ads_player.PREROLL:
            with self.subTest(placement=ap):
                self.delivered(ap)  # its turn: the next ads come three asks later
                had = [bool(json.loads(self.get(self.ports["adserver"], "/deliver/%d" % ap)[1]))
                       for _ in range(2 * ads_player.PREROLL_EVERY)]
                self.assertEqual(had, [False, False, True, False, False, True])

    def test_ad_server_delivers_the_demo_ads(self):
        for ap in range(9):
            with self.subTest(placement=ap):
                status, body = self.delivered(ap)
                self.assertEqual(status, 200)
                answer = json.loads(body)
                # A list of ads, or of placements each with its "ad_list".
                ads = [e for item in answer for e in item.get("ad_list", [item])]
                for ad in ads:
                    if "material" not in ad:
                        continue  # a partner's ad, shown by its slot
                    url = urllib.parse.urlsplit(ad["material"])
                    self.assertEqual(url.port, self.ports["webapi"])
                    status, data = self.get(url.port, url.path)
                    self.assertEqual(status, 200, ad)
                    self.assertTrue(data[4:8] == b"ftyp" or picture_size(data), ad)
                self.assertTrue(ads, "every placement has ads")
                if ap in (7, 8):
                    # The player's own pause ad opens its page over the player: a tap the person sees.
                    self.assertEqual({ad.get("open_type") for ad in ads if "material" in ad}, {"inner_web"})

    def test_icon_ad_is_a_picture_for_the_tab_bar(self):
        # The tab bar draws the icon ad into its 82 by 56 point frame beside the tabs: a picture
        # at two pixels a point on a transparent ground (the bar's own shows around it), drawn
        # in more than one colour, as a service's icon is; not a coloured card with a word.
        status, body = self.delivered(1)
        self.assertEqual(status, 200)
        ads = [ad for item in json.loads(body) for ad in item["ad_list"]]
        status, data = self.get(self.ports["webapi"], urllib.parse.urlsplit(ads[0]["material"]).path)
        self.assertEqual((status, picture_size(data)), (200, (164, 112)))
        self.assertEqual(data[25], 6, "a PNG with an alpha channel")
        rgba = rgba_pixels(data)
        alphas = rgba[3::4]
        self.assertEqual([alphas[i] for i in (0, 163, 164 * 111, 164 * 112 - 1)], [0] * 4, "clear corners")
        covered = sum(1 for a in alphas if a > 128) / len(alphas)
        self.assertTrue(0.1 < covered < 0.6, "a drawing on the bar, not a card (%.2f covered)" % covered)
        inks = {tuple(v // 32 for v in rgba[i:i + 3]) for i in range(0, len(rgba), 4) if rgba[i + 3] == 255}
        self.assertGreaterEqual(len(inks), 3, "drawn in several colours")

    def test_launch_ad_fits_the_screen_that_asks(self):
        # The launch screen's ad area: the screen's width, 188 points above its bottom left to
        # the launch picture; a request without a screen gets the device's 1024*768 one.
        cases = [("screen=1024*768", (1024, 580)), ("screen=2048*1536", (2048, 1160)), ("", (1024, 580)),
                 ("screen=1024x768%3Cb%3E", (1024, 580))]
        for query, size in cases:
            with self.subTest(query=query):
                status, body = self.get(self.ports["adserver"], "/deliver/0?mac=&" + query)
                self.assertEqual(status, 200)
                ad = json.loads(body)[0]["ad_list"][0]
                status, data = self.get(self.ports["webapi"], urllib.parse.urlsplit(ad["material"]).path)
                self.assertEqual((status, picture_size(data)), (200, size), ad["material"])

    def test_partner_sdk_fills_the_feed_slot(self):
        status, body = self.get(self.ports["adserver"], "/sdk/partner/slot/feed-slot-1?count=1")
        self.assertEqual(status, 200)
        ads = json.loads(body)["ads"]
        self.assertEqual([a["title"] for a in ads], ["冬日好物推荐"])
        url = urllib.parse.urlsplit(ads[0]["img"])
        status, data = self.get(url.port, url.path)
        self.assertEqual(status, 200)
        self.assertTrue(picture_size(data))
        # The duplicate position's slot has no creative.
        status, body = self.get(self.ports["adserver"], "/sdk/partner/slot/feed-slot-2")
        self.assertEqual(json.loads(body), {"ads": []})

    def test_ad_materials_are_served(self):
        self.assertEqual({a["placement"] for a in self.summary["ads"]}, set(range(9)))
        for ad in self.summary["ads"]:
            with self.subTest(ad=ad["url"]):
                status, data = self.get(self.ports["webapi"], ad["url"])
                self.assertEqual(status, 200)
                if ad["url"].endswith(".mp4"):
                    self.assertEqual(data[4:8], b"ftyp")
                else:
                    self.assertIsNotNone(picture_size(data))

    def test_answers_by_item_need_a_known_item(self):
        # Unknown, empty, missing or path-like ids get no answer rather than another item's.
        cases = [("id=2001", 200), ("id=2001&cl=ipad", 200), ("id=9999", 404), ("id=", 404), ("", 404),
                 ("id=../../../catalogue", 404), ("id=x/../2001", 404), ("id=..", 404)]
        for path in ("/v5/media/profile", "/v5/media/play", "/v5/media/episode"):
            for query, expected in cases:
                with self.subTest(path=path, query=query):
                    if path == "/v5/media/play" and expected == 200:
                        query = query.replace("2001", "200101")
                    status, _ = self.get(self.ports["webapi"], path + "?" + query, HOSTS["media"])
                    self.assertEqual(status, expected)
        status, _ = self.get(self.ports["webapi"], "/demo/../catalogue.json")
        self.assertEqual(status, 404)
        status, _ = self.get(self.ports["webapi"], "/demo/%2e%2e/catalogue.json")
        self.assertEqual(status, 404)


class PlaceholderTest(unittest.TestCase):
    def test_days_times_and_programme_states_follow_the_service_zone(self):
        # 2026-03-01 16:30 UTC is 2026-03-02 00:30 in the service's zone.
        at = 1772382600
        day = 1772380800  # 2026-03-02 00:00 UTC+8
        cases = [("{{DAY:0}}", "20260302"), ("{{DAY:-1}}", "20260301"), ("{{DAY:1}}", "20260303"),
                 ("{{AT:0:0000}}", str(day)), ("{{AT:1:0130}}", str(day + 86400 + 5400)),
                 ("{{STATUS:0:0000:0030}}", "2"), ("{{STATUS:0:0000:0031}}", "3"), ("{{STATUS:0:0030:0100}}", "3"),
                 ("{{STATUS:0:0031:0100}}", "4"), ("{{STATUS:-1:2200:2400}}", "2"),
                 ("http://{{WEBAPI}}/demo/x {{MEDIA}}", "http://127.0.0.1:1/demo/x 127.0.0.1:2"),
                 ("{{OTHER}} {{DAY:x}}", "{{OTHER}} {{DAY:x}}"),
                 ("{{NOW:0000-0030=夜;0030-2400=日}}/{{NEXT:0000-0030=夜;0030-2400=日}}", "日/夜"),
                 ("{{NOW:0000-0031=夜;0031-2400=日}}/{{NEXT:0000-0031=夜;0031-2400=日}}", "夜/日"),
                 ("{{NOW:0100-0200=x}}", ""), ("{{NOW:}}", "")]
        for text, expected in cases:
            with self.subTest(text=text):
                self.assertEqual(webapi.fill_placeholders(text, "127.0.0.1:1", "127.0.0.1:2", at=at), expected)
        # The asked day: a "datecode" within a month of today, else today.
        asked = [("20260301", -1, "20260301 %d 2" % (day - 86400 + 3600)),
                 ("20260302", 0, "20260302 %d 3" % (day + 3600)),
                 ("20260303", 1, "20260303 %d 4" % (day + 86400 + 3600)),
                 ("20260230", 0, None), ("2026030", 0, None), ("20990101", 0, None), ("", 0, None)]
        for datecode, offset, text in asked:
            with self.subTest(datecode=datecode):
                self.assertEqual(webapi.asked_day([("id", "live1"), ("datecode", datecode)], at=at), offset)
                if text:
                    guide = "{{ASKED_DAY}} {{ASKED_AT:0100}} {{ASKED_STATUS:0000:0100}}"
                    self.assertEqual(webapi.fill_placeholders(guide, "", "", at=at, day=offset), text)


class LivePlaylistTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="vm.live.")
        for n in range(3):
            with open(os.path.join(self.folder, "seg_%03d.ts" % n), "wb") as f:
                f.write(bytes([0x47]) * (188 * (n + 1)))
        self.live = {"channel": "c1", "segment_seconds": 4, "segments": ["seg_000.ts", "seg_001.ts", "seg_002.ts"]}

    def tearDown(self):
        shutil.rmtree(self.folder)

    def records(self, at):
        text = demo_service.playlist(self.folder, "ab" * 20, self.live, at)
        lines = text.splitlines()
        sequence = int(next(l for l in lines if l.startswith("#EXT-X-MEDIA-SEQUENCE:")).split(":")[1])
        numbers = [int(l.split(":")[1]) for l in lines if l.startswith("#EXT-VELMORIN-CHUNKSEQ:")]
        sizes = [int(l.split(":")[1]) for l in lines if l.startswith("#EXT-VELMORIN-CHUNKSIZE:")]
        names = [l.rsplit("/", 1)[1] for l in lines if l.startswith("http://")]
        return sequence, numbers, sizes, names

    def test_window_slides_with_the_clock_and_cycles_the_segments(self):
        at = 1772382600
        sequence, numbers, sizes, names = self.records(at)
        self.assertEqual(numbers, list(range(sequence, sequence + demo_service.WINDOW)))
        self.assertEqual(numbers[-1], at // 4 - 1, "the window ends before the segment being recorded")
        # Each name is its own file, cut from the cycle's segment (n mod 3).
        self.assertEqual(sizes, [188 * (n % 3 + 1) for n in numbers])
        for name, size in zip(names, sizes):
            self.assertEqual(os.path.getsize(os.path.join(self.folder, name)), size)
        self.assertEqual(names[-1], "ch_c1_20260302002956_%d.ts" % numbers[-1], "start time in UTC+8")
        # Four seconds later: one step on, the oldest names still there for slow readers, none piling up.
        later_sequence, _numbers, _sizes, _names = self.records(at + 4)
        self.assertEqual(later_sequence, sequence + 1)
        self.assertEqual(len([n for n in os.listdir(self.folder) if n.startswith("ch_")]), demo_service.WINDOW + 1)
        self.records(at + 400)
        kept = [n for n in os.listdir(self.folder) if n.startswith("ch_")]
        self.assertEqual(len(kept), demo_service.WINDOW)


@unittest.skipUnless(shutil.which("ffmpeg") and shutil.which("ffprobe"), "ffmpeg is not installed")
class LiveEncoderTest(unittest.TestCase):
    """The channel's segments as the demo service records them: each a moment of its own, the
    picture and the times running on from one to the next, never back to a cycle's start."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="vm.live.")
        self.addCleanup(shutil.rmtree, self.folder)
        self.live = {"channel": "c1", "segment_seconds": 4, "segments": [],
                     "encoder": media.live_encoder("直播", "0x14505c", 4)}

    def probe(self, path, what):
        out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", what, "-of", "json", path],
                             capture_output=True, text=True, check=True).stdout
        return json.loads(out)

    def first_frame(self, path):
        return subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-frames:v", "1", "-f", "rawvideo",
                               "-pix_fmt", "gray", "-"], capture_output=True, check=True).stdout

    def test_segments_run_on_in_picture_and_time(self):
        text = demo_service.playlist(self.folder, "ab" * 20, self.live, 1772382600)
        paths = [os.path.join(self.folder, l.rsplit("/", 1)[1]) for l in text.splitlines() if l.startswith("http")]
        self.assertEqual(len(paths), demo_service.WINDOW)
        starts = [float(self.probe(p, "format=start_time")["format"]["start_time"]) for p in paths]
        for before, after in zip(starts, starts[1:]):
            self.assertAlmostEqual(after - before, 4, delta=0.05, msg="segment starts %s" % starts)
        # The sound of one ends where the next one's begins.
        for before, after in zip(paths, paths[1:]):
            packets = self.probe(before, "packet=pts_time,duration_time:stream=codec_type")
            audio = [p for p in packets["packets"] if "duration_time" in p][-1]
            first = self.probe(after, "packet=pts_time")["packets"]
            self.assertLess(float(audio["pts_time"]) + float(audio["duration_time"]),
                            min(float(p["pts_time"]) for p in first) + 0.05)
        # Each shows its own moment of the clock.
        frames = [self.first_frame(p) for p in paths]
        self.assertEqual(len(set(frames)), len(frames))
        self.assertFalse(os.listdir(self.folder) and [n for n in os.listdir(self.folder) if n.startswith("encoding")])


class GeneratorTest(unittest.TestCase):
    def test_films_are_filed_under_their_metafile_hash_and_reproducible(self):
        scratch = tempfile.mkdtemp(prefix="vm.film.")
        try:
            hashes = []
            for run in (1, 2):
                source = os.path.join(scratch, "f%d.mp4" % run)
                media.encode_film(source, 1, 160, 90, "0x334455", "重现", 100)
                root = os.path.join(scratch, "media%d" % run)
                info_hash, size = media.make_film(source, root, "f.mp4")
                film = os.path.join(root, "play", info_hash, "f.mp4")
                metafile = media.metafile_path(root, info_hash)
                self.assertEqual(os.path.getsize(film), size)
                # The metafile's pieces are the film's 256 KiB pieces.
                with open(film, "rb") as f:
                    data = f.read()
                with open(metafile, "rb") as f:
                    meta = f.read()
                self.assertIn(b"12:piece lengthi262144e", meta)
                self.assertIn(hashlib.sha1(data[:262144]).digest(), meta)
                self.assertEqual(media.read_info_hash(metafile), info_hash)
                hashes.append(info_hash)
            self.assertEqual(hashes[0], hashes[1])
        finally:
            shutil.rmtree(scratch)

    def test_a_folder_that_is_no_catalogue_is_never_replaced(self):
        scratch = tempfile.mkdtemp(prefix="vm.keep.")
        try:
            keep = os.path.join(scratch, "notes.txt")
            with open(keep, "w") as f:
                f.write("mine")
            single = os.path.join(scratch, "file")
            with open(single, "w") as f:
                f.write("mine too")
            for out in (scratch, single):
                with self.subTest(out=out):
                    self.assertEqual(make_demo.main(["--out", out, "--seconds", "1", "--cache", "off"]), 2)
            with open(keep) as f:
                self.assertEqual(f.read(), "mine")
            self.assertTrue(os.path.isfile(single))
        finally:
            shutil.rmtree(scratch)

    def test_picture_reader_refuses_truncated_images(self):
        scratch = tempfile.mkdtemp(prefix="vm.pic.")
        try:
            media.draw_pictures(scratch, [("a.jpg", (64, 48, "0x112233", "标题", "")),
                                          ("b.png", (40, 40, "0x445566", "图", ""))])
            for name, size in (("a.jpg", (64, 48)), ("b.png", (40, 40))):
                with open(os.path.join(scratch, name), "rb") as f:
                    data = f.read()
                self.assertEqual(picture_size(data), size)
                self.assertIsNone(picture_size(data[:-10]))
        finally:
            shutil.rmtree(scratch)



# Two whole catalogues drawn, the longest case by far (90 s each on two busy
# cores): a test of its own, so that it has its own time bound and runs beside
# the other cases.
class CatalogueRunsTest(unittest.TestCase):
    def test_two_runs_give_the_same_bytes(self):
        # Films are encoded side by side and finish in any order; nothing may depend on that order.
        # The first run keeps its catalogue in a cache, the second draws its own (no cache), and a
        # third folder copies the first's: all three the same bytes.
        scratch = tempfile.mkdtemp(prefix="vm.twice.")
        cache = os.path.join(scratch, "cache")
        small = ["--seconds", "1", "--live-segments", "3", "--segment-seconds", "1"]

        def digest(out):
            files = {}
            for root, _dirs, names in os.walk(out):
                for name in names:
                    with open(os.path.join(root, name), "rb") as f:
                        files[os.path.relpath(os.path.join(root, name), out)] = hashlib.sha1(f.read()).hexdigest()
            return files

        try:
            digests = []
            for run, kept in (("a", cache), ("b", "off")):
                out = os.path.join(scratch, run)
                self.assertEqual(make_demo.main(["--out", out, "--jobs", "4", "--cache", kept] + small), 0)
                digests.append(digest(out))
            self.assertEqual(digests[0], digests[1])
            # An unchanged rerun keeps the catalogue as it is.
            before = os.stat(os.path.join(scratch, "b", "catalogue.json")).st_mtime_ns
            self.assertEqual(make_demo.main(["--out", os.path.join(scratch, "b"), "--cache", "off"] + small), 0)
            self.assertEqual(os.stat(os.path.join(scratch, "b", "catalogue.json")).st_mtime_ns, before)
            # A new folder with the same inputs takes the kept catalogue, drawing nothing.
            with mock.patch.object(make_demo, "generate", side_effect=AssertionError("drawn again")):
                self.assertEqual(make_demo.main(["--out", os.path.join(scratch, "c"), "--cache", cache] + small), 0)
            self.assertEqual(digest(os.path.join(scratch, "c")), digests[0])
            # Other options are other inputs: the kept catalogue is not theirs.
            drawn = []

            def draw(out, _args, _stamp):
                drawn.append(out)
                os.makedirs(out)

            with mock.patch.object(make_demo, "generate", side_effect=draw):
                make_demo.main(["--out", os.path.join(scratch, "d"), "--cache", cache, "--seconds", "2",
                                "--live-segments", "3", "--segment-seconds", "1"])
            self.assertEqual(drawn, [os.path.join(scratch, "d")])
        finally:
            shutil.rmtree(scratch)


if __name__ == "__main__":
    unittest.main()

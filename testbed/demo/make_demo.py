#!/usr/bin/python3
"""Generates the demo catalogue that vmtestbed serves with --demo.

    make_demo.py --out DIR [--seconds N] [--live-segments N] [--jobs N] [--force] [--cache DIR|off]

Writes into DIR (replaced whole, through DIR.tmp, so an interrupted run leaves
the previous catalogue or none, never half of one):

  webapi/<role>/<path>.json          answers of the web-API stand-in
  webapi/<role>/<path>/<p>=<v>.json  answers for one value of query parameter <p>
  files/pic/*.jpg|png                posters, stills, banners and icons
  files/pages/*.html|jpg             in-app web pages (the ads' landing page with its picture)
  files/music/*                      the music channel's songs
  media/play/<hash>/<name>.mp4       every film, with its metafile <hash>.vmp beside it
  media/livestream/<hash>/seg_*.ts   the live channel's segments and live.json (with the arguments
                                     of its encoder, which the demo service runs as the clock goes)
  catalogue.json                     what was made: films with hashes, the live channel, pictures
  ads.json                           the ad server's delivery answers by placement (set when served),
                                     and under "every" the placements answered on every Nth ask
  stamp                              inputs of this run; an equal stamp makes the next run a no-op

Deterministic: the same script and options give the same bytes and hashes.
So every catalogue made is also kept under its stamp in a cache folder
(--cache; default $VM_DEMO_CACHE or ~/.cache/velmorin-demo, "off" for none;
the newest CACHE_KEEP stamps), and a new folder with the same inputs (a build
folder of a clean clone, as CI makes) copies it instead of drawing it again.
"""

import argparse
import concurrent.futures
import hashlib
import html
import json
import os
import re
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

sys.path.insert(1, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))  # the vmtestbed package
import ads_player  # noqa: E402
import catalogue  # noqa: E402
import pictograms  # noqa: E402
import search_live_music  # noqa: E402
import media  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
BUNDLED = os.path.join(HERE, "..", "vmtestbed", "fixtures", "webapi")
GENERIC_PICTURE = "g_demo.jpg"
PICTURES_PER_RUN = 12
CACHE_KEEP = 3
FILMS_PER_RUN = 5


def live_hash(channel_id):
    """The live channel's stream hash: fixed by its id, as no metafile names it."""
    return hashlib.sha1(("demo live " + channel_id).encode("utf-8")).hexdigest()


# Modules of the testbed package whose content shapes the catalogue's bytes.
PACKAGE_INPUTS = ("mkfilm.py", "bencode.py", os.path.join("services", "ad_server.py"))


def stamp_text(args):
    h = hashlib.sha256()
    scripts = [os.path.join(HERE, n) for n in sorted(os.listdir(HERE))
               if n.endswith(".py") and not n.endswith("_test.py")]
    package = [os.path.join(HERE, "..", "vmtestbed", n) for n in PACKAGE_INPUTS]
    for path in scripts + [p for p in package if os.path.isfile(p)]:
        with open(path, "rb") as f:
            h.update(os.path.basename(path).encode() + b"\0" + f.read())
    for root, _dirs, files in sorted(os.walk(BUNDLED)):
        for name in sorted(files):
            with open(os.path.join(root, name), "rb") as f:
                h.update(name.encode() + b"\0" + f.read())
    options = {"seconds": args.seconds, "live_segments": args.live_segments, "segment_seconds": args.segment_seconds}
    return json.dumps({"inputs": h.hexdigest(), "options": options}, sort_keys=True) + "\n"


def placement_answer(ap, ads):
    """The ad server's answer of one placement: a list of {"ap", "ad_list"} (the application
    reads nothing else); ads still given as a bare list are put under their placement."""
    if all(isinstance(a, dict) and "ad_list" in a for a in ads):
        return ads
    return [{"ap": str(ap), "ad_list": list(ads)}]


def write_json(path, obj):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        json.dump(obj, f, ensure_ascii=False, indent=1, sort_keys=True)
        f.write("\n")


def _rewrite_pictures(obj):
    """Points the bundled fixtures' invented picture hosts at the demo's generic picture."""
    if isinstance(obj, dict):
        return {k: _rewrite_pictures(v) for k, v in obj.items()}
    if isinstance(obj, list):
        return [_rewrite_pictures(v) for v in obj]
    if isinstance(obj, str) and re.match(r"https?://img\.vmtestbed\.invalid/", obj):
        return catalogue.pic_url(GENERIC_PICTURE)
    return obj


def copy_bundled(webapi_dir, generated):
    """Every bundled answer the catalogue does not make (sites, aggregates, platform list,
    configuration), so each request the application makes is answered. A path the catalogue
    answers by item gets no bundled default: it would name items the catalogue does not hold."""
    by_item = {os.path.dirname(rel) + ".json" for rel in generated if "=" in os.path.basename(rel)}
    count = 0
    for root, _dirs, files in os.walk(BUNDLED):
        for name in files:
            # Review hosts fall back to the same answers, so the catalogue stays one in review mode.
            if not name.endswith(".json") or ".golden." in name or root == BUNDLED or \
                    os.path.relpath(root, BUNDLED).split(os.sep)[0] == "review":
                continue
            rel = os.path.relpath(os.path.join(root, name), BUNDLED)
            if rel in generated or rel in by_item:
                continue
            with open(os.path.join(root, name), encoding="utf-8") as f:
                obj = json.load(f)
            write_json(os.path.join(webapi_dir, rel), _rewrite_pictures(obj))
            count += 1
    return count


PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>{title}</title></head>
<body style="font-family: sans-serif; background: #f4f1ea; margin: 2em">
<h1>{title}</h1><p>{text}</p></body></html>
"""


def advertiser_page(a):
    """The landing page of the player's ads: the shop's picture, its offer and where to find it."""
    e = html.escape
    offers = "".join("<li>%s · %s <b>¥%s</b></li>" % (e(n), e(w), e(p)) for n, w, p in a["offers"])
    return ADVERTISER_PAGE.format(title=e(a["title"]), name=e(a["name"]), picture=e(a["picture"]),
                                  width=a["picture_size"][0], height=a["picture_size"][1], caption=e(a["caption"]),
                                  lead=e(a["lead"]), offers=offers, terms=e(a["terms"]), shop=e(a["shop"]))


ADVERTISER_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><meta name="viewport" content="width=device-width">
<title>{title}</title></head>
<body style="font-family: sans-serif; background: #f6f3ec; color: #2d2a24; margin: 0">
<img src="{picture}" width="{width}" height="{height}" alt="{name}：{caption}" style="width: 100%; height: auto">
<div style="padding: 1em 2em">
<h1>{title}</h1>
<p>{lead}</p>
<h2>本季推荐</h2>
<ul>{offers}</ul>
<p>{terms}</p>
<p>{shop}</p>
</div></body></html>
"""


def ad_subtitle(title, height):
    """The line under an ad picture's title: the advertiser's offer on its own ads."""
    if title == catalogue.ADVERTISER["name"]:
        return catalogue.ADVERTISER["caption"]
    return "演示广告" if height >= 150 else ""


def write_pages(folder):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, catalogue.ADVERTISER["page"]), "w", encoding="utf-8") as f:
        f.write(advertiser_page(catalogue.ADVERTISER))
    pages = {"winter.html": ("冬日片单", "适合冬天的温暖故事：守灯人、小熊的四季、远山的回声。"),
             "share.html": ("分享", "演示目录的分享页。")}
    for key, name, line in catalogue.HOTAPPS:
        pages["app_%s.html" % key] = (name, line)
    for name, (title, text) in pages.items():
        with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
            f.write(PAGE.format(title=title, text=text))
    with open(os.path.join(folder, "apps.html"), "w", encoding="utf-8") as f:
        f.write(apps_page(catalogue.HOTAPPS))


def apps_page(apps):
    """The hot-apps channel's page: every app with its picture (the one the app lists show), its
    name leading to its own page, and one line on what it is for."""
    e = html.escape
    rows = "".join(APP_ROW.format(key=e(key), name=e(name), line=e(line)) for key, name, line in apps)
    return APPS_PAGE.format(rows=rows)


APPS_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><meta name="viewport" content="width=device-width">
<title>应用推荐</title></head>
<body style="font-family: sans-serif; background: #f4f1ea; color: #2d2a24; margin: 2em">
<h1>应用推荐</h1>
<p>编辑挑选的好用应用，点名字看介绍。</p>
{rows}</body></html>
"""

APP_ROW = """<div style="padding: 0.5em 0">
<img src="/demo/pic/i_{key}.png" width="64" height="64" alt="{name}">
<h3><a href="app_{key}.html">{name}</a></h3>
<p>{line}</p>
</div>
"""


def generate(out, args, stamp):
    started = time.monotonic()
    tmp = out + ".tmp"
    shutil.rmtree(tmp, ignore_errors=True)
    media_root = os.path.join(tmp, "media")
    pic_dir = os.path.join(tmp, "files", "pic")
    os.makedirs(pic_dir)
    os.makedirs(os.path.join(tmp, "files", "music"))
    os.makedirs(os.path.join(tmp, "files", "ads"))
    os.makedirs(os.path.join(media_root, "play"))
    work = os.path.join(tmp, "work")
    os.makedirs(work)
    lhash = live_hash(catalogue.LIVE["id"])

    plan = catalogue.build(None, args.seconds, lhash)
    print("demo catalogue: encoding %d films of up to %d s (and %d copies), %d pictures, a live channel "
          "(%d ffmpeg runs at once)" % (len(plan.film_plan), args.seconds, len(plan.film_copies),
                                        len(plan.pictures) + 1, args.jobs), flush=True)
    films = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        def films_run(first, entries):
            # Films go to ffmpeg in runs of FILMS_PER_RUN consecutive plan entries: the runs are
            # cut by the plan, never by the order other runs finish in, so the bytes do not vary.
            sources = []
            for index, entry in enumerate(entries, first):
                key, code, file_name, title, width, height, kbps, colour, seconds = entry
                # The tone follows the plan too.
                sources.append((os.path.join(work, file_name), seconds, width, height, colour, title, kbps,
                                330 + 110 * (index % 4)))
            media.encode_films(sources)
            made = []
            for entry, source in zip(entries, sources):
                key, code, file_name = entry[:3]
                for copy_key, copy_code, copy_name, base in plan.film_copies:
                    if (base, copy_code) == (key, code):
                        copy_source = os.path.join(work, copy_name)
                        media.distinct_copy(source[0], copy_source, copy_key)
                        made.append(((copy_key, copy_code),
                                     media.make_film(copy_source, media_root, copy_name) + (copy_name,)))
                made.append(((key, code), media.make_film(source[0], media_root, file_name) + (file_name,)))
            return len(entries), made

        def live():
            folder = os.path.join(media_root, "livestream", lhash)
            names = media.encode_live_segments(folder, args.live_segments, args.segment_seconds,
                                               catalogue.LIVE["name"], catalogue.LIVE["colour"])
            # The cycle stands in only where the demo service cannot run the encoder.
            write_json(os.path.join(folder, "live.json"),
                       {"channel": catalogue.LIVE["id"], "segment_seconds": args.segment_seconds,
                        "segments": names,
                        "encoder": media.live_encoder(catalogue.LIVE["name"], catalogue.LIVE["colour"],
                                                      args.segment_seconds)})
            return names

        def ad_video(entry):
            _ap, name, seconds, title = entry
            media.encode_film(os.path.join(tmp, "files", "ads", name), seconds, 480, 270, "0xb03a2e", title, 200,
                              tone_hz=880)

        def music(entry):
            key, _name, _singer, hz = entry
            media.encode_audio(os.path.join(tmp, "files", "music", key + ".mp3"), catalogue.MUSIC_SECONDS, hz)

        jobs = [pool.submit(films_run, at, plan.film_plan[at:at + FILMS_PER_RUN])
                for at in range(0, len(plan.film_plan), FILMS_PER_RUN)]
        live_job = pool.submit(live)
        other = [pool.submit(music, entry) for entry in catalogue.MUSIC + search_live_music.PLAYLIST_SONGS]
        other += [pool.submit(ad_video, entry) for entry in catalogue.AD_VIDEOS]
        a = catalogue.ADVERTISER
        os.makedirs(os.path.join(tmp, "files", "pages"))
        other.append(pool.submit(media.draw_pictures, os.path.join(tmp, "files", "pages"),
                                 [(a["picture"], a["picture_size"] + (a["colour"], a["name"], a["caption"]))], True))
        other.append(pool.submit(media.draw_pictures, os.path.join(tmp, "files", "ads"),
                                 [(name, (w, h, "0xb03a2e", title, ad_subtitle(title, h)))
                                  for ap, name, w, h, title in catalogue.AD_PICTURES if ap != catalogue.ICON_AD]))
        other += [pool.submit(pictograms.draw_icon_ad, os.path.join(tmp, "files", "ads"), name, w, h, title)
                  for ap, name, w, h, title in catalogue.AD_PICTURES if ap == catalogue.ICON_AD]
        drawn = sorted(plan.pictures.items())
        pictures = [p for p in drawn if p[1][0] != catalogue.PICTOGRAM]
        pictures += [(GENERIC_PICTURE, (400, 300, "0x556070", "演示", "Velmorin"))]
        other.append(pool.submit(pictograms.draw, pic_dir,
                                 [(name, drawing[1:]) for name, drawing in drawn if drawing[0] == catalogue.PICTOGRAM]))
        for at in range(0, len(pictures), PICTURES_PER_RUN):
            other.append(pool.submit(media.draw_pictures, pic_dir, pictures[at:at + PICTURES_PER_RUN], True))
        done = 0
        for job in jobs:
            count, made = job.result()
            films.update(made)
            done += count
            print("demo catalogue: %d of %d films" % (done, len(plan.film_plan)), flush=True)
        segments = live_job.result()
        for job in other:
            job.result()
    shutil.rmtree(work)

    final = catalogue.build(films, args.seconds, lhash)
    if set(final.pictures) != set(plan.pictures):
        raise RuntimeError("the catalogue's pictures changed between its plan and its answers")
    webapi_dir = os.path.join(tmp, "webapi")
    for rel, payload in final.payloads.items():
        write_json(os.path.join(webapi_dir, rel), payload)
    copied = copy_bundled(webapi_dir, set(final.payloads))
    write_pages(os.path.join(tmp, "files", "pages"))
    summary = {
        "films": [{"id": key, "clarity": code, "hash": h, "size": size, "file": name}
                  for (key, code), (h, size, name) in sorted(films.items())],
        "live": {"id": catalogue.LIVE["id"], "hash": lhash, "segments": segments,
                 "segment_seconds": args.segment_seconds},
        "media": [m["id"] for m in catalogue.MEDIA],
        "videos": [v["id"] for v in catalogue.VIDEOS],
        "pictures": sorted(final.pictures) + [GENERIC_PICTURE],
        "seconds": args.seconds,
        "ads": [{"placement": ap, "file": "files/ads/" + name, "url": "/demo/ads/" + name}
                for ap, name, *_rest in sorted(catalogue.AD_PICTURES + catalogue.AD_VIDEOS)],
    }
    write_json(os.path.join(tmp, "catalogue.json"), summary)
    ads = {str(ap): placement_answer(ap, ads)
           for ap, ads in ads_player.with_player_ads(catalogue.ad_answers()).items()}
    ads["every"] = {str(ap): ads_player.PREROLL_EVERY for ap in ads_player.PREROLL}
    write_json(os.path.join(tmp, "ads.json"), ads)
    with open(os.path.join(tmp, "stamp"), "w", encoding="utf-8") as f:
        f.write(stamp)
    replace_whole(tmp, out)
    print("demo catalogue: %d films, %d pictures, %d answers (%d bundled), live %s; %.1f s -> %s" % (
        len(films), len(summary["pictures"]), len(final.payloads) + copied, copied, lhash,
        time.monotonic() - started, out), flush=True)


def replace_whole(tmp, out):
    """Puts the finished catalogue in TMP in the place of OUT's."""
    old = out + ".old"
    shutil.rmtree(old, ignore_errors=True)
    if os.path.exists(out):
        os.replace(out, old)
    os.replace(tmp, out)
    shutil.rmtree(old, ignore_errors=True)


def cache_entry(cache, stamp):
    """The cache folder of the catalogue with this stamp, or None without a cache."""
    if not cache or cache == "off":
        return None
    return os.path.join(os.path.abspath(cache), hashlib.sha256(stamp.encode("utf-8")).hexdigest()[:32])


def read_stamp(folder):
    try:
        with open(os.path.join(folder, "stamp"), encoding="utf-8") as f:
            return f.read()
    except OSError:
        return None


def copy_from_cache(entry, out, stamp):
    """Copies the cached catalogue of this stamp to OUT; False when there is none."""
    if read_stamp(entry) != stamp:
        return False
    tmp = out + ".tmp"
    shutil.rmtree(tmp, ignore_errors=True)
    try:
        shutil.copytree(entry, tmp)
    except OSError:
        shutil.rmtree(tmp, ignore_errors=True)
        return False
    replace_whole(tmp, out)
    try:
        os.utime(os.path.join(out, "stamp"))  # newer than the inputs of this checkout, as a drawing's
        os.utime(entry)  # the newest used
    except OSError:
        pass
    return True


def keep_in_cache(out, entry):
    """Keeps a copy of the catalogue just made (written whole under another name, then
    renamed), and only the newest CACHE_KEEP catalogues. A cache that cannot be
    written costs the next folder a drawing, nothing else."""
    cache = os.path.dirname(entry)
    tmp = "%s.tmp%d" % (entry, os.getpid())
    try:
        if read_stamp(entry) is not None and read_stamp(entry) == read_stamp(out):
            os.utime(entry)  # kept already (another folder drew it too): left whole for its readers
            return
        os.makedirs(cache, exist_ok=True)
        shutil.rmtree(tmp, ignore_errors=True)
        shutil.copytree(out, tmp)
        shutil.rmtree(entry, ignore_errors=True)
        os.replace(tmp, entry)
        os.utime(entry)
        kept = sorted((os.path.join(cache, n) for n in os.listdir(cache) if len(n) == 32),
                      key=os.path.getmtime, reverse=True)
        for stale in kept[CACHE_KEEP:]:
            shutil.rmtree(stale, ignore_errors=True)
    except OSError as e:
        shutil.rmtree(tmp, ignore_errors=True)
        print("make_demo: the catalogue is not kept in %s: %s" % (cache, e), file=sys.stderr)


def parse_args(argv):
    p = argparse.ArgumentParser(description="Generates the demo catalogue served by vmtestbed --demo.")
    p.add_argument("--out", required=True, help="folder to (re)write")
    p.add_argument("--seconds", type=int, default=120, help="length of every film (default 120)")
    p.add_argument("--live-segments", type=int, default=10, help="live segments in the cycle (default 10)")
    # The kernel learns of a live segment up to 8 s after it appears (one read of the origin's playlist a
    # round) and its player, joining at the live edge with the newest two segments, asks for the next one
    # every half segment once its playlist stands still: the segments must be long enough for the next one
    # to reach the player before those two are played out (at 10 s a player can run dry for up to ~3 s).
    p.add_argument("--segment-seconds", type=int, default=20, help="length of a live segment (default 20)")
    p.add_argument("--jobs", type=int, default=4, help="ffmpeg runs at once (default 4)")
    p.add_argument("--force", action="store_true", help="generate even when the stamp is current")
    p.add_argument("--cache", default=os.environ.get("VM_DEMO_CACHE") or
                   os.path.join(os.path.expanduser("~"), ".cache", "velmorin-demo"),
                   help="folder of catalogues kept by their stamp, or off (default $VM_DEMO_CACHE or "
                        "~/.cache/velmorin-demo)")
    args = p.parse_args(argv)
    if args.seconds < 1 or args.live_segments < 3 or args.segment_seconds < 1 or args.jobs < 1:
        p.error("--seconds, --segment-seconds and --jobs must be positive, --live-segments at least 3")
    return args


def main(argv=None):
    args = parse_args(sys.argv[1:] if argv is None else argv)
    out = os.path.abspath(args.out)
    if shutil.which("ffmpeg") is None:
        print("make_demo: ffmpeg is not installed", file=sys.stderr)
        return 1
    if os.path.isdir(out) and os.listdir(out) and not os.path.isfile(os.path.join(out, "catalogue.json")):
        # The folder is replaced whole: never one that holds something else.
        print("make_demo: %s is not empty and holds no demo catalogue; not replacing it" % out, file=sys.stderr)
        return 2
    if os.path.exists(out) and not os.path.isdir(out):
        print("make_demo: %s is not a folder" % out, file=sys.stderr)
        return 2
    # The stamp names the inputs as they were when this run began (the modules
    # are already loaded): an input changed while the films are drawn makes
    # the next run draw them again rather than keep answers of the old one.
    stamp = stamp_text(args)
    stamp_path = os.path.join(out, "stamp")
    if not args.force and os.path.isfile(stamp_path):
        with open(stamp_path, encoding="utf-8") as f:
            if f.read() == stamp:
                os.utime(stamp_path)  # newer than its inputs, so the build stops asking
                print("demo catalogue up to date: %s" % out)
                return 0
    entry = cache_entry(args.cache, stamp)
    if entry and not args.force and copy_from_cache(entry, out, stamp):
        print("demo catalogue copied from the cache: %s -> %s" % (entry, out))
        return 0
    try:
        generate(out, args, stamp)
    except (OSError, RuntimeError, media.MediaError) as e:
        print("make_demo: %s" % e, file=sys.stderr)
        return 1
    if entry:
        keep_in_cache(out, entry)
    return 0


if __name__ == "__main__":
    sys.exit(main())

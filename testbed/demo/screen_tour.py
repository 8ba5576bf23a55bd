#!/usr/bin/python3
"""Walks the demo in headless Chromium through the device screen, as a person would, and
keeps a picture of each stop:

    screen_tour.py URL OUT_DIR [tour|music]
    screen_tour.py --build BUILD_DIR OUT_DIR

URL is the device screen's address (what scripts/run prints); the application must show
the home page or be about to (a fresh home past the guide). "music" (for an application
started with scripts/run --review, when the service offers the music channel) visits
the music screen alone; "tour" (the default) the others. Stops, each a picture in OUT_DIR:

  tabs.png        the tab bar: each channel's pictogram above its name, home chosen
  tab_chosen.png  a channel tab chosen: its pictogram lit (orange), home's grey again
  preroll.png     a film's pre-roll ad playing, with its detail button
  ad_page.png     the ad's page inside the application after a click on the detail button
  music.png       the music screen, playing a song
  music_paused.png  the same after a click on its play button

With --build, it starts the stand-ins (BUILD_DIR/bin/vmtestbed with BUILD_DIR/demo) and the
application (BUILD_DIR/bin/velmorin, a fresh home past the guide) itself, twice: published for
the tour, under review for the music screen. Exits 77 when Chromium, chromedriver or
selenium is missing. Selenium is Debian's python3-selenium, which /usr/bin/python3 sees:
started by another python3 that lacks it (a pyenv or virtual environment first on
PATH), the script runs itself again under /usr/bin/python3.

Prints one line per check and exits 0 when all passed, 1 otherwise.
"""

import os
import re
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request

# Debian's python3-selenium is seen by the system's interpreter only: run
# with another python3 (a pyenv or venv one first on PATH), the tour starts
# again under /usr/bin/python3 rather than skip, once (the environment
# variable keeps it from looping when that one lacks selenium too).
SYSTEM_PYTHON = "/usr/bin/python3"
try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
except ImportError:
    webdriver = None
    if (__name__ == "__main__" and os.access(SYSTEM_PYTHON, os.X_OK)
            and os.path.realpath(sys.executable) != os.path.realpath(SYSTEM_PYTHON)
            and not os.environ.get("VM_SCREEN_TOUR_SYSTEM_PYTHON")):
        os.environ["VM_SCREEN_TOUR_SYSTEM_PYTHON"] = "1"
        os.execv(SYSTEM_PYTHON, [SYSTEM_PYTHON, os.path.abspath(__file__)] + sys.argv[1:])

SKIPPED = 77  # no browser here: the test is skipped

DEADLINE = 120  # seconds for anything that waits on the application


def fetch(url):
    try:
        with urllib.request.urlopen(url, timeout=30) as r:
            return r.status, r.read()
    except urllib.error.HTTPError as e:
        return e.code, b""


def wait_for(what, check, deadline=DEADLINE):
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        value = check()
        if value:
            return value
        time.sleep(0.3)
    raise AssertionError("timed out waiting for " + what)


def find(base, text):
    """The on-screen rectangle (x, y, w, h) of the first view named or showing `text`."""
    status, body = fetch(base + "find?text=" + urllib.parse.quote(text))
    if status != 200:
        return None
    return [float(v) for v in body.decode().split()]


def dump(base):
    return fetch(base + "dump")[1].decode("utf-8", "replace")


# Screen point to where the page shows it, for each quarter-turn the page
# turns a screen standing on its side back by (the page's own transforms).
TURNS = [(1, 0, 0, 1, 0, 0), (0, -1, 1, 0, 0, 1024), (-1, 0, 0, -1, 1024, 768), (0, 1, -1, 0, 768, 0)]


def click(driver, x, y):
    """A click on the screen point (x, y), where the page shows it."""
    canvas = driver.find_element(By.ID, "screen")
    a, b, c, d, e, f = TURNS[int(canvas.get_attribute("data-turn") or 0) % 4]
    x, y = a * x + c * y + e, b * x + d * y + f
    scale = driver.execute_script(
        "const c = document.getElementById('screen'); return c.getBoundingClientRect().width / c.width;")
    dx, dy = int(x * scale - canvas.size["width"] / 2), int(y * scale - canvas.size["height"] / 2)
    ActionChains(driver).move_to_element_with_offset(canvas, dx, dy).click().perform()


def click_view(driver, base, text):
    r = wait_for(text, lambda: find(base, text))
    click(driver, r[0] + r[2] / 2, r[1] + r[3] / 2)
    return r


def shot(driver, out, name):
    """The canvas as the page shows it, saved as a PNG."""
    path = os.path.join(out, name)
    driver.find_element(By.ID, "screen").screenshot(path)
    print("picture: %s" % path)
    return path


def canvas_pixels(driver, x, y, w, h):
    """[(r, g, b, a)] of a rectangle of the canvas, in device points."""
    return driver.execute_script("""
        const c = document.getElementById('screen');
        const d = c.getContext('2d').getImageData(arguments[0], arguments[1], arguments[2], arguments[3]).data;
        const out = [];
        for (let i = 0; i < d.length; i += 4) out.push([d[i], d[i + 1], d[i + 2], d[i + 3]]);
        return out;""", int(x), int(y), int(w), int(h))


def orange(p):
    return p[0] > 200 and 100 < p[1] < 180 and p[2] < 90


def icon_pixels(driver, tab):
    # The tab button (82 by 56) draws its picture in a 30-point square 26 points from its
    # left and 5 from its top, its name below.
    return canvas_pixels(driver, tab[0] + 26, tab[1] + 5, 30, 30)


def ink(driver, tab):
    # The dark pixels of a tab's picture (its grey pictogram).
    return [p for p in icon_pixels(driver, tab) if p[0] < 200]


def browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-sync",
                 "--disable-background-networking", "--no-proxy-server", "--window-size=1100,900",
                 "--user-data-dir=" + profile):
        options.add_argument(flag)
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def tour(driver, base, out):
    driver.get(base)
    wait_for("the home page's tab bar", lambda: find(base, "首页") and find(base, "电影"))
    movie = find(base, "电影")
    home = find(base, "首页")
    assert movie[1] > 700, "the tab bar is along the bottom (%s)" % movie
    # The tab pictures come over the network: waited for, not slept on (a busy machine can
    # take longer than any fixed pause, and the film tab's picture would look missing).
    wait_for("the film tab's picture", lambda: len(ink(driver, movie)) > 40)
    shot(driver, out, "tabs.png")
    dark = ink(driver, movie)
    assert len(dark) > 40 and not any(orange(p) for p in icon_pixels(driver, movie)), \
        "the film tab shows a grey picture (%d dark pixels)" % len(dark)
    print("ok: the film tab shows its grey pictogram")

    click(driver, movie[0] + movie[2] / 2, movie[1] + movie[3] / 2)
    wait_for("the film tab's picture lit", lambda: sum(orange(p) for p in icon_pixels(driver, movie)) > 40)
    wait_for("the home tab's picture grey",
             lambda: not any(orange(p) for p in icon_pixels(driver, home)), 10)
    shot(driver, out, "tab_chosen.png")
    print("ok: the chosen film tab's pictogram is lit orange, home's is grey")

    # A film from the film channel's page: its pre-roll ad, then the ad's page.
    click(driver, home[0] + home[2] / 2, home[1] + home[3] / 2)
    click_view(driver, base, "远山的回声")
    wait_for("the pre-roll ad", lambda: "adCountDown" in dump(base))
    click_view(driver, base, "zoomInBtn")
    # The detail button moves when the player goes full screen: found before the application
    # took the zoom click (a busy machine), a click on where it stood lands beside it once the
    # zoom is done. The full-screen controls showing say the zoom was taken.
    wait_for("the full-screen ad", lambda: find(base, "zoomOutBtn"))
    # Clicked at once, as the ad runs only 10 s on the application's clock; its picture is
    # taken when the page closes back to it (the ad waits while its page is open).
    click_view(driver, base, "adDetailBtn")
    # The page's title in the page's bar; the page itself (one view) shows the page's words.
    wait_for("the ad's page", lambda: find(base, "山谷茶园 · 冬茶上新") and "shanguchayuan.html" in dump(base))
    time.sleep(1)
    tree = dump(base)
    assert "VmpWebView" in tree and "shanguchayuan.html" in tree, "the page opens inside the application"
    shot(driver, out, "ad_page.png")
    print("ok: the ad's detail button opens the advertiser's page inside the application")
    click_view(driver, base, "innerWebCloseBtn")
    wait_for("the page closed", lambda: "shanguchayuan.html" not in dump(base), 20)
    wait_for("the ad's detail button again", lambda: find(base, "adDetailBtn"), 20)
    shot(driver, out, "preroll.png")
    print("ok: the page closes back to the ad")
    # Back: out of the full-screen player, then off the film's page. The full-screen
    # controls hide 5 s after they show, and while they are hidden a click only shows
    # them; so once a click has shown them, their back button is clicked at once. (A
    # fixed pause between clicks, stretched past the 5 s on a busy machine, let the
    # controls hide again before each click, and the film played on.)
    end = time.monotonic() + 120
    while "VMViewControllerMedia" in dump(base):
        if time.monotonic() > end:
            raise AssertionError("timed out waiting for the home page")
        click_view(driver, base, "back")
        wait_until = time.monotonic() + 4
        while time.monotonic() < wait_until:
            if "VMViewControllerMedia" not in dump(base) or find(base, "zoomOutBtn"):
                break
            time.sleep(0.3)



def music(driver, base, out):
    """The music screen, from the channels under "more" (the service offers the music channel
    only to a version under review: scripts/run --review)."""
    driver.get(base)
    wait_for("the home page's tab bar", lambda: find(base, "首页") and find(base, "更多"))
    click_view(driver, base, "更多")
    click_view(driver, base, "moreItem:music")
    click_view(driver, base, "海边的灯")
    wait_for("the music screen playing", lambda: find(base, "musicCover") and "00:0" in dump(base)
             and find(base, "00:02"), 60)
    time.sleep(2)
    shot(driver, out, "music.png")
    screen = find(base, "VMMusicPlayerViewController")
    assert screen == [0, 0, 1024, 768], "the music screen fills the device screen (%s)" % screen
    for name in ("back", "musicPrevious", "musicPlay", "musicNext", "musicVolume", "musicProgress", "musicTitle"):
        r = find(base, name)
        assert r and r[0] >= 0 and r[1] >= 0 and r[0] + r[2] <= 1024 and r[1] + r[3] <= 768, (name, r)
    print("ok: the music screen's controls are all on the screen")
    wait_for("the song playing on", lambda: elapsed(base) not in ("", "00:00", "00:01"), 30)
    click_view(driver, base, "musicPlay")
    time.sleep(1)
    paused = elapsed(base)
    time.sleep(2)
    assert elapsed(base) == paused, "the song went on after the click on the play button (%s)" % paused
    shot(driver, out, "music_paused.png")
    print("ok: a click on the music screen's play button pauses the song (at %s)" % paused)


def elapsed(base):
    m = re.search(r'#musicElapsed[^\n"]*"([^"\n]*)"', dump(base))
    return m.group(1) if m else ""


STOPS = {"tour": tour, "music": music}


def run_stop(base, out, stop):
    with tempfile.TemporaryDirectory(prefix="vm.tour.") as profile:
        driver = browser(profile)
        try:
            stop(driver, base, out)
        except AssertionError as e:
            shot(driver, out, "failed.png")
            print("FAILED: %s" % e)
            return 1
        finally:
            driver.quit()
    return 0


def wait_file_line(path, pattern, proc, what):
    def found():
        if proc.poll() is not None:
            raise AssertionError("%s ended (%d); see %s" % (what, proc.returncode, path))
        with open(path, encoding="utf-8", errors="replace") as f:
            m = re.search(pattern, f.read())
        return m and m.group(1)
    return wait_for(what, found)


def with_application(build, out, review, stop):
    """Starts the stand-ins and the application in a scratch folder, runs `stop`, stops both."""
    with tempfile.TemporaryDirectory(prefix="vm.tour.run.") as scratch:
        state, procs = os.path.join(scratch, "state"), []
        try:
            args = [os.path.join(build, "bin", "vmtestbed"), "--state-dir", state, "--demo",
                    os.path.join(build, "demo")] + (["--review-mode"] if review else [])
            log = open(os.path.join(scratch, "testbed.out"), "w")
            procs.append(subprocess.Popen(args, stdout=log, stderr=subprocess.STDOUT))
            settings = os.path.join(state, "settings.conf")

            def started():
                if procs[0].poll() is not None:
                    raise AssertionError("vmtestbed ended (%d)" % procs[0].returncode)
                return os.path.exists(settings)
            wait_for("the stand-ins", started)
            app_log = os.path.join(scratch, "velmorin.out")
            log = open(app_log, "w")
            procs.append(subprocess.Popen([os.path.join(build, "bin", "velmorin"), "--home",
                                           os.path.join(scratch, "home"), "--settings", settings, "--seen-guide",
                                           "--screen-port", "0"], stdout=log, stderr=subprocess.STDOUT))
            url = wait_file_line(app_log, r"device screen on (http://\S+/)", procs[1], "the device screen")
            print("device screen: %s (%s)" % (url, "under review" if review else "published"))
            return run_stop(url, out, stop)
        except AssertionError as e:
            print("FAILED: %s" % e)
            return 1
        finally:
            for proc in reversed(procs):
                proc.terminate()
                try:
                    proc.wait(timeout=30)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()


def main(argv):
    if webdriver is None or not (os.path.exists("/usr/bin/chromium") and os.path.exists("/usr/bin/chromedriver")):
        print("skipped: chromium, chromedriver or python3-selenium is not installed (selenium looked for by %s)"
              % sys.executable)
        return SKIPPED
    if len(argv) == 4 and argv[1] == "--build":
        build, out = os.path.abspath(argv[2]), argv[3]
        if not os.path.isfile(os.path.join(build, "demo", "stamp")):
            print("skipped: the demo catalogue is not built (target demo) in %s" % build)
            return SKIPPED
        os.makedirs(out, exist_ok=True)
        return with_application(build, out, False, tour) or with_application(build, out, True, music)
    if len(argv) not in (3, 4) or (len(argv) == 4 and argv[3] not in STOPS):
        print(__doc__, file=sys.stderr)
        return 2
    base = argv[1] if argv[1].endswith("/") else argv[1] + "/"
    out = argv[2]
    stop = STOPS[argv[3] if len(argv) == 4 else "tour"]
    os.makedirs(out, exist_ok=True)
    return run_stop(base, out, stop)


if __name__ == "__main__":
    sys.exit(main(sys.argv))

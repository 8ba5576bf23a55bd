#!/usr/bin/python3
"""Drives the device screen in headless Chromium.

    browser_check.py app URL TILE
                                 the application: the home page is drawn,
                                 a click on the home tile named TILE opens
                                 its page and changes the screen
                                 then a wheel over the home list scrolls it
    browser_check.py music URL [PNG]
                                 the application's music screen, laid out
                                 upright and turned a quarter on the
                                 device: the page shows it turned back,
                                 upright, and clicks on its play button
                                 pause the song and play it again (PNG:
                                 where to save a screenshot of the page)
    browser_check.py field URL   the text-field host in a window smaller than
                                 the screen: the picture shrinks to fit (at
                                 once when the window changes size) and
                                 clicks still land; keys, an input method's
                                 composition and a paste reach the focused
                                 text field; a touch taps and two fingers
                                 touching together pinch
    browser_check.py restart HOST
                                 the text-field host program HOST, started
                                 here: a click on the page taps its button,
                                 and once HOST has started again on the
                                 same port, the tab left open taps it again

Prints one line per check and exits 0 when all passed, 1 otherwise.
"""
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.actions.wheel_input import ScrollOrigin
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

DEADLINE = 90  # seconds for anything that waits on the application


def fetch(url):
    try:
        with urllib.request.urlopen(url, timeout=10) as r:
            return r.status, r.read().decode("utf-8", "replace")
    except urllib.error.HTTPError as e:
        return e.code, ""


def wait_for(what, check, deadline=DEADLINE):
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        value = check()
        if value:
            return value
        time.sleep(0.2)
    raise AssertionError("timed out waiting for " + what)


def find(base, text):
    status, body = fetch(base + "find?text=" + urllib.parse.quote(text))
    if status != 200:
        return None
    return [float(v) for v in body.split()]


def pixels(driver):
    """A sample of the canvas's pixels, as the page shows them."""
    return driver.execute_script("""
        const c = document.getElementById('screen');
        const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        const out = [];
        for (let i = 0; i < d.length; i += 4 * 97) out.push(d[i] << 16 | d[i + 1] << 8 | d[i + 2]);
        return out;""")


def shown_scale(driver):
    """Page pixels per device point, as the canvas is shown."""
    return driver.execute_script(
        "const c = document.getElementById('screen'); return c.getBoundingClientRect().width / c.width;")


def offset_from_centre(driver, x, y):
    canvas = driver.find_element(By.ID, "screen")
    scale = shown_scale(driver)
    return canvas, int(x * scale - canvas.size["width"] / 2), int(y * scale - canvas.size["height"] / 2)


def click_at(driver, x, y):
    canvas, dx, dy = offset_from_centre(driver, x, y)
    ActionChains(driver).move_to_element_with_offset(canvas, dx, dy).click().perform()


def wheel_at(driver, x, y, delta):
    canvas, dx, dy = offset_from_centre(driver, x, y)
    ActionChains(driver).scroll_from_origin(ScrollOrigin.from_element(canvas, dx, dy), 0, delta).perform()


def scroll_offsets(dump):
    """The vertical offsets of the dump's scroll views, by frame."""
    out = {}
    for line in dump.splitlines():
        m = re.search(r"(\w+) frame=(\S+).* offset=\([-0-9.]+,([-0-9.]+)\)", line)
        if m and "content=" in line:
            out.setdefault(m.group(1) + " " + m.group(2), float(m.group(3)))
    return out


def frame_id(driver):
    return int(driver.find_element(By.ID, "screen").get_attribute("data-frame") or 0)


def browser(profile, size):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--no-proxy-server", "--window-size=" + size, "--user-data-dir=" + profile):
        options.add_argument(flag)
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def check_app(driver, base, tile_name):
    driver.get(base)
    wait_for("the first frame", lambda: frame_id(driver) >= 1)
    print("ok: the page shows frames")
    tile = wait_for("the home tile " + tile_name, lambda: find(base, tile_name))
    wait_for("the home page's pictures in the page", lambda: len(set(pixels(driver))) > 20)
    print("ok: the home page is drawn (%d colours in the sample)" % len(set(pixels(driver))))
    check_wheel(driver, base, tile)
    tile = wait_for("the home tile " + tile_name, lambda: find(base, tile_name))
    before = pixels(driver)
    frame = frame_id(driver)
    click_at(driver, tile[0] + tile[2] / 2, tile[1] + tile[3] / 2)
    wait_for("the tile's page", lambda: "VMViewControllerMedia" in fetch(base + "dump")[1])
    wait_for("a new frame", lambda: frame_id(driver) > frame and pixels(driver) != before)
    print("ok: a click on the tile opened its page and the picture changed")


def check_wheel(driver, base, tile):
    """A wheel over the home list scrolls it down, and back up to the top."""
    x, y = tile[0] + tile[2] / 2, tile[1] + tile[3] / 2
    start = scroll_offsets(fetch(base + "dump")[1])
    wheel_at(driver, x, y, 300)

    def moved():
        now = scroll_offsets(fetch(base + "dump")[1])
        return [k for k, v in now.items() if k in start and v > start[k] + 100]
    scrolled = wait_for("a scroll view that the wheel moved down", moved)
    print("ok: the wheel scrolled the home list down (%s)" % scrolled[0])
    wheel_at(driver, x, y, -1000)
    wait_for("the list back at the top",
             lambda: scroll_offsets(fetch(base + "dump")[1]).get(scrolled[0]) == start[scrolled[0]])
    print("ok: the wheel scrolled it back up to the top")


def field_text(base):
    m = re.search(r'TextField[^\n]*? "([^"]*)"', fetch(base + "dump")[1])
    return m.group(1) if m else None


def check_resized(driver):
    """The picture fits a window at once after the window changed size, not
    only once the page has heard of it: the page again, in a frame whose size
    changes and is read in one go."""
    driver.execute_script("""
        const f = document.createElement('iframe');
        f.id = 'resized';
        f.src = location.href;
        f.style.cssText = 'position: fixed; left: 0; top: 0; width: 800px; height: 700px; border: 0';
        document.body.appendChild(f);""")
    wait_for("the page in a frame", lambda: driver.execute_script("""
        const d = document.getElementById('resized').contentDocument;
        return d && d.readyState === 'complete' && d.getElementById('screen') !== null;"""))
    shown = driver.execute_script("""
        const f = document.getElementById('resized'), out = [];
        for (const [w, h] of [[400, 360], [700, 600], [300, 500], [1100, 900]]) {
          f.style.width = w + 'px';
          f.style.height = h + 'px';
          const r = f.contentDocument.getElementById('screen').getBoundingClientRect();
          out.push([w, h, r.right, r.bottom, r.width, r.height]);
        }
        f.remove();
        return out;""")
    for w, h, right, bottom, width, height in shown:
        assert right <= w and bottom <= h, "in a %dx%d window the screen reaches %.0f,%.0f" % (w, h, right, bottom)
        assert abs(width / height - 1024 / 768) < 0.01, "the screen lost its aspect (%s)" % shown
    assert shown[-1][4] == 1024, "the screen grew or shrank past one pixel a point (%s)" % shown
    print("ok: the screen fits a resized window at once (%s)" %
          ", ".join("%dx%d: %.0fx%.0f" % (w, h, width, height) for w, h, _, _, width, height in shown))


def check_field(driver, base):
    driver.get(base)
    wait_for("the first frame", lambda: frame_id(driver) >= 1)
    shown = driver.execute_script("""
        const c = document.getElementById('screen'), r = c.getBoundingClientRect();
        return [r.left, r.top, r.width, r.height, c.width, c.height, innerWidth, innerHeight];""")
    left, top, width, height, points_w, points_h, window_w, window_h = shown
    assert left >= 0 and top >= 0 and left + width <= window_w and top + height <= window_h, \
        "the screen (%s) does not fit the window" % shown
    assert width < points_w and abs(width / height - points_w / points_h) < 0.01, \
        "the screen is not shrunk with its proportions kept (%s)" % shown
    print("ok: the screen shrinks to fit a %dx%d window (%.0fx%.0f)" % (window_w, window_h, width, height))
    check_resized(driver)
    field = wait_for("the text field", lambda: find(base, "name"))
    click_at(driver, field[0] + 20, field[1] + field[3] / 2)
    wait_for("the field's focus", lambda: "focused" in fetch(base + "dump")[1])
    print("ok: a click on the shrunk screen focused the field")
    ActionChains(driver).send_keys("Adaz").send_keys(Keys.BACKSPACE).send_keys("你").perform()
    wait_for("the typed text", lambda: field_text(base) == "Ada你")
    print("ok: keys typed in the browser reached the focused text field")

    # An input method composes 中文 and commits it; nothing reaches the
    # field before the commit, and the whole text once after it.
    driver.execute_cdp_cmd("Input.imeSetComposition", {"text": "zhong", "selectionStart": 5, "selectionEnd": 5})
    driver.execute_cdp_cmd("Input.imeSetComposition", {"text": "中", "selectionStart": 1, "selectionEnd": 1})
    driver.execute_cdp_cmd("Input.imeSetComposition", {"text": "中文", "selectionStart": 2, "selectionEnd": 2})
    driver.execute_cdp_cmd("Input.insertText", {"text": "中文"})
    ActionChains(driver).send_keys("!").perform()
    wait_for("the composed text", lambda: (field_text(base) or "").endswith("!"))
    assert field_text(base) == "Ada你中文!", "the field reads %r" % field_text(base)
    print("ok: text composed by an input method reached the field whole, once")

    # Composition events as a page sees them, and a paste with a line break.
    driver.execute_script("""
        const k = document.activeElement;
        k.dispatchEvent(new CompositionEvent('compositionstart', {data: ''}));
        k.dispatchEvent(new CompositionEvent('compositionupdate', {data: '中'}));
        k.dispatchEvent(new CompositionEvent('compositionend', {data: '中文'}));
        const d = new DataTransfer();
        d.setData('text/plain', '好\\n的');
        k.dispatchEvent(new ClipboardEvent('paste', {clipboardData: d, bubbles: true, cancelable: true}));""")
    wait_for("the pasted text", lambda: field_text(base) == "Ada你中文!中文好 的")
    print("ok: composition events and a paste reached the field")
    button = find(base, "Greet")
    click_at(driver, button[0] + button[2] / 2, button[1] + button[3] / 2)
    wait_for("the greeting", lambda: '"Hello, Ada你中文!中文好 的"' in fetch(base + "dump")[1])
    print("ok: the button read the field")
    check_touch(driver, base)


def touch(driver, kind, points):
    """A touch event of the browser's touch screen (Chrome's input domain), points in device points."""
    canvas = driver.find_element(By.ID, "screen")
    box = driver.execute_script("const r = arguments[0].getBoundingClientRect(); return [r.left, r.top];", canvas)
    scale = shown_scale(driver)
    driver.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": kind, "touchPoints": [
        {"x": box[0] + x * scale, "y": box[1] + y * scale, "id": n} for n, (x, y) in points]})


def check_touch(driver, base):
    # One finger taps: the greeting is written again, of the field's text one character shorter.
    ActionChains(driver).send_keys(Keys.BACKSPACE).perform()
    wait_for("the shorter text", lambda: field_text(base) == "Ada你中文!中文好 ")
    button = find(base, "Greet")
    at = (button[0] + button[2] / 2, button[1] + button[3] / 2)
    touch(driver, "touchStart", [(7, at)])
    touch(driver, "touchEnd", [])
    wait_for("the greeting after a touch", lambda: '"Hello, Ada你中文!中文好 "' in fetch(base + "dump")[1])
    print("ok: a touch on the page tapped the button")
    # Two fingers at once on the pad, moved apart: the device sees one pinch of both.
    pad = find(base, "pad")
    cx, cy = pad[0] + pad[2] / 2, pad[1] + pad[3] / 2
    touch(driver, "touchStart", [(1, (cx - 30, cy))])
    touch(driver, "touchStart", [(1, (cx - 30, cy)), (2, (cx + 30, cy))])
    for step in range(1, 7):
        touch(driver, "touchMove", [(1, (cx - 30 - 15 * step, cy)), (2, (cx + 30 + 15 * step, cy))])
    touch(driver, "touchEnd", [(2, (cx + 120, cy))])
    touch(driver, "touchEnd", [])
    wait_for("the pinch", lambda: '"pinch 4.0"' in fetch(base + "dump")[1])
    print("ok: two fingers on the page pinched the pad together (4 times apart)")


def click_view(driver, base, text):
    r = wait_for(text + " on the screen", lambda: find(base, text))
    click_at(driver, r[0] + r[2] / 2, r[1] + r[3] / 2)


def shown_from_screen(x, y, width):
    """Where the page shows the screen point (x, y) of a screen `width`
    points wide whose content stands turned a quarter clockwise."""
    return y, width - x


def shown_rect(rect, width):
    x1, y1 = shown_from_screen(rect[0], rect[1], width)
    x2, y2 = shown_from_screen(rect[0] + rect[2], rect[1] + rect[3], width)
    return min(x1, x2), min(y1, y2), abs(x2 - x1), abs(y2 - y1)


def turned_back_share(driver):
    """The share of sampled pixels of the page's picture that equal the
    newest frame's pixel shown there when turned back a quarter."""
    return driver.execute_async_script("""
        const done = arguments[arguments.length - 1];
        (async () => {
          const c = document.getElementById('screen');
          const r = await fetch('/frame?after=0', {cache: 'no-store'});
          const picture = await createImageBitmap(await r.blob());
          const o = new OffscreenCanvas(picture.width, picture.height);
          o.getContext('2d').drawImage(picture, 0, 0);
          const raw = o.getContext('2d').getImageData(0, 0, picture.width, picture.height).data;
          const shown = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
          let same = 0, n = 0;
          for (let sy = 3; sy < c.height; sy += 29)
            for (let sx = 3; sx < c.width; sx += 29) {
              const x = picture.width - 1 - sy, y = sx, i = (sy * c.width + sx) * 4, j = (y * picture.width + x) * 4;
              n++;
              if (shown[i] === raw[j] && shown[i + 1] === raw[j + 1] && shown[i + 2] === raw[j + 2]) same++;
            }
          done(same / n);
        })().catch(e => done(String(e)));""")


def check_music(driver, base, shot):
    driver.get(base)
    wait_for("the first frame", lambda: frame_id(driver) >= 1)
    click_view(driver, base, "更多")
    click_view(driver, base, "moreItem:music")
    click_view(driver, base, "海边的灯")
    wait_for("the music screen", lambda: "VMMusicPlayerViewController" in fetch(base + "dump")[1])
    wait_for("the song playing", lambda: re.search(r'#musicElapsed [^\n]*"00:0[1-9]"', fetch(base + "dump")[1]))
    wait_for("the page showing the screen turned", lambda: driver.execute_script(
        "return document.getElementById('screen').dataset.turn") == "1")
    size = driver.execute_script("const c = document.getElementById('screen'); return [c.width, c.height];")
    assert size == [768, 1024], "the turned screen is shown %s, not 768x1024" % size
    shares = []
    try:
        share = wait_for("the picture turned back", lambda: (lambda v: shares.append(v) or (
            v if isinstance(v, (int, float)) and v > 0.9 else None))(turned_back_share(driver)), 20)
    except AssertionError:
        raise AssertionError("the page's picture is not the frame turned back (%s)" % shares[-3:])
    print("ok: the music screen is shown upright, 768x1024 (%.0f %% of sampled pixels are the frame's, turned back)"
          % (share * 100))
    # Read as a person does: the transport bar along the bottom, the play
    # button left of the song's length on one line.
    play = shown_rect(find(base, "musicPlay"), 1024)
    time = shown_rect(wait_for("the song's length", lambda: find(base, "musicDuration")), 1024)
    assert play[1] > 1024 * 0.8 and time[1] > 1024 * 0.8, "the transport bar is not at the bottom (%s, %s)" % (play, time)
    assert play[0] < time[0] and abs(play[1] + play[3] / 2 - (time[1] + time[3] / 2)) < 2, \
        "the play button (%s) and the song's length (%s) do not read left to right" % (play, time)
    if shot:
        driver.save_screenshot(shot)
    print("ok: the transport bar lies along the bottom, read left to right (play %s, length %s)" % (play, time))
    # The button shows pause while the song plays and play once paused: a
    # click changes its picture, a second one brings the pause picture back.
    playing = region(driver, play)
    click_at(driver, play[0] + play[2] / 2, play[1] + play[3] / 2)
    wait_for("the play button's picture to change", lambda: region(driver, play) != playing)
    click_at(driver, play[0] + play[2] / 2, play[1] + play[3] / 2)
    wait_for("the pause picture back", lambda: region(driver, play) == playing)
    print("ok: clicks on the play button as shown paused the song and played it again")


def region(driver, rect):
    """The page's pixels in `rect` (page canvas points)."""
    return driver.execute_script("""
        const [x, y, w, h] = arguments[0].map(Math.round);
        return Array.from(document.getElementById('screen').getContext('2d').getImageData(x, y, w, h).data);""",
        list(rect))


def start_host(host, port, log):
    """HOST serving on `port` (0: any), and its screen's address."""
    out = open(log, "w")
    process = subprocess.Popen([host, str(port)], stdout=out, stderr=subprocess.STDOUT)
    out.close()

    def address():
        with open(log) as f:
            m = re.search(r"device screen on (http://127\.0\.0\.1:[0-9]+/)", f.read())
        return m.group(1) if m else None
    return process, wait_for("the host's screen address", address)


def stop_host(process):
    process.send_signal(signal.SIGTERM)
    process.wait(timeout=DEADLINE)


def check_restart(driver, host, folder):
    """A tab left open while the screen starts again on its port goes on
    tapping: its input channel is opened again with a token of the new run."""
    first, base = start_host(host, 0, os.path.join(folder, "host1.out"))
    try:
        driver.get(base)
        wait_for("the first frame", lambda: frame_id(driver) >= 1)
        click_view(driver, base, "Greet")
        wait_for("the greeting", lambda: '"Hello, "' in fetch(base + "dump")[1])
        print("ok: a click on the page tapped the button")
    finally:
        stop_host(first)
    port = urllib.parse.urlparse(base).port
    second, again = start_host(host, port, os.path.join(folder, "host2.out"))
    try:
        assert again == base, "the host started again on %s, not %s" % (again, base)
        assert '"Hello, "' not in fetch(base + "dump")[1], "the new run shows the old greeting"
        button = wait_for("the button in the new run", lambda: find(base, "Greet"))

        def tapped():
            # Clicks before the channel is open again wait in the page; one
            # is enough once it is.
            if '"Hello, "' in fetch(base + "dump")[1]:
                return True
            click_at(driver, button[0] + button[2] / 2, button[1] + button[3] / 2)
            time.sleep(1)
            return '"Hello, "' in fetch(base + "dump")[1]
        wait_for("the greeting in the new run", tapped)
        print("ok: after the screen started again, a click in the tab left open tapped the button")
    finally:
        stop_host(second)


def main():
    args = {"app": (4,), "field": (3,), "music": (3, 4), "restart": (3,)}
    if sys.argv[1:2] == [] or len(sys.argv) not in args.get(sys.argv[1], ()):
        print(__doc__)
        return 2
    base = sys.argv[2] if sys.argv[2].endswith("/") else sys.argv[2] + "/"
    sizes = {"app": "1200,1000", "field": "640,560", "music": "900,1150", "restart": "1200,1000"}
    with tempfile.TemporaryDirectory(prefix="vm-chromium.") as profile:
        driver = browser(profile, sizes[sys.argv[1]])
        try:
            if sys.argv[1] == "app":
                check_app(driver, base, sys.argv[3])
            elif sys.argv[1] == "music":
                check_music(driver, base, sys.argv[3] if len(sys.argv) == 4 else None)
            elif sys.argv[1] == "restart":
                with tempfile.TemporaryDirectory(prefix="vm-screen-host.") as logs:
                    check_restart(driver, sys.argv[2], logs)
            else:
                check_field(driver, base)
        except AssertionError as e:
            print("FAILED: %s" % e)
            if sys.argv[1] != "restart":
                print(fetch(base + "dump")[1])
            return 1
        finally:
            driver.quit()
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Drives the device screen in headless Chromium.

    browser_check.py app URL TILE
                                 the application: the home page is drawn,
                                 a click on the home tile named TILE opens
                                 its page and changes the screen
    browser_check.py field URL   the text-field host: keys typed in the
                                 browser reach the focused text field

Prints one line per check and exits 0 when all passed, 1 otherwise.
"""
import sys
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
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


def click_at(driver, x, y):
    canvas = driver.find_element(By.ID, "screen")
    w = canvas.size["width"]
    h = canvas.size["height"]
    # Offsets count from the element's centre; the canvas shows points 1:1.
    ActionChains(driver).move_to_element_with_offset(canvas, int(x - w / 2), int(y - h / 2)).click().perform()


def frame_id(driver):
    return int(driver.find_element(By.ID, "screen").get_attribute("data-frame") or 0)


def browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--no-proxy-server", "--window-size=1200,1000", "--user-data-dir=" + profile):
        options.add_argument(flag)
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def check_app(driver, base, tile_name):
    driver.get(base)
    wait_for("the first frame", lambda: frame_id(driver) >= 1)
    print("ok: the page shows frames")
    tile = wait_for("the home tile " + tile_name, lambda: find(base, tile_name))
    wait_for("the home page's pictures in the page", lambda: len(set(pixels(driver))) > 20)
    before = pixels(driver)
    print("ok: the home page is drawn (%d colours in the sample)" % len(set(before)))
    frame = frame_id(driver)
    click_at(driver, tile[0] + tile[2] / 2, tile[1] + tile[3] / 2)
    wait_for("the tile's page", lambda: "VMViewControllerMedia" in fetch(base + "dump")[1])
    wait_for("a new frame", lambda: frame_id(driver) > frame and pixels(driver) != before)
    print("ok: a click on the tile opened its page and the picture changed")


def check_field(driver, base):
    driver.get(base)
    wait_for("the first frame", lambda: frame_id(driver) >= 1)
    field = wait_for("the text field", lambda: find(base, "name"))
    click_at(driver, field[0] + 20, field[1] + field[3] / 2)
    wait_for("the field's focus", lambda: "focused" in fetch(base + "dump")[1])
    ActionChains(driver).send_keys("Adaz").send_keys(Keys.BACKSPACE).send_keys("你").perform()
    wait_for("the typed text", lambda: '"Ada你"' in fetch(base + "dump")[1])
    print("ok: keys typed in the browser reached the focused text field")
    button = find(base, "Greet")
    click_at(driver, button[0] + button[2] / 2, button[1] + button[3] / 2)
    wait_for("the greeting", lambda: '"Hello, Ada你"' in fetch(base + "dump")[1])
    print("ok: the button read the field")


def main():
    if sys.argv[1:2] not in (["app"], ["field"]) or len(sys.argv) != (4 if sys.argv[1] == "app" else 3):
        print(__doc__)
        return 2
    base = sys.argv[2] if sys.argv[2].endswith("/") else sys.argv[2] + "/"
    with tempfile.TemporaryDirectory(prefix="vm-chromium.") as profile:
        driver = browser(profile)
        try:
            if sys.argv[1] == "app":
                check_app(driver, base, sys.argv[3])
            else:
                check_field(driver, base)
        except AssertionError as e:
            print("FAILED: %s" % e)
            print(fetch(base + "dump")[1])
            return 1
        finally:
            driver.quit()
    return 0


if __name__ == "__main__":
    sys.exit(main())

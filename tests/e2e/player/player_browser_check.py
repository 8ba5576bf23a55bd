#!/usr/bin/python3
"""Drives the player through the device screen in headless Chromium, with
clicks and two-finger touches that the page itself receives.

    player_browser_check.py URL MEDIA EPISODE [SHOTS]
        URL      the device screen's address
        MEDIA    the name of a home tile whose page plays episodes in two
                 clarities, "高清" first
        EPISODE  the number of the episode to play
        SHOTS    a folder for a screenshot after each part (optional)

    clarity  in full screen, the controls shown, a click on the clarity
             button and, the list read for 6 s, one on "标清": the button
             then says 标清 and the player plays the episode's other film
    pinch    two fingers opening on the small player leave no seek box and
             fill the picture (seen once full screen); closing around the
             centre of the full-screen player fits it, opening fills it,
             and neither leaves a seek box

Prints one line per check and exits 0 when all passed, 1 otherwise.
"""
import os
import re
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "device"))
from browser_check import browser, click_at, fetch, find, frame_id, touch, wait_for  # noqa: E402

CENTRE = (512, 384)


def dump(base):
    return fetch(base + "dump")[1]


def click_view(base, driver, text):
    r = wait_for(text + " on the screen", lambda: find(base, text))
    click_at(driver, r[0] + r[2] / 2, r[1] + r[3] / 2)


def clarity_button(base):
    m = re.search(r'Button #bitRateBtn [^\n]*?"([^"]*)"', dump(base))
    return m.group(1) if m else None


def film_size(base):
    """The size of the film's frames as the player's view shows them (the
    demo's clarities differ in size)."""
    m = re.search(r'#playerMovie [^\n]*image=(\d+x\d+)', dump(base))
    return m.group(1) if m else None


def seek_box_shown(base):
    """The seek overlay's box, shown."""
    lines = dump(base).splitlines()
    for i, line in enumerate(lines):
        if "#seekOverlay" in line and i + 1 < len(lines):
            return "VmpBoxView" in lines[i + 1] and " hidden" not in lines[i + 1]
    return False


def letterboxed(driver):
    """Whether the full-screen film is fitted: the band between the
    navigation bar and a 16:9 picture's top edge (y 70-92) shows the
    player's own background, not the film."""
    return driver.execute_script("""
        const c = document.getElementById('screen'), g = c.getContext('2d');
        const d = g.getImageData(0, 70, c.width, 22).data;
        let plain = 0, n = 0;
        for (let i = 0; i < d.length; i += 4 * 53) {
          n++;
          if (Math.abs(d[i] - 38) < 8 && Math.abs(d[i + 1] - 38) < 8 && Math.abs(d[i + 2] - 38) < 8) plain++;
        }
        return plain / n > 0.9;""")


def show_controls(base, driver, name, at):
    """Clicks the video at `at` until the panel shows `name`."""
    end = time.monotonic() + 30
    while time.monotonic() < end:
        if find(base, name):
            return
        click_at(driver, *at)
        time.sleep(1.0)
    raise AssertionError(name + " never showed:\n" + dump(base))


def open_clarity_list(base, driver):
    """Shows the controls and clicks the clarity button; again when the
    controls faded between the two (they hide 5 s after they show)."""
    for _ in range(5):
        show_controls(base, driver, "bitRateBtn", CENTRE)
        click_view(base, driver, "bitRateBtn")
        try:
            wait_for("the clarity list", lambda: find(base, "bitRateView"), 3)
            return
        except AssertionError:
            pass
    raise AssertionError("the clarity list never opened")


def enter_full_screen(base, driver, at):
    """Shows the controls and clicks the full-screen button; again when the
    controls faded between the two (on a busy machine the click can come
    after the 5 s fade, and then only shows the controls)."""
    full = lambda: (find(base, "playerRoot") or [0, 0, 0])[2] == 1024
    for _ in range(5):
        show_controls(base, driver, "zoomInBtn", at)
        click_view(base, driver, "zoomInBtn")
        try:
            wait_for("the full-screen player", full, 10)
            return
        except AssertionError:
            pass
    raise AssertionError("the full-screen player never came")


def pinch(driver, centre, start, end, steps=4):
    """Two fingers (ids 1 and 2) around `centre`, `start` apart, moved to
    `end` apart in `steps` steps, both at each step, as a quick pinch is."""
    cx, cy = centre
    touch(driver, "touchStart", [(1, (cx - start / 2, cy)), (2, (cx + start / 2, cy))])
    for i in range(1, steps + 1):
        half = (start + (end - start) * i / steps) / 2
        touch(driver, "touchMove", [(1, (cx - half, cy)), (2, (cx + half, cy))])
    touch(driver, "touchEnd", [])


def settled(what, check, seconds=1.5):
    """`check` holds, and still holds `seconds` later (a seek box stays)."""
    wait_for(what, check, 20)
    time.sleep(seconds)
    assert check(), what + " did not last"


def check(driver, base, media, episode, shots):
    driver.get(base)
    wait_for("the first frame", lambda: frame_id(driver) >= 1)
    # A launch ad or the banner's scrolling may take the first click.
    for _ in range(6):
        click_view(base, driver, media)
        try:
            wait_for("the media page", lambda: find(base, "episode:" + episode), 10)
            break
        except AssertionError:
            pass
    click_view(base, driver, "episode:" + episode)
    wait_for("the episode playing", lambda: "播放中" in dump(base), 180)
    print("ok: episode %s of %s plays in the small player" % (episode, media))

    # The small player has the film's shape, so fill looks as fit there; the
    # pinch is seen in full screen, where the player keeps the film filled.
    small = wait_for("the small player", lambda: find(base, "playerRoot"))
    pinch(driver, (small[0] + small[2] / 2, small[1] + small[3] / 2), 60, 250)
    settled("no seek box after two fingers opened on the small player", lambda: not seek_box_shown(base))
    if shots:
        driver.save_screenshot(os.path.join(shots, "pinch-open-small-player.png"))
    enter_full_screen(base, driver, (small[0] + 100, small[1] + 100))
    if find(base, "guidance"):
        click_view(base, driver, "guidance")
    wait_for("the film filling the full screen", lambda: not letterboxed(driver), 10)
    print("ok: two fingers opening on the small player filled the picture (full screen shows it filled), no seek box")

    # Two fingers closing from 250 to 40 points around the centre.
    pinch(driver, CENTRE, 250, 40)
    wait_for("the film fitted", lambda: letterboxed(driver), 10)
    settled("no seek box after two fingers closed", lambda: not seek_box_shown(base))
    if shots:
        driver.save_screenshot(os.path.join(shots, "pinch-close-full-screen.png"))
    print("ok: two fingers closing in full screen fitted the picture and left no seek box")
    pinch(driver, CENTRE, 40, 250)
    wait_for("the film filled again", lambda: not letterboxed(driver), 10)
    settled("no seek box after two fingers opened", lambda: not seek_box_shown(base))
    print("ok: two fingers opening in full screen filled it again, no seek box")

    # The clarity switch, by a person who reads the list before picking.
    before = film_size(base)
    assert clarity_button(base) == "高清", "the clarity button says %r" % clarity_button(base)
    open_clarity_list(base, driver)
    time.sleep(6)
    click_view(base, driver, "标清")
    wait_for("the button saying 标清", lambda: clarity_button(base) == "标清", 20)
    wait_for("the other clarity's film playing",
             lambda: film_size(base) not in (None, before) and "播放中" in dump(base), 120)
    if shots:
        show_controls(base, driver, "bitRateBtn", CENTRE)
        driver.save_screenshot(os.path.join(shots, "clarity-switched.png"))
    print("ok: the clarity list picked after 6 s switched the button to 标清 and the film (%s -> %s)"
          % (before, film_size(base)))


def main():
    if len(sys.argv) not in (4, 5):
        print(__doc__)
        return 2
    base = sys.argv[1] if sys.argv[1].endswith("/") else sys.argv[1] + "/"
    shots = sys.argv[4] if len(sys.argv) == 5 else None
    if shots:
        os.makedirs(shots, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="vm-chromium.") as profile:
        driver = browser(profile, "1200,1000")
        try:
            check(driver, base, sys.argv[2], sys.argv[3], shots)
        except AssertionError as e:
            print("FAILED: %s" % e)
            print(dump(base))
            return 1
        finally:
            driver.quit()
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Frames per second the device screen delivers to one viewer while a finger
drags across the screen, and while nothing moves.

    measure_frames.py URL [SECONDS]

URL is a running device screen (velmorin --screen-port N). The drag goes
back and forth across the middle of the screen (a carousel or list moves
with it). Prints frames/s for both phases and the server's /stats.
"""
import sys
import threading
import time
import urllib.request


def get(url, timeout=30):
    with urllib.request.urlopen(url, timeout=timeout) as r:
        return r.status, r.headers.get("X-Frame-Id"), r.read()


def post(url, body):
    req = urllib.request.Request(url, data=body.encode(), method="POST")
    urllib.request.urlopen(req, timeout=10).read()


def count_frames(base, seconds, last):
    frames, end = 0, time.monotonic() + seconds
    while time.monotonic() < end:
        status, fid, _ = get(base + "frame?after=%d" % last, timeout=seconds + 30)
        if status == 200:
            last = int(fid)
            frames += 1
    return frames, last


def main():
    base = sys.argv[1].rstrip("/") + "/"
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10
    _, fid, _ = get(base + "frame?after=0")
    last = int(fid)
    stop = threading.Event()

    def drag():
        x, step = 200.0, 8.0
        post(base + "input", "down %.1f 200\n" % x)
        while not stop.is_set():
            x += step
            if x > 800 or x < 200:
                step = -step
            post(base + "input", "move %.1f 200\n" % x)
            time.sleep(0.01)
        post(base + "input", "up %.1f 200\n" % x)

    t = threading.Thread(target=drag)
    t.start()
    moving, last = count_frames(base, seconds, last)
    stop.set()
    t.join()
    time.sleep(1)
    idle, last = count_frames(base, min(seconds, 5), last)
    print("moving: %.1f frames/s over %.0f s" % (moving / seconds, seconds))
    print("still:  %d frames in %.0f s" % (idle, min(seconds, 5)))
    print(get(base + "stats")[2].decode())


if __name__ == "__main__":
    main()

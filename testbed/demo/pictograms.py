"""Channel pictograms of the tab bar: a line picture for each kind of channel.

The tab bar shows a channel by two pictures the channel list names: the tab's
and the chosen tab's. Its button draws either one unscaled into a 60-point
square above the channel's name, so each picture here is 60 by 60, drawn on a
transparent ground in the grey of the bar's own tabs (home, more, user
centre) or, lit, in their orange.

The pictures are described as strokes and fills in the 60 by 60 square and
turned into pixels here (each pixel's coverage from its distance to the
shape's edge, so edges are smooth); ffmpeg writes the PNGs, as it does every
other picture of the catalogue. Deterministic: the same kinds give the same
bytes.
"""

import math
import os

import media

SIZE = 60
STROKE = 4.0
GREY = (158, 163, 171)  # the bar's own tabs, not chosen
LIT = (250, 140, 33)  # the same tabs, chosen


# Signed distances (negative inside) of the shapes a pictogram is made of.
def _segment(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy) if dx or dy else 0.0
    t = min(1.0, max(0.0, t))
    return math.hypot(x - ax - t * dx, y - ay - t * dy)


def _box(x, y, x0, y0, x1, y1, r):
    """Distance to a rounded rectangle's edge, negative inside."""
    cx, cy, hw, hh = (x0 + x1) / 2, (y0 + y1) / 2, (x1 - x0) / 2 - r, (y1 - y0) / 2 - r
    qx, qy = abs(x - cx) - hw, abs(y - cy) - hh
    return math.hypot(max(qx, 0.0), max(qy, 0.0)) + min(max(qx, qy), 0.0) - r


def _inside(x, y, points):
    inside = False
    for (ax, ay), (bx, by) in zip(points, points[1:] + points[:1]):
        if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
            inside = not inside
    return inside


def _polygon(x, y, points):
    edge = min(_segment(x, y, ax, ay, bx, by) for (ax, ay), (bx, by) in zip(points, points[1:] + points[:1]))
    return -edge if _inside(x, y, points) else edge


def _arc(x, y, cx, cy, r, a0, a1):
    """Distance to the arc of the circle (cx, cy, r) from angle a0 to a1 (degrees, y down)."""
    a = math.degrees(math.atan2(y - cy, x - cx)) % 360
    lo, span = a0 % 360, (a1 - a0) % 360 or 360
    if (a - lo) % 360 <= span:
        return abs(math.hypot(x - cx, y - cy) - r)
    ends = [(cx + r * math.cos(math.radians(t)), cy + r * math.sin(math.radians(t))) for t in (a0, a1)]
    return min(math.hypot(x - ex, y - ey) for ex, ey in ends)


# Shapes: ("line", points...) an open polyline, ("loop", points...) a closed one, ("box", x0, y0, x1, y1, r)
# a rounded rectangle's outline, ("fillbox", ...) its inside, ("ring", cx, cy, r), ("arc", cx, cy, r, a0, a1),
# ("dot", cx, cy, r) a filled disc, ("fill", points...) a filled polygon.
def _distance(shape, x, y):
    kind, args = shape[0], shape[1:]
    half = STROKE / 2
    if kind in ("line", "loop"):
        points = list(args) + ([args[0]] if kind == "loop" else [])
        return min(_segment(x, y, *a, *b) for a, b in zip(points, points[1:])) - half
    if kind == "box":
        return abs(_box(x, y, *args)) - half
    if kind == "fillbox":
        return _box(x, y, *args)
    if kind == "ring":
        cx, cy, r = args
        return abs(math.hypot(x - cx, y - cy) - r) - half
    if kind == "arc":
        return _arc(x, y, *args) - half
    if kind == "dot":
        cx, cy, r = args
        return math.hypot(x - cx, y - cy) - r
    if kind == "fill":
        return _polygon(x, y, list(args))
    raise ValueError("unknown shape %r" % kind)


def _heart():
    points = []
    for step in range(48):
        t = 2 * math.pi * step / 48
        hx = 16 * math.sin(t) ** 3
        hy = 13 * math.cos(t) - 5 * math.cos(2 * t) - 2 * math.cos(3 * t) - math.cos(4 * t)
        points.append((30 + hx * 1.35, 29 - hy * 1.35))
    return [("loop",) + tuple(points)]


# Each kind of channel and its picture.
KINDS = {
    # A clapperboard: the board, its hinged bar and the bar's stripes.
    "film": [("box", 10, 26, 50, 50, 3), ("loop", (10, 17), (50, 17), (50, 26), (10, 26)),
             ("line", (20, 17), (15, 26)), ("line", (31, 17), (26, 26)), ("line", (42, 17), (37, 26))],
    # A television set on its stand, with two feelers.
    "series": [("box", 8, 18, 52, 46, 4), ("line", (21, 7), (30, 18), (39, 7)), ("line", (22, 52), (38, 52)),
               ("line", (30, 46), (30, 52))],
    # A bear's face: ears, eyes and nose.
    "cartoon": [("ring", 30, 34, 16), ("arc", 16, 19, 6, 110, 340), ("arc", 44, 19, 6, 200, 70),
                ("dot", 24, 31, 2.6), ("dot", 36, 31, 2.6), ("dot", 30, 39, 3.2)],
    # A video camera.
    "clip": [("box", 7, 19, 39, 43, 4), ("loop", (39, 28), (52, 20), (52, 42), (39, 34))],
    # A stage microphone.
    "variety": [("box", 23, 7, 37, 33, 7), ("arc", 30, 27, 13, 0, 180), ("line", (30, 40), (30, 51)),
                ("line", (21, 51), (39, 51))],
    # A broadcast: a point and its waves.
    "live": [("dot", 30, 30, 4.5), ("arc", 30, 30, 11, 135, 225), ("arc", 30, 30, 11, -45, 45),
             ("arc", 30, 30, 20, 140, 220), ("arc", 30, 30, 20, -40, 40)],
    # Four rounded squares.
    "apps": [("box", 9, 9, 27, 27, 5), ("box", 33, 9, 51, 27, 5), ("box", 9, 33, 27, 51, 5),
             ("box", 33, 33, 51, 51, 5)],
    # A heart.
    "liked": _heart(),
    # A page with its lines and a folded corner.
    "topic": [("loop", (14, 7), (38, 7), (46, 15), (46, 53), (14, 53)), ("line", (38, 7), (38, 15), (46, 15)),
              ("line", (21, 25), (39, 25)), ("line", (21, 33), (39, 33)), ("line", (21, 41), (33, 41))],
    # Two beamed notes.
    "music": [("dot", 18, 45, 6), ("dot", 42, 40, 6), ("line", (23, 45), (23, 14), (47, 9), (47, 40)),
              ("line", (23, 21), (47, 16))],
    # Mountains under the sun, in a frame: the world as it is.
    "documentary": [("box", 7, 11, 53, 49, 4), ("line", (11, 45), (24, 27), (33, 38), (39, 31), (49, 45)),
                    ("ring", 40, 21, 4)],
}

# The demo's channels by code, and the kind of each; a code not named here gets the series set.
CHANNEL_KINDS = {"tv": "series", "movie": "film", "cartoon": "cartoon", "ugc": "clip", "variety": "variety",
                 "live": "live", "agc": "apps", "personal": "liked", "dychl_wpage": "topic", "music": "music",
                 "documentary": "documentary"}


def kind_of(code):
    return CHANNEL_KINDS.get(code, "series")


def _extent(shape):
    """A box (x0, y0, x1, y1) outside which the shape covers no pixel."""
    kind, args = shape[0], shape[1:]
    if kind in ("line", "loop", "fill"):
        xs, ys = [p[0] for p in args], [p[1] for p in args]
        box = (min(xs), min(ys), max(xs), max(ys))
    elif kind in ("box", "fillbox"):
        box = args[:4]
    else:
        cx, cy, r = args[:3]
        box = (cx - r, cy - r, cx + r, cy + r)
    margin = STROKE / 2 + 1
    return box[0] - margin, box[1] - margin, box[2] + margin, box[3] + margin


_COVERAGE = {}


def _cover(shapes, width, height):
    """Each pixel's coverage by the shapes, 0.0 to 1.0, row by row."""
    cover = [0.0] * (width * height)
    for shape in shapes:
        x0, y0, x1, y1 = _extent(shape)
        for py in range(max(0, int(y0)), min(height, int(y1) + 1)):
            for px in range(max(0, int(x0)), min(width, int(x1) + 1)):
                at = py * width + px
                if cover[at] < 1.0:
                    cover[at] = max(cover[at], min(1.0, max(0.0, 0.5 - _distance(shape, px + 0.5, py + 0.5))))
    return cover


def coverage(kind):
    """Each pixel's coverage by the pictogram, 0 to 255, row by row."""
    if kind not in _COVERAGE:
        _COVERAGE[kind] = bytes(int(round(255 * c)) for c in _cover(KINDS[kind], SIZE, SIZE))
    return _COVERAGE[kind]


def pixels(kind, colour):
    """The RGBA bytes of a pictogram (SIZE by SIZE, straight alpha)."""
    out = bytearray()
    for alpha in coverage(kind):
        out += bytes(colour) + bytes([alpha])
    return bytes(out)


def draw(folder, pictures):
    """Draws [(file name, (kind, lit))] into `folder` as PNGs, with one ffmpeg run."""
    args, outputs, moves, raws = [], [], [], []
    for index, (name, (kind, lit)) in enumerate(pictures):
        raw = os.path.join(folder, name + ".rgba")
        with open(raw, "wb") as f:
            f.write(pixels(kind, LIT if lit else GREY))
        raws.append(raw)
        args += ["-f", "rawvideo", "-pix_fmt", "rgba", "-s", "%dx%d" % (SIZE, SIZE), "-i", raw]
        final = os.path.join(folder, name)
        tmp = final + ".tmp.png"
        outputs += ["-map", "%d:v" % index, "-frames:v", "1", "-pix_fmt", "rgba"] + media.BITEXACT + [tmp]
        moves.append((tmp, final))
    try:
        media.run_ffmpeg(args + outputs)
        for tmp, final in moves:
            os.replace(tmp, final)
    finally:
        for raw in raws:
            os.remove(raw)


# The tab bar's icon ad (placement 1), as a service shows one beside the tabs: a gift box and
# a short call on the bar's own ground, not a card. The bar draws the picture into its 82 by
# 56 point frame, so it is drawn at two pixels a point, and the application's "new" dot
# (points 32 to 37 across, 11 to 16 down) falls on the lid's top right corner.
ICON_AD_LAYERS = [
    ((229, 57, 53), [("fillbox", 22, 47, 66, 88, 3)]),  # the box
    ((198, 40, 40), [("fillbox", 17, 35, 71, 48, 3)]),  # its lid
    ((255, 193, 7), [("fillbox", 40, 35, 48, 88, 0), ("ring", 37, 28, 6), ("ring", 51, 28, 6)]),  # ribbon, bow
]
ICON_AD_CAPTION_COLOUR = "0xe53935"


def icon_ad_pixels(width, height):
    """The RGBA bytes (straight alpha) of the icon ad's drawing, without its caption."""
    colour = [0.0] * (3 * width * height)  # premultiplied
    alpha = [0.0] * (width * height)
    for rgb, shapes in ICON_AD_LAYERS:
        for at, a in enumerate(_cover(shapes, width, height)):
            if a > 0.0:
                for k in range(3):
                    colour[3 * at + k] = rgb[k] * a + colour[3 * at + k] * (1.0 - a)
                alpha[at] = a + alpha[at] * (1.0 - a)
    out = bytearray()
    for at, a in enumerate(alpha):
        rgb = [int(round(colour[3 * at + k] / a)) if a > 0.0 else 0 for k in range(3)]
        out += bytes(rgb) + bytes([int(round(255 * a))])
    return bytes(out)


def draw_icon_ad(folder, name, width, height, caption):
    """Draws the icon ad into `folder`/`name` (a PNG with an alpha channel): the gift box at
    the left, `caption` beside it."""
    final = os.path.join(folder, name)
    raw, tmp = final + ".rgba", final + ".tmp.png"
    with open(raw, "wb") as f:
        f.write(icon_ad_pixels(width, height))
    text = "drawtext=fontfile=%s:text='%s':fontsize=%d:fontcolor=%s:x=78:y=(h-th)/2+6" % (
        media.FONT, media._text(caption), height // 4, ICON_AD_CAPTION_COLOUR)
    try:
        media.run_ffmpeg(["-f", "rawvideo", "-pix_fmt", "rgba", "-s", "%dx%d" % (width, height), "-i", raw,
                          "-vf", "format=rgba," + text, "-frames:v", "1", "-pix_fmt", "rgba"] + media.BITEXACT + [tmp])
        os.replace(tmp, final)
    finally:
        os.remove(raw)

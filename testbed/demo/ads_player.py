"""The demo's ads inside the player: the pre-roll (placements 5 online, 6 local)
and pause (7 online, 8 local) answers as the delivery servers send them, one
placement object with its ad list, every ad with view and click monitors that
point at the ad server stand-in's report sink (received/adserver.log), so a
person or a test sees each report the player sends.

with_player_ads(answers) takes catalogue.ad_answers() (placement code -> list of
ads) and answers the player's placements in that shape; {{ADSERVER}} is where
the ad server stand-in listens (replaced when the answers are served).
"""

PREROLL = (5, 6)
PAUSE = (7, 8)
REPORT = "http://{{ADSERVER}}/report/%s/%s?ap=%d"

# Seconds of a pre-roll ad at which a view is reported (-1: its end).
PREROLL_POINTS = (0, 5, -1)

# The pre-roll goes before the first film a run plays and then before every third (the ad
# server's frequency cap): the demo's episodes are 30 s long, and an ad before each would
# be most of what a person watches.
PREROLL_EVERY = 3


def monitor(kind, ap, points):
    """The "monitor" object of an ad: the service's own view reports at `points`, one click report."""
    view = [{"point": p, "provider": "velmorin", "url": REPORT % (kind, "view%d" % p, ap)} for p in points]
    click = [{"provider": "velmorin", "url": REPORT % (kind, "click", ap)}]
    return {"view": view, "click": click}


def with_player_ads(answers):
    out = dict(answers)
    for ap in PREROLL + PAUSE:
        kind, points = ("preroll", PREROLL_POINTS) if ap in PREROLL else ("pause", (0,))
        ads = [dict(ad, monitor=monitor(kind, ap, points)) for ad in answers.get(ap, [])]
        out[ap] = [{"ap": str(ap), "ad_list": ads}]
    return out

"""Comments of the demo catalogue's media pages, beyond the three every item has.

- One long media ("1001", 守灯人) has 45 comments, answered 20 a page: pages 1
  and 2 hold 20, page 3 holds 5, and every page says the total is 45. Page 1
  also answers a request without a page number.
- A comment's text may hold what a page's script must not run: one comment
  has a quote, a line break and a closing script tag.
- Publishing a comment answers retcode 200 from catalogue.py; a test switches
  the answer to 401 (an expired login) through the stand-in's answer rules.
- The same media lays its episodes out as a grid (the episode list's
  "template" is the layout: "grid" or "list"), so its episodes and its
  download choice show them.

catalogue.build() calls add() once its own payloads are in place.
"""

PAGED_MEDIA = "1001"
TOTAL = 45
PAGE_SIZE = 20
USERS = ["灯塔迷", "路过的猫", "夜航人", "海边的风", "守夜人"]
TRICKY = "it's a \"test\"\nline two </script><script>alert(1)</script>"


def comments(icon):
    """The 45 comments, newest first; `icon(name)` gives a user's picture address."""
    out = []
    for n in range(TOTAL):
        user = USERS[n % len(USERS)]
        text = "第%d条评论：%s" % (n + 1, "好看！" * (1 + n % 3)) if n != 7 else TRICKY
        out.append({"uname": user, "uicon": icon(user), "time": "2026-03-%02d 20:%02d" % (1 + n % 28, n % 60),
                    "content": text})
    return out


def add(c):
    """Adds the paged comments of PAGED_MEDIA to catalogue `c`."""
    users = {u: c.icon("u%d" % i, "0x556677", u[:1]) for i, u in enumerate(USERS)}
    every = comments(lambda u: users[u])
    pages = (TOTAL + PAGE_SIZE - 1) // PAGE_SIZE
    for page in range(1, pages + 1):
        part = every[(page - 1) * PAGE_SIZE:page * PAGE_SIZE]
        c.put("user/v5/user/mediacomment/id=%s/pg=%d.json" % (PAGED_MEDIA, page),
              {"total": str(TOTAL), "comments": part})
    c.payloads["user/v5/user/mediacomment/id=%s.json" % PAGED_MEDIA] = \
        c.payloads["user/v5/user/mediacomment/id=%s/pg=1.json" % PAGED_MEDIA]
    c.payloads["media/v5/media/episode/id=%s.json" % PAGED_MEDIA]["template"] = "grid"

"""Related lists as the service's catalogue gives them: the titles that follow an item.

A page plays its first related title when its last episode ends, and that title's page its own
first related title, and so on: each list starts with the titles after the item in its list's
order and wraps round at the end, so following the first related title leads on through every
title of the list before the first comes back (not back and forth between two).
"""


def leading_on(items, key, count):
    """Up to `count` of `items` (dicts with "id") that follow the one whose id is `key`, wrapping
    round; all of them but that one when `key` is not among them."""
    ids = [x["id"] for x in items]
    at = ids.index(key) + 1 if key in ids else 0
    return [x for x in items[at:] + items[:at] if x["id"] != key][:count]

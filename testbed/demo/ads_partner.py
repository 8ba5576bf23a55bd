"""The demo's ads of the e-commerce partner: the creatives its SDK shows for the ad slots that
the delivery answers name (third-party entries, "ad_type" "taobao", with the slot in
"ad_id_thirdpart"). The ad server stand-in answers the SDK's slot requests from the
"partner_ads" list of the entry that names the slot (see vmtestbed/services/ad_server.py), so
the creatives travel with the answers here.

Slots: "feed-slot-1", the home feed's ad at position 2 (its duplicate "feed-slot-2" at "02" is
never shown, so it has no creative); "pause-slot-1", a pause ad of the partner for
answers that name it (tests switch one into the online pause placement, 7).
"""

# Pictures of the partner's ads beyond the catalogue's own (placement, file, width, height, title).
PICTURES = [(7, "partner_pause.jpg", 400, 300, "合作伙伴暂停广告")]

FEED_TITLE = "冬日好物推荐"
PAUSE_TITLE = "合作伙伴暂停广告"


def creatives(files, page):
    """Slot id -> the partner SDK's ads for it; `files` is where the demo's ad pictures are served."""
    return {
        "feed-slot-1": [{"id": "feed-a", "img": files + "feed.jpg", "title": FEED_TITLE, "desc": "演示合作广告",
                         "click_url": page, "landing": "in", "width": 400, "height": 225}],
        "pause-slot-1": [{"id": "pause-a", "img": files + "partner_pause.jpg", "title": PAUSE_TITLE,
                          "click_url": page, "landing": "out", "width": 400, "height": 300}],
    }


def with_partner_ads(answers, files, page):
    """`answers` (placement code -> list of placements or ads) with each third-party entry
    that names a slot of ours carrying that slot's creatives under "partner_ads"."""
    table = creatives(files, page)

    def attach(ad):
        if isinstance(ad, dict) and ad.get("ad_id_thirdpart") in table:
            return dict(ad, partner_ads=table[ad["ad_id_thirdpart"]])
        if isinstance(ad, dict) and isinstance(ad.get("ad_list"), list):
            return dict(ad, ad_list=[attach(a) for a in ad["ad_list"]])
        return ad

    return {ap: [attach(item) for item in items] for ap, items in answers.items()}

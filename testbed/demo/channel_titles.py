"""Titles, credits and synopses of the channel pages' items (made up, as the whole demo).

Every long-video channel item has a title, a director, two actors and a
synopsis; every short video a title and a one-line description. The texts
are put together from the small tables below by the item's number, so they
are the same at every generation and differ from one item to the next.
"""

import hashlib

TITLES = {
    "1": ["雾港疑云", "山海之间", "青石巷", "归途如虹", "风起长街", "春江明月", "白鹭洲", "暗涌", "北方的雪", "烟火人间",
          "追光者", "南城旧事", "破晓时分", "云上书院", "铁轨尽头", "千灯镇", "逆风而行", "小城大医", "听海", "半山茶馆",
          "第七封信", "江湖夜雨", "向阳花开", "深巷回声", "明日边境", "盐田往事", "夜班列车", "梧桐街十号", "长夜将明",
          "天台上的风", "渔火", "麦田守望", "古城迷踪", "灯火阑珊", "岁月如歌", "双城记忆", "西窗烛", "候鸟归来", "松林谜案",
          "海上明珠"],
    "2": ["孤岛信号", "最后一班渡轮", "沙漠玫瑰", "纸飞机", "逆光飞行", "冰川之下", "午夜电台", "寻找小满"],
    "3": ["小狐狸找朋友", "森林音乐会", "月亮船", "蘑菇村的秘密", "勇敢的小刺猬", "彩虹桥", "企鹅快递", "星星糖"],
    "5": ["厨房大作战", "城市漫游记", "笑声来了", "一起去露营", "声临其境", "周末去哪儿", "谁是冠军", "老街寻味"],
}
SHORT_TITLES = ["清晨的菜市场", "一分钟折纸鹤", "雨中的老街", "小狗学握手", "咖啡拉花入门", "猫咪追光点", "手工面条",
                "山顶看日出", "自行车环湖", "三步做蛋糕", "海边拾贝", "公园里的松鼠", "夜市小吃", "画一只猫", "旧书店",
                "早餐煎饼", "吉他弹唱", "风筝飞起来", "做一盆多肉", "地铁里的歌声"]

DIRECTORS = ["林晚舟", "赵一鸣", "孟若溪", "顾长风", "宋知言", "唐清和", "许南星", "郑远航", "温如玉", "贺青山",
             "罗小川"]
ACTORS = ["陆子衿", "秦朗", "夏以沫", "韩立诚", "苏念", "钟明轩", "白晓棠", "程野", "姜雨桐", "方致远", "叶清歌",
          "沈默然", "乔安", "杜若", "蒋北辰", "欧阳澈", "林夕", "凌霄", "梁语", "袁一帆", "邱月", "何以琛", "颜如初"]
HOSTS = ["主持 方圆", "主持 吴桐", "主持 李响", "主持 周舟"]
VOICES = ["配音 小米", "配音 豆豆", "配音 阿福", "配音 糖糖"]

# Synopses: who, where, what happens, by channel; the item's number picks one of each.
_WHO = ["一位退休的老警察", "刚毕业的年轻医生", "回乡创业的姐弟", "沉默寡言的船长", "报社的实习记者", "小镇上的裁缝",
        "一对失散多年的兄弟", "夜班出租车司机"]
_WHERE = ["在海边的小渔村", "在北方的老工业城", "在江南古镇", "在边境的小站", "在山里的茶园", "在繁华的老街"]
_WHAT = ["卷入一桩尘封二十年的旧案", "发现了父辈留下的秘密", "和邻居们一起守护即将拆迁的家园", "重新找回失去的勇气",
         "开始了一段意想不到的旅程", "面对一场改变命运的选择", "在风雨中学会彼此扶持"]
_FILM = ["一座被风暴隔绝的孤岛上，几个陌生人必须在天亮前找出真相。", "一位老人和他的孙女驾着旧船，去赴一场四十年前的约定。",
         "一封寄错地址的信，让两个素不相识的人成了笔友。", "一名飞行员在最后一次飞行中，重新认识了自己的家乡。",
         "科考队在冰川深处发现了一个不该存在的洞穴。", "深夜电台的主持人，接到了一通来自过去的电话。"]
_CARTOON = ["森林里的小动物们一起解决了一个又一个难题。", "一只胆小的小动物，在朋友的帮助下变得勇敢。",
            "会说话的月亮带着孩子们去天上旅行。", "小村子里每天都有新鲜事，大家一起动手一起笑。"]
_VARIETY = ["嘉宾们走进寻常人家，一起做一桌家常菜。", "几位好朋友背上行囊，走遍一座城市的大街小巷。",
            "普通人站上舞台，用三分钟讲一个好笑的故事。", "明星和素人组队露营，在星空下聊聊生活。"]
_SHORT = ["随手拍下的生活片段，三分钟看完。", "一步一步跟着做，新手也能学会。", "安静的画面，适合睡前看。",
          "手机拍的，真实又有趣。"]


def credits(cid, n):
    """(director, actors) of item n (1-based) of long-video channel `cid`."""
    director = DIRECTORS[(n * 7 + int(cid)) % len(DIRECTORS)]
    if cid == "5":
        return director, HOSTS[n % len(HOSTS)]
    if cid == "3":
        return director, VOICES[n % len(VOICES)]
    first = ACTORS[(n * 5 + int(cid) * 3) % len(ACTORS)]
    second = ACTORS[(n * 11 + int(cid) * 3 + 1) % len(ACTORS)]
    return director, "%s %s" % (first, second)


def synopsis(cid, n):
    """The synopsis of item n (1-based) of long-video channel `cid`."""
    if cid == "2":
        return _FILM[n % len(_FILM)]
    if cid == "3":
        return _CARTOON[n % len(_CARTOON)]
    if cid == "5":
        return _VARIETY[n % len(_VARIETY)]
    return "%s%s，%s。" % (_WHO[n % len(_WHO)], _WHERE[n % len(_WHERE)], _WHAT[n % len(_WHAT)])


def short_brief(n):
    return _SHORT[n % len(_SHORT)]


def colour(key):
    """A picture colour of its own for each item: hue from the key, dark enough for white titles."""
    h = int(hashlib.md5(key.encode("utf-8")).hexdigest()[:8], 16)
    hue = (h % 360) / 60.0
    x = 1 - abs(hue % 2 - 1)
    r, g, b = [(1, x, 0), (x, 1, 0), (0, 1, x), (0, x, 1), (x, 0, 1), (1, 0, x)][int(hue) % 6]
    low, span = 40, 90 + (h // 360) % 40
    return "0x%02x%02x%02x" % tuple(int(low + span * v) for v in (r, g, b))

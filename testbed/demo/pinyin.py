"""Pinyin of the demo catalogue's titles, for the search stand-in.

The catalogue is made up from a fixed set of titles, so a table of the
characters they use (with the reading each has in those titles) is enough:
`of(text)` answers the syllables separated by spaces ("灯塔十二夜" ->
"deng ta shi er ye"). A Chinese character outside the table raises KeyError, so a
new title with a new character is caught when the catalogue is made.
"""

_TABLE = """
一yi 七qi 三san 上shang 下xia 中zhong 临lin 之zhi 乐yue 书shu 了le 事shi 二er 云yun 亮liang 人ren 他ta 企qi
会hui 作zuo 信xin 候hou 做zuo 儿er 光guang 入ru 公gong 其qi 军jun 冠guan 冰bing 出chu 分fen 列lie 刺ci 勇yong
北bei 医yi 十shi 千qian 午wu 半ban 南nan 厨chu 去qu 友you 双shuang 古gu 只zhi 台tai 号hao 吃chi 吉ji 后hou
向xiang 听ting 周zhou 味wei 咖ka 咪mi 哪na 唱chang 啡fei 四si 回hui 园yuan 地di 场chang 城cheng 塔ta 境jing
声sheng 多duo 夜ye 大da 天tian 头tou 如ru 季ji 孤gu 学xue 守shou 密mi 寻xun 封feng 将jiang 小xiao 尽jin 山shan
岁sui 岛dao 川chuan 工gong 巷xiang 市shi 店dian 开kai 弹tan 归gui 彩cai 往wang 忆yi 快kuai 战zhan 房fang
手shou 找zhao 折zhe 拉la 拾shi 握wo 敢gan 方fang 日ri 旧jiu 早zao 时shi 明ming 星xing 春chun 是shi 晓xiao
晨chen 暗an 最zui 月yue 朋peng 望wang 末mo 机ji 村cun 条tiao 来lai 松song 林lin 柴chai 案an 桐tong 桥qiao
梧wu 森sen 歌ge 步bu 水shui 江jiang 沙sha 河he 洲zhou 海hai 涌yong 深shen 清qing 渔yu 渡du 港gang 游you
湖hu 满man 漠mo 漫man 火huo 灯deng 点dian 烛zhu 烟yan 烧shao 煎jian 熊xiong 犬quan 狐hu 狗gou 狸li 猫mao
猬wei 玫mei 环huan 珊shan 珠zhu 班ban 瑰gui 田tian 电dian 画hua 疑yi 白bai 的de 盆pen 盐yan 看kan 石shi
破po 秘mi 窗chuang 笑xiao 第di 筝zheng 糕gao 糖tang 红hong 纸zhi 老lao 者zhe 而er 肉rou 自zi 航hang 船chuan
花hua 茶cha 菇gu 菜cai 营ying 落luo 蘑mo 虹hong 蛋dan 行xing 街jie 西xi 记ji 谁shui 谜mi 贝bei 起qi 跳tiao
踪zong 车che 轨gui 轮lun 边bian 远yuan 迷mi 追zhui 逆ni 递di 途tu 里li 钟zhong 铁tie 镇zhen 长chang 门men
间jian 阑lan 阳yang 院yuan 雨yu 雪xue 雾wu 露lu 青qing 面mian 音yin 顶ding 风feng 飞fei 餐can 饼bing 馆guan
鸟niao 鹅e 鹤he 鹭lu 麦mai 鼠shu
"""

READINGS = {word[0]: word[1:] for word in _TABLE.split()}


def of(text):
    """The pinyin of `text`, one syllable a Chinese character (others are left out), separated by
    spaces."""
    return " ".join(READINGS[ch] for ch in text if "\u4e00" <= ch <= "\u9fff")

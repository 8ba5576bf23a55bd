/*
 * Builds and fills the tiles and table rows of the channel's video, still, poster, music and
 * special lists. Rows place tiles at fixed x positions in createItems, and tiles lay out their
 * subviews in createViews with frames that assume an exact picture size. The refresh methods then
 * copy entity fields into those views, so createViews has to run first: the labels are used
 * without a null check. Absent entities and unset fields come through as empty text, which
 * overwrites what a reused tile showed before. Ranked tiles also need their number before the
 * refresh, and the special banner row switches between two alternative views.
 */
#include "app/UI/Channel/VMVideoTemplateCells.h"

#include "app/UI/Widgets/VmpImageNamed.h"
#include "platform/ui/Font.h"

namespace ui = platform::ui;
using vmchannel::kDesc;
using vmchannel::kName71;
using vmchannel::kName85;
using vmchannel::kScore;
using vmchannel::rgb;

namespace {
const ui::Color kOrange = rgb(247, 110, 0);

// The field is chosen by pointer to member, so one helper serves all the optional strings. A null
// entity and an unset field both give an empty string, which lets callers set a label without
// checking either.
std::string text(const std::shared_ptr<VmpMediaItemEntity>& e, std::optional<std::string> VmpMediaItemEntity::*field) {
  return e && (*e.*field) ? *(*e.*field) : std::string();
}

// A null entity has no template text and so is not a topic, which keeps the album mark hidden on
// an empty tile.
bool isTopic(const std::shared_ptr<VmpMediaItemEntity>& e) {
  const std::string t = text(e, &VmpMediaItemEntity::itemTemplate);
  return t == "vtopic" || t == "mtopic";
}
} // namespace

void VmpTemplateStillItem::createViews() {
  createImageButtonWithFrame(ui::Rect(0, 0, 227, 128), "home_cover_default.png");
  createNameLabelWithFrame(ui::Rect(0, 136, 201, 16), 16, kName71, ui::TextAlignment::kLeft, false);
  // The strip lies along the bottom of the picture: 108 + 20 = 128, the picture's height. Change
  // the two frames together.
  createImageLabelWithFrame(ui::Rect(0, 108, 227, 20), 13, ui::Color::white(), ui::TextAlignment::kLeft, 0.6);
  createScroeLabelWithFrame(ui::Rect(201, 137, 26, 15), 15, kScore, ui::TextAlignment::kLeft);
  createDescibleLabelWithFrame(ui::Rect(0, 158, 182, 13), 13, kDesc, ui::TextAlignment::kLeft, false);
}

void VmpTemplateStillItem::refreshData(const Entity& e) {
  VMChannelItemBase::refreshData(e);
  loadPicture(e ? e->still : std::nullopt);
  m_nameLabel->set_text(text(e, &VmpMediaItemEntity::name));
  m_scoreLabel->set_text(text(e, &VmpMediaItemEntity::score));
  m_descLabel->set_text(text(e, &VmpMediaItemEntity::aword));
  showStrip(e ? e->update : std::nullopt);
}

void VMTemplateVarietyItem::createViews() {
  createImageButtonWithFrame(ui::Rect(0, 0, 182, 103), "182-103.png");
  createNameLabelWithFrame(ui::Rect(2, 111, 154, 15), 15, rgb(60, 60, 60), ui::TextAlignment::kLeft, false);
  createImageLabelWithFrame(ui::Rect(0, 83, 182, 20), 12, ui::Color::white(), ui::TextAlignment::kLeft, 0.6);
  createDescibleLabelWithFrame(ui::Rect(0, 132, 182, 13), 13, kDesc, ui::TextAlignment::kLeft, false);
  createScroeLabelWithFrame(ui::Rect(152, 111, 26, 15), 15, kScore, ui::TextAlignment::kRight);
}

// The strip prefers the update text and falls back to region and category when that is unset or
// empty. It is unhidden on each refresh, whichever text is chosen.
void VMTemplateVarietyItem::refreshData(const Entity& e) {
  VMChannelItemBase::refreshData(e);
  loadPicture(e ? e->still : std::nullopt);
  m_nameLabel->set_text(text(e, &VmpMediaItemEntity::name));
  showScoreUnlessZero(e ? e->score : std::nullopt);
  m_descLabel->set_text(text(e, &VmpMediaItemEntity::aword));
  const std::string update = text(e, &VmpMediaItemEntity::update);
  m_imgLabel->set_hidden(false);
  m_imgLabel->set_text(!update.empty() ? "  " + update
                                       : regionAndCategoryText(e ? e->area : std::nullopt, e ? e->category : std::nullopt));
}

void VmpTemplatePosterItem::createViews() {
  createImageButtonWithFrame(ui::Rect(0, 0, 144, 201), "144-201.png");
  createNameLabelWithFrame(ui::Rect(0, 209, 144, 40), 15, kName85, ui::TextAlignment::kLeft, true);
  // The label sits inside m_sdImgV, so its frame is relative to the picture: 90 + 50 = 140 and 178
  // + 19 = 197 leave 4 points to the right and bottom edges of 144 by 201.
  createTimeLabelWithSuperView(m_sdImgV, ui::Rect(90, 178, 50, 19), 12, ui::Color::white(), ui::TextAlignment::kCenter);
  createAlbumMarkWithFrame(ui::Rect(99, 0, 45, 45));
}

// Dropping m_itemData as well releases this tile's reference to the entity.
void VmpTemplatePosterItem::clearData() {
  VMChannelItemBase::clearData();
  m_itemData.reset();
}

void VmpTemplatePosterItem::refreshData(const Entity& e) {
  VMChannelItemBase::refreshData(e);
  loadPicture(e ? e->poster : std::nullopt);
  m_nameLabel->set_text(text(e, &VmpMediaItemEntity::name));
  // The size passed here repeats the picture size from createViews; the two must stay equal.
  showDuration(e, 144, 201);
  m_albumMarkImg->set_hidden(!isTopic(e));
}

void VMTemplateVideoItem::createViews() {
  createImageButtonWithFrame(ui::Rect(0, 0, 182, 103), "182-103.png");
  createTimeLabelWithSuperView(m_sdImgV, ui::Rect(128, 80, 50, 19), 12, ui::Color::white(), ui::TextAlignment::kCenter);
  createNameLabelWithFrame(ui::Rect(0, 109, 182, 34), 14, kName85, ui::TextAlignment::kLeft, true);
  createPlayNumLabelWithSuperView(self<ui::View>(), ui::Rect(0, 148, 182, 13), 13, kDesc, ui::TextAlignment::kLeft);
}

void VMTemplateVideoItem::clearData() {
  VMChannelItemBase::clearData();
  m_playNumLabel->set_text("");
  m_timeLabel->set_text("");
}

void VMTemplateVideoItem::refreshData(const Entity& e) {
  VMChannelItemBase::refreshData(e);
  loadPicture(e ? e->still : std::nullopt);
  m_nameLabel->set_text(text(e, &VmpMediaItemEntity::name));
  const std::string duration = text(e, &VmpMediaItemEntity::duration);
  // The duration box shrinks to its text while its right edge stays at 178, 4 points inside the
  // 182-point picture. A text 30 points wide gives x = 144 and width 34. The font size has to
  // match the 12 given in createViews, or the measured width is wrong.
  const double w = ui::Font(kFont, 12).width_of(duration);
  m_timeLabel->set_frame(ui::Rect(178 - w - 4, 80, w + 4, 19));
  m_timeLabel->set_text(duration);
  // An empty duration would still leave a box 4 points wide, so the label is hidden.
  m_timeLabel->set_hidden(duration.empty());
  const std::string vv = text(e, &VmpMediaItemEntity::vv);
  m_playNumLabel->set_text(vv.empty() ? "" : "播放:" + formatPlayCountText(vv));
}

VmpTemplateVideoItemEx::VmpTemplateVideoItemEx(ui::Size imageSize, std::uint64_t videoType)
    : m_imageSize(imageSize), m_videoType(videoType) {}

// The picture size and video type go in through the constructor because createViews reads both.
// Calling createViews before they are set would lay out the wrong variant.
std::shared_ptr<VmpTemplateVideoItemEx> VmpTemplateVideoItemEx::create(const ui::Rect& frame, ui::Size imageSize,
                                                                       std::uint64_t videoType) {
  auto item = std::make_shared<VmpTemplateVideoItemEx>(imageSize, videoType);
  item->set_frame(frame);
  item->createViews();
  return item;
}

// Type 1 builds a rank badge and a play count strip; other types build a duration label and an
// album mark. Views of the variant not chosen are not created here, so refreshData must branch on
// the same m_videoType. For a 227 by 128 picture the strip starts at y = 108 and the duration
// label at (173, 105).
void VmpTemplateVideoItemEx::createViews() {
  const double w = m_imageSize.width, h = m_imageSize.height;
  createImageButtonWithFrame(ui::Rect(0, 0, w, h), "home_cover_default.png");
  createNameLabelWithFrame(ui::Rect(0, h + 8, w, 40), 15, kName85, ui::TextAlignment::kLeft, true);
  if (m_videoType == 1) {
    createImageLabelWithFrame(ui::Rect(0, h - 20, w, 20), 13, ui::Color::white(), ui::TextAlignment::kRight, 0.6);
    m_rankNumView = std::make_shared<ui::Button>();
    m_rankNumView->set_frame(ui::Rect(0, 0, 25, 35));
    m_rankNumView->set_background_image(VmpImageNamed("black_rank@2x.png"));
    m_rankNumView->set_background_image(VmpImageNamed("orange_rank@2x.png"), ui::ControlState::kSelected);
    m_rankNumView->set_title_color(ui::Color::white());
    m_rankNumView->set_title_edge_insets(ui::EdgeInsets{-5, 0, 0, 0});
    m_rankNumView->set_user_interaction_enabled(false);
    m_sdImgV->add_subview(m_rankNumView);
  } else {
    createTimeLabelWithSuperView(m_sdImgV, ui::Rect(w - 54, h - 23, 50, 19), 12, ui::Color::white(),
                                 ui::TextAlignment::kCenter);
    createAlbumMarkWithFrame(ui::Rect(w - 45, 0, 45, 45));
  }
}

void VmpTemplateVideoItemEx::clearData() {
  VMChannelItemBase::clearData();
  m_itemData.reset();
}

void VmpTemplateVideoItemEx::refreshData(const Entity& e) {
  VMChannelItemBase::refreshData(e);
  loadPicture(e ? e->still : std::nullopt);
  m_nameLabel->set_text(text(e, &VmpMediaItemEntity::name));
  if (m_videoType == 1) {
    const std::string vv = text(e, &VmpMediaItemEntity::vv);
    m_imgLabel->set_text(vv.empty() ? "" : "播放:" + formatPlayCountText(vv));
    // Ranks 1 to 3 select the orange badge and 4 onwards keep the black one. The rank is read
    // here, so it must be set before the refresh.
    m_rankNumView->set_selected(m_rankNum < 4);
    m_rankNumView->set_title(std::to_string(m_rankNum));
  } else {
    showDuration(e, m_imageSize.width, m_imageSize.height);
    m_albumMarkImg->set_hidden(!isTopic(e));
  }
}

void VMTemplateMusicItem::createViews() {
  set_background_image(VmpImageNamed("video_press.png"), ui::ControlState::kHighlighted);
  createImageButtonWithFrame(ui::Rect(0, 0, 140, 90), "140-90.png");
  createNameLabelWithFrame(ui::Rect(0, 97, 140, 34), 13, rgb(60, 60, 60), ui::TextAlignment::kLeft, true);
  createDescibleLabelWithFrame(ui::Rect(0, 141, 140, 15), 13, rgb(135, 135, 135), ui::TextAlignment::kLeft, false);
}

void VMTemplateMusicItem::clearData() {
  VMChannelItemBase::clearData();
  m_descLabel->set_text("");
}

// Songs are a different entity type, so they have their own entry point beside refreshData.
// Clearing comes first, and a null song leaves both labels empty.
void VMTemplateMusicItem::refreshMusicData(const std::shared_ptr<VmpMusicItemEntity>& song) {
  clearData();
  m_music = song;
  loadPicture(song ? song->picture : std::nullopt);
  m_nameLabel->set_text(song ? song->vname.value_or("") : "");
  m_descLabel->set_text(song ? song->mname.value_or("") : "");
}

void VMMediaSpecialDetailItem::createViews() {
  set_background_image(VmpImageNamed("media_album_press.png"), ui::ControlState::kHighlighted);
  createImageButtonWithFrame(ui::Rect(0, 0, 177, 248), "177-248.png");
  createNameLabelWithFrame(ui::Rect(0, 254, 177, 19), 15, kName71, ui::TextAlignment::kLeft, false);
  createImageLabelWithFrame(ui::Rect(0, 226, 177, 22), 13, ui::Color::white(), ui::TextAlignment::kLeft, 0.6);
}

void VMMediaSpecialDetailItem::refreshData(const Entity& e) {
  VMChannelItemBase::refreshData(e);
  m_nameLabel->set_text(text(e, &VmpMediaItemEntity::name));
  loadPicture(e ? e->poster : std::nullopt);
  const std::string update = text(e, &VmpMediaItemEntity::update);
  m_imgLabel->set_text(!update.empty() ? "  " + update
                                       : regionAndCategoryText(e ? e->area : std::nullopt, e ? e->category : std::nullopt));
}

void VMMediaSpecialDetailBannerItem::createViews() {
  set_user_interaction_enabled(false);
  createImageButtonWithFrame(ui::Rect(0, 0, 984, 204), "984-204.png");
  m_leadInfo = makeLabel(ui::Rect(0, 213, 984, 18), 15, kName71, ui::TextAlignment::kLeft);
  m_leadInfo->set_number_of_lines(0);
  add_subview(m_leadInfo);
}

// The ten leading spaces keep the first line clear of the orange caption, a 40-point label laid
// over its start. That caption is created on the first call only, so later refreshes don't stack
// further copies.
void VMMediaSpecialDetailBannerItem::refreshDataWithImgUrl(const std::string& url, const std::string& leadInfo) {
  loadPicture(url);
  const ui::Font font(kFont, 15);
  const double h = font.line_height();
  const double lines = font.width_of(leadInfo) <= 984 ? 1 : 2;
  m_leadInfo->set_frame(ui::Rect(0, 213, 984, h * lines));
  m_leadInfo->set_text("          " + leadInfo);
  if (!m_leadLabel) {
    m_leadLabel = makeLabel(ui::Rect(0, 0, 40, h), 15, kOrange, ui::TextAlignment::kLeft);
    m_leadLabel->set_text("导语:");
    m_leadInfo->add_subview(m_leadLabel);
  }
}

void VMMediaSpecialDetailBannerItem::clearData() {
  loadPicture(std::string());
  m_leadInfo->set_text("");
}

// Tiles are 182 wide at a step of 198, leaving gaps of 16; the last one ends at 817 + 182 = 999.
void VMTemplateVideoCell::createItems() {
  for (double x : {25.0, 223.0, 421.0, 619.0, 817.0}) addItem(VMChannelItemBase::create<VMTemplateVideoItem>({x, 21}));
}

// One large tile stands beside a two-by-two block. Heights are the picture plus 50 for the name,
// and the block ends level with the large tile: 209 + 178 = 387 = 21 + 366.
void VmpTemplateVideoRecommendCell::createItems() {
  addItem(VmpTemplateVideoItemEx::create(ui::Rect(25, 21, 476, 366), {476, 316}, 2));
  for (ui::Point p : {ui::Point{523, 21}, ui::Point{772, 21}, ui::Point{523, 209}, ui::Point{772, 209}})
    addItem(VmpTemplateVideoItemEx::create(ui::Rect(p.x, p.y, 227, 178), {227, 128}, 2));
}

void VmpTemplateStillCell::createItems() {
  for (double x : {25.0, 274.0, 523.0, 772.0}) addItem(VMChannelItemBase::create<VmpTemplateStillItem>({x, 21}));
}

void VMTemplateVarietyCell::createItems() {
  for (double x : {25.0, 223.0, 421.0, 619.0, 817.0})
    addItem(VMChannelItemBase::create<VMTemplateVarietyItem>({x, 21}));
}

void VmpTemplatePosterCell::createItems() {
  for (double x : {25.0, 191.0, 357.0, 523.0, 689.0, 855.0})
    addItem(VMChannelItemBase::create<VmpTemplatePosterItem>({x, 21}));
}

// Tiles start hidden, and refreshData returns at once for zero entries, so a row that was never
// filled shows no placeholders.
void VmpTemplateVideoCellEx::createItems() {
  for (double x : {25.0, 274.0, 523.0, 772.0}) {
    auto item = VmpTemplateVideoItemEx::create(ui::Rect(x, 21, 227, 178), {227, 128}, m_videoType);
    item->set_hidden(true);
    addItem(item);
  }
}

// Ranks run on across rows counted from zero, four to a row as createItems builds them: row 2,
// second tile gives 2 * 4 + 1 + 1 = 10. They are set before the base refresh because the tile
// draws its badge from the stored rank.
void VmpTemplateVideoCellEx::refreshData(std::size_t n, const Entities& datas, std::int64_t row) {
  if (n == 0) return;
  if (m_videoType == 1) {
    for (std::size_t i = 0; i < m_items.size(); ++i) {
      if (auto item = std::dynamic_pointer_cast<VmpTemplateVideoItemEx>(m_items[i])) {
        item->setRankNum(std::uint64_t(row) * 4 + i + 1);
      }
    }
  }
  VMChannelTableCellBase::refreshData(n, datas);
}

void VMTemplateMusicCell::createItems() {
  for (double x : {46.0, 244.0, 442.0, 640.0, 838.0}) {
    auto item = VMChannelItemBase::create<VMTemplateMusicItem>({x, 15});
    item->set_hidden(true);
    addItem(item);
  }
}

// Tiles beyond the songs are hidden: three songs fill tiles 0 to 2 and hide 3 and 4. Songs past
// the fifth are ignored, and an empty list leaves the row as it was. The static cast relies on
// createItems adding music tiles only.
void VMTemplateMusicCell::refreshMusic(const std::vector<std::shared_ptr<VmpMusicItemEntity>>& songs) {
  if (songs.empty()) return;
  for (std::size_t i = 0; i < m_items.size(); ++i) {
    auto item = std::static_pointer_cast<VMTemplateMusicItem>(m_items[i]);
    item->set_hidden(i >= songs.size());
    if (i < songs.size()) item->refreshMusicData(songs[i]);
  }
}

void VMMediaSpecialDetailListCell::createItems() {
  for (double x : {25.0, 224.0, 423.0, 622.0, 821.0})
    addItem(VMChannelItemBase::create<VMMediaSpecialDetailItem>({x, 21}));
}

// The banner and the plain lead text share the origin (20, 18), so only one of them may be visible
// at a time; refreshWithImgUrl sees to that.
void VMMediaSpecialBannerCell::createItems() {
  m_bannerItem = VMChannelItemBase::create<VMMediaSpecialDetailBannerItem>({20, 18});
  m_bannerItem->set_hidden(true);
  content_view()->add_subview(m_bannerItem);
  m_leadInfoLabel = std::make_shared<ui::Label>(ui::Rect(20, 18, 984, 50));
  m_leadInfoLabel->set_font(ui::Font(VMChannelItemBase::kFont, 15));
  m_leadInfoLabel->set_text_color(kName71);
  m_leadInfoLabel->set_number_of_lines(0);
  m_leadInfoLabel->set_line_break_mode(ui::LineBreakMode::kTruncateTail);
  m_leadInfoLabel->set_background_color(ui::Color::clear());
  content_view()->add_subview(m_leadInfoLabel);
}

// A picture address wins and carries the lead text with it; lead text alone uses the plain label;
// with neither, both are hidden. Each branch sets both hidden flags, so a reused row keeps nothing
// from its previous state.
void VMMediaSpecialBannerCell::refreshWithImgUrl(const std::string& url, const std::string& leadInfo) {
  if (!url.empty()) {
    m_leadInfoLabel->set_hidden(true);
    m_bannerItem->set_hidden(false);
    m_bannerItem->refreshDataWithImgUrl(url, leadInfo);
  } else if (!leadInfo.empty()) {
    m_bannerItem->set_hidden(true);
    m_leadInfoLabel->set_hidden(false);
    setLeadInfoText(leadInfo);
  } else {
    m_bannerItem->set_hidden(true);
    m_leadInfoLabel->set_hidden(true);
  }
}

void VMMediaSpecialBannerCell::setLeadInfoText(const std::string& t) {
  const ui::Font font(VMChannelItemBase::kFont, 15);
  const double h = font.line_height();
  ui::Rect f = m_leadInfoLabel->frame();
  // With the 984-point label, text up to 954 points wide gets one line and anything wider gets
  // two. Text that overruns two lines is cut at the tail, as set in createItems.
  f.size.height = font.width_of(t) + 30 <= f.size.width ? h : 2 * h;
  m_leadInfoLabel->set_frame(f);
  m_leadInfoLabel->set_number_of_lines(2);
  m_leadInfoLabel->set_text("          " + t);
  // The caption is made once and is a subview of the lead label, so it hides and shows along with
  // it.
  if (!m_leadLabel) {
    m_leadLabel = std::make_shared<ui::Label>(ui::Rect(0, 0, 40, h), "导语:");
    m_leadLabel->set_font(font);
    m_leadLabel->set_text_color(kOrange);
    m_leadLabel->set_background_color(ui::Color::clear());
    m_leadInfoLabel->add_subview(m_leadLabel);
  }
}

/*
 * Builds and fills the picture tiles of the long-video pages and sets them out in rows. A tile's
 * createViews places its picture and labels at fixed points, and refreshData writes an entity into
 * them, with an empty name when the entity is null. The row cells' createItems put the tiles at
 * fixed places across the 1024-point width, with 22 points between neighbours. The rank row also
 * numbers its tiles before handing the data to the base class, because a rank tile draws its
 * number while it is refreshed.
 */
#include "app/UI/Channel/VMMediaTemplateCells.h"

#include "app/UI/Widgets/VmpImageNamed.h"

namespace ui = platform::ui;
using vmchannel::kDesc;
using vmchannel::kName71;
using vmchannel::kName85;
using vmchannel::kScore;
using vmchannel::rgb;

// The picture spans 22 to 270 (22 + 248) and the name starts 8 points below it, at 278. The play
// count label's y of 226 is the picture height 248 less its own 22.
void VMTemplateMediaPageRankItem::createViews() {
  createImageButtonWithFrame(ui::Rect(0, 22, 177, 248), "177-248.png");
  createImageLabelWithFrame(ui::Rect(0, 226, 177, 22), 13, ui::Color::white(), ui::TextAlignment::kRight, 0.6);
  createNameLabelWithFrame(ui::Rect(0, 278, 177, 15), 15, kName71, ui::TextAlignment::kLeft, false);
  m_rankNumView = std::make_shared<ui::Button>();
  m_rankNumView->set_frame(ui::Rect(0, 0, 25, 35));
  m_rankNumView->set_background_image(VmpImageNamed("black_rank@2x.png"));
  m_rankNumView->set_background_image(VmpImageNamed("orange_rank@2x.png"), ui::ControlState::kSelected);
  m_rankNumView->set_title_color(ui::Color::white());
  m_rankNumView->set_title_edge_insets(ui::EdgeInsets{-5, 0, 0, 0});
  // The badge is a button for its two state images and its title; with interaction off it takes no
  // taps of its own.
  m_rankNumView->set_user_interaction_enabled(false);
  m_sdImgV->add_subview(m_rankNumView);
}

void VMTemplateMediaPageRankItem::clearData() {
  VMChannelItemBase::clearData();
  // refreshData writes this label only when there is a play count, so a reused tile could keep the
  // previous count without this.
  m_imgLabel->set_text("");
}

void VMTemplateMediaPageRankItem::refreshData(const Entity& e) {
  VMChannelItemBase::refreshData(e);
  loadPicture(e ? e->poster : std::nullopt);
  m_nameLabel->set_text(e ? e->name.value_or("") : "");
  if (e && e->vv && !e->vv->empty()) m_imgLabel->set_text("播放:" + formatPlayCountText(*e->vv));
  // Ranks 1 to 3 get the orange image, 4 and up the black one. setRankNum has to run before this.
  m_rankNumView->set_selected(m_rankNum < 4);
  m_rankNumView->set_title(std::to_string(m_rankNum));
}

void VmpTemplateMediaPageRecommendVertiItem::createViews() {
  createImageButtonWithFrame(ui::Rect(0, 0, 144, 201), "144-201.png");
  createImageLabelWithFrame(ui::Rect(0, 179, 144, 22), 13, ui::Color::white(), ui::TextAlignment::kLeft, 0.6);
  createNameLabelWithFrame(ui::Rect(0, 209, 118, 15), 15, kName85, ui::TextAlignment::kLeft, false);
  createScroeLabelWithFrame(ui::Rect(118, 209, 26, 15), 15, kScore, ui::TextAlignment::kRight);
  createDescibleLabelWithFrame(ui::Rect(0, 230, 144, 13), 13, kDesc, ui::TextAlignment::kLeft, false);
}

// Uses the name and description labels without a null check, so a subclass has to create both in
// createViews.
void VmpTemplateMediaPosterItem::refreshData(const Entity& e) {
  VMChannelItemBase::refreshData(e);
  loadPicture(e ? e->poster : std::nullopt);
  m_nameLabel->set_text(e ? e->name.value_or("") : "");
  m_descLabel->set_text(e ? e->aword.value_or("") : "");
  showScoreUnlessZero(e ? e->score : std::nullopt);
  showStrip(e ? e->update : std::nullopt);
}

void VmpTemplateMediaPageRecommendHoriItem::createViews() {
  createImageButtonWithFrame(ui::Rect(0, 0, 227, 128), "227-128.png");
  createImageLabelWithFrame(ui::Rect(0, 106, 227, 22), 13, ui::Color::white(), ui::TextAlignment::kLeft, 0.6);
  createNameLabelWithFrame(ui::Rect(0, 137, 227, 16), 15, kName85, ui::TextAlignment::kLeft, false);
}

// Takes the still, not the poster, and puts aword in the strip, where the poster tiles put update.
void VmpTemplateMediaPageRecommendHoriItem::refreshData(const Entity& e) {
  VMChannelItemBase::refreshData(e);
  loadPicture(e ? e->still : std::nullopt);
  m_nameLabel->set_text(e ? e->name.value_or("") : "");
  showStrip(e ? e->aword : std::nullopt);
}

void VmpTemplateMediaPageRecomendBigItem::createViews() {
  createImageButtonWithFrame(ui::Rect(0, 0, 476, 302), "476-302.png");
  createImageLabelWithFrame(ui::Rect(0, 280, 476, 22), 13, ui::Color::white(), ui::TextAlignment::kLeft, 0.6);
  createNameLabelWithFrame(ui::Rect(0, 311, 476, 15), 15, kName85, ui::TextAlignment::kLeft, false);
}

void VMTemplateMediaPageSpecialItem::createViews() {
  createImageButtonWithFrame(ui::Rect(0, 0, 310, 174), "310-174.png");
  createNameLabelWithFrame(ui::Rect(0, 182, 310, 16), 16, kName71, ui::TextAlignment::kLeft, false);
}

void VMTemplateMediaPageSpecialItem::refreshData(const Entity& e) {
  VMChannelItemBase::refreshData(e);
  loadPicture(e ? e->still : std::nullopt);
  m_nameLabel->set_text(e ? e->name.value_or("") : "");
}

void VMTemplateMediaPageAllItem::createViews() {
  createImageButtonWithFrame(ui::Rect(0, 0, 144, 201), "144-201.png");
  createImageLabelWithFrame(ui::Rect(0, 179, 144, 22), 13, ui::Color::white(), ui::TextAlignment::kLeft, 0.6);
  createNameLabelWithFrame(ui::Rect(0, 210, 118, 15), 15, kName85, ui::TextAlignment::kLeft, false);
  // Score and name share one line: 118 + 26 = 144, the tile width.
  createScroeLabelWithFrame(ui::Rect(118, 210, 26, 15), 15, kScore, ui::TextAlignment::kRight);
  createDescibleLabelWithFrame(ui::Rect(0, 231, 144, 13), 13, kDesc, ui::TextAlignment::kLeft, false);
}

void VMTemplateMediaPageAllItem::clearData() {
  VMChannelItemBase::clearData();
  m_itemData.reset();
}

void VMTemplateMediaPageRankCell::createItems() {
  for (double x : {25.0, 224.0, 423.0, 622.0, 821.0}) addItem(VMChannelItemBase::create<VMTemplateMediaPageRankItem>({x, 0}));
}

void VMTemplateMediaPageRankCell::refreshData(std::size_t n, const Entities& datas, std::int64_t row) {
  // With no data the row returns early, and its badges and tiles stay as they were.
  if (datas.empty()) return;
  for (std::size_t i = 0; i < m_items.size(); ++i) {
    if (auto item = std::dynamic_pointer_cast<VMTemplateMediaPageRankItem>(m_items[i])) {
      // Row 0 gives 1 to 5 and row 2 gives 11 to 15 (2 * 5 + 0 + 1 up to 2 * 5 + 4 + 1). The 5
      // must match the number of tiles made in createItems.
      item->setRankNum(std::uint64_t(row) * 5 + i + 1);
    }
  }
  VMChannelTableCellBase::refreshData(n, datas);
}

void VmpTemplateMediaPageRecommendNormalCell::createItems() {
  for (double x : {25.0, 191.0, 357.0, 523.0, 689.0, 855.0})
    addItem(VMChannelItemBase::create<VmpTemplateMediaPageRecommendVertiItem>({x, 22}));
}

void VMTemplateMediaPageAllCell::createItems() {
  for (double x : {25.0, 191.0, 357.0, 523.0, 689.0, 855.0})
    addItem(VMChannelItemBase::create<VMTemplateMediaPageAllItem>({x, 21}));
}

void VmpTemplateMediaPageRecommendSpecialCell::createItems() {
  addItem(VMChannelItemBase::create<VmpTemplateMediaPageRecomendBigItem>({25, 21}));
  // The small tiles line up with the big one: the lower pair ends at 195 + 162 = 357, as does the
  // big tile at 21 + 336, and the pictures all end at 323.
  for (ui::Point p : {ui::Point{523, 21}, ui::Point{772, 21}, ui::Point{523, 195}, ui::Point{772, 195}})
    addItem(VMChannelItemBase::create<VmpTemplateMediaPageRecommendHoriItem>(p));
}

void VMTemplateMediaPageSpecialCell::createItems() {
  // The step of 332 is the tile width 310 plus 22; the last tile ends at 999, which leaves 25
  // points on the right as on the left.
  for (double x : {25.0, 357.0, 689.0}) addItem(VMChannelItemBase::create<VMTemplateMediaPageSpecialItem>({x, 22}));
}

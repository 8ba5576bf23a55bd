/*
 * Implements the shared behaviour of channel tiles and the row cells that hold them, plus the text
 * rules for play counts and regions. A cell makes its tiles, hooks each one's touch to itself and
 * passes the row's entities down; a tile clears itself, stores its entity and fills the parts it
 * has. The show and load helpers skip a part that was never created, so a tile class creates just
 * those it needs. The picture comes first among the parts, because the strip and the album badge
 * are placed inside it.
 */
#include "app/UI/Channel/VMChannelItemBase.h"

#include "app/UI/Widgets/VmpIVOImageViewWithBorder.h"
#include "app/UI/Widgets/VmpImageNamed.h"
#include "platform/Device.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"

#include <cstdio>
#include <cstdlib>

namespace ui = platform::ui;

namespace {

// Reads an optional sign and the digits after leading blanks and stops at the first other
// character: "12.7" gives 12, "abc" and "" give 0.
std::int64_t leadingInteger(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  std::int64_t n = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    // A count longer than 18 digits from the server overflowed: undefined,
    // a negative or garbage play count on the tile.
    if (n > (INT64_MAX - 9) / 10) break;
    n = n * 10 + (s[i] - '0');
  }
  return negative ? -n : n;
}

// Without a comma find() returns npos and substr() takes the whole text; a missing value becomes
// empty.
std::string firstPart(const std::optional<std::string>& s) {
  if (!s) return {};
  return s->substr(0, s->find(','));
}

bool present(const std::optional<std::string>& s) { return s && !s->empty(); }

} // namespace

// The whole number picks the unit and the float supplies the shown value. "123456" passes 10001
// and prints 123456 / 10000 as 12.3万; "10000" falls below it and comes back untouched, as does
// text with no number.
std::string formatPlayCountText(const std::string& count) {
  const std::int64_t n = leadingInteger(count);
  const float f = std::strtof(count.c_str(), nullptr);
  char buf[64];
  if (n >= 100000001) {
    std::snprintf(buf, sizeof buf, "%.1f亿", double(f / 100000000.0f));
    return buf;
  }
  if (n >= 10001) {
    std::snprintf(buf, sizeof buf, "%.1f万", double(f / 10000.0f));
    return buf;
  }
  return count;
}

std::string regionAndCategoryText(const std::optional<std::string>& area, const std::optional<std::string>& category) {
  const std::string r = firstPart(area);
  const std::string c = firstPart(category);
  if (r.empty()) return c;
  if (c.empty()) return r;
  // The leading blanks belong only to the joined form; a lone region or category is returned bare.
  return "  " + r + " | " + c;
}

VMChannelItemBase::VMChannelItemBase() : ui::Button(ui::ButtonType::kCustom) {
  set_adjusts_image_when_highlighted(true);
  set_exclusive_touch(true);
}

void VMChannelItemBase::refreshData(const Entity& entity) {
  // Clearing comes first so that nothing of the previous entity survives in a reused tile. The
  // call is virtual, so a subclass's own clearing runs here too.
  clearData();
  m_itemData = entity;
}

void VMChannelItemBase::clearData() {
  if (m_nameLabel) m_nameLabel->set_text("");
  // Stops a load still under way for the old entity before the tile is used for another.
  if (m_sdImgV) m_sdImgV->cancelImageLoad();
}

void VMChannelItemBase::loadPicture(const std::optional<std::string>& url) {
  if (!m_sdImgV) return;
  // The placeholder is set before the address so that it is in place while the new picture loads.
  // A missing address is passed on as an empty one.
  m_sdImgV->setPlaceholderImage(VmpImageNamed(m_placeholder));
  m_sdImgV->setImageURL(url.value_or(""));
}

void VMChannelItemBase::showStrip(const std::optional<std::string>& text) {
  if (!m_imgLabel) return;
  m_imgLabel->set_hidden(!present(text));
  m_imgLabel->set_text(present(text) ? "  " + *text : "");
}

void VMChannelItemBase::showScoreUnlessZero(const std::optional<std::string>& score) {
  if (!m_scoreLabel) return;
  m_scoreLabel->set_text(score.value_or(""));
  // Only the integer part counts: "7.8" shows, while "0.5", an empty score and text without a
  // number all hide.
  m_scoreLabel->set_hidden(!score || leadingInteger(*score) == 0);
}

// Only an entity whose template is "vplay" and whose duration is not empty shows the label;
// everything else, a null entity included, hides it.
void VMChannelItemBase::showDuration(const std::shared_ptr<VmpMediaItemEntity>& e, double pictureW, double pictureH) {
  if (!m_timeLabel) return;
  if (e && e->itemTemplate.value_or("") == "vplay" && present(e->duration)) {
    // Measured at 12 points, so the label should be created at that size for the text to fit.
    const double w = ui::Font(kFont, 12).width_of(*e->duration);
    // Keeps the right and bottom edges 4 points inside the picture whatever the text's width. For
    // a 200 by 100 picture and text 30 wide, x is 162 and the width 34, ending at 196; y is 77 and
    // the height 19, ending at 96.
    m_timeLabel->set_frame(ui::Rect(pictureW - 8 - w, pictureH - 23, w + 4, 19));
    m_timeLabel->set_text(*e->duration);
    m_timeLabel->set_hidden(false);
  } else {
    m_timeLabel->set_hidden(true);
  }
}

// Common base for every label of a tile: one line, cut at the tail, clear background. The creators
// change only what differs and add the label to its parent themselves.
std::shared_ptr<ui::Label> VMChannelItemBase::makeLabel(const ui::Rect& frame, double fontSize, const ui::Color& color,
                                                        ui::TextAlignment alignment) {
  auto label = std::make_shared<ui::Label>(frame);
  label->set_font(ui::Font(kFont, fontSize));
  label->set_text_color(color);
  label->set_text_alignment(alignment);
  label->set_background_color(ui::Color::clear());
  label->set_line_break_mode(ui::LineBreakMode::kTruncateTail);
  label->set_number_of_lines(1);
  // The tile is the touch target, not its parts.
  label->set_user_interaction_enabled(false);
  return label;
}

// Call this before the creators of the strip and the album badge. Replacing the picture takes
// parts inside the old one off the tile with it, so they must be created again afterwards.
void VMChannelItemBase::createImageButtonWithFrame(const ui::Rect& frame, const std::string& placeholder) {
  if (m_sdImgV) m_sdImgV->remove_from_superview();
  m_placeholder = placeholder;
  // A bordered picture: the thin translucent frame shows its edge on white.
  auto picture = std::make_shared<VmpIVOImageViewWithBorder>(frame, VmpImageNamed(placeholder));
  picture->drawBorder();
  m_sdImgV = picture;
  m_sdImgV->set_user_interaction_enabled(false);
  add_subview(m_sdImgV);
}

void VMChannelItemBase::createImageLabelWithFrame(const ui::Rect& frame, double fontSize, const ui::Color& color,
                                                  ui::TextAlignment alignment, double alpha) {
  if (m_imgLabel) m_imgLabel->remove_from_superview();
  m_imgLabel = makeLabel(frame, fontSize, color, alignment);
  m_imgLabel->set_background_color(ui::Color::black().with_alpha(alpha));
  // Without a picture the strip is made but has no parent, so it is never drawn.
  if (m_sdImgV) m_sdImgV->add_subview(m_imgLabel);
}

void VMChannelItemBase::createNameLabelWithFrame(const ui::Rect& frame, double fontSize, const ui::Color& color,
                                                 ui::TextAlignment alignment, bool needLineBreak) {
  if (m_nameLabel) m_nameLabel->remove_from_superview();
  m_nameLabel = makeLabel(frame, fontSize, color, alignment);
  // Zero lifts the one-line limit set by makeLabel.
  if (needLineBreak) m_nameLabel->set_number_of_lines(0);
  add_subview(m_nameLabel);
}

void VMChannelItemBase::createDescibleLabelWithFrame(const ui::Rect& frame, double fontSize, const ui::Color& color,
                                                     ui::TextAlignment alignment, bool needLineBreak) {
  if (m_descLabel) m_descLabel->remove_from_superview();
  m_descLabel = makeLabel(frame, fontSize, color, alignment);
  if (needLineBreak) m_descLabel->set_number_of_lines(0);
  add_subview(m_descLabel);
}

void VMChannelItemBase::createScroeLabelWithFrame(const ui::Rect& frame, double fontSize, const ui::Color& color,
                                                  ui::TextAlignment alignment) {
  if (m_scoreLabel) m_scoreLabel->remove_from_superview();
  m_scoreLabel = makeLabel(frame, fontSize, color, alignment);
  add_subview(m_scoreLabel);
}

void VMChannelItemBase::createTimeLabelWithSuperView(const std::shared_ptr<ui::View>& superView, const ui::Rect& frame,
                                                     double fontSize, const ui::Color& color,
                                                     ui::TextAlignment alignment) {
  // Removed from its old parent first, since the new label may go into a different superView.
  if (m_timeLabel) m_timeLabel->remove_from_superview();
  m_timeLabel = makeLabel(frame, fontSize, color, alignment);
  m_timeLabel->set_background_color(ui::Color::black().with_alpha(0.5));
  if (superView) superView->add_subview(m_timeLabel);
}

void VMChannelItemBase::createPlayNumLabelWithSuperView(const std::shared_ptr<ui::View>& superView,
                                                        const ui::Rect& frame, double fontSize, const ui::Color& color,
                                                        ui::TextAlignment alignment) {
  if (m_playNumLabel) m_playNumLabel->remove_from_superview();
  m_playNumLabel = makeLabel(frame, fontSize, color, alignment);
  if (superView) superView->add_subview(m_playNumLabel);
}

void VMChannelItemBase::createAlbumMarkWithFrame(const ui::Rect& frame) {
  if (m_albumMarkImg) m_albumMarkImg->remove_from_superview();
  // Always the album badge, whatever picture a caller has in mind.
  m_albumMarkImg = std::make_shared<ui::ImageView>(VmpImageNamed("album_budge.png"));
  m_albumMarkImg->set_frame(frame);
  m_albumMarkImg->set_user_interaction_enabled(false);
  if (m_sdImgV) m_sdImgV->add_subview(m_albumMarkImg);
}

VMChannelTableCellBase::VMChannelTableCellBase(const std::string& reuseIdentifier)
    : ui::TableViewCell(ui::TableViewCellStyle::kDefault, reuseIdentifier) {
  set_background_color(ui::Color::white());
  set_selection_style(ui::TableViewCellSelectionStyle::kNone);
}

void VMChannelTableCellBase::addItem(const std::shared_ptr<VMChannelItemBase>& item) {
  // The cell must already be owned by a shared_ptr here, so tiles are added from createItems(),
  // which create() calls after construction, and not from a constructor. The weak pointer avoids a
  // cycle: the cell owns the tile, and the tile owns this action.
  std::weak_ptr<ui::Responder> weak = weak_from_this();
  item->add_action(ui::ControlEvent::kTouchUpInside, [weak](ui::Control& c) {
    auto self = std::dynamic_pointer_cast<VMChannelTableCellBase>(weak.lock());
    if (auto tile = dynamic_cast<VMChannelItemBase*>(&c); self && tile) self->channelDetailItemTouched(*tile);
  });
  m_items.push_back(item);
  content_view()->add_subview(item);
}

void VMChannelTableCellBase::channelDetailItemTouched(VMChannelItemBase& item) {
  // The page is held weakly; once it is gone, or before one is set, a touch is dropped.
  if (auto d = m_delegate.lock()) d->channelDetailListItemTouched(item);
}

// Only end.x is used from the end point, so the line is horizontal whatever end.y says.
void VMChannelTableCellBase::drawHoriLineWithBeginP(ui::Point begin, ui::Point end) {
  // A hairline on a screen of two pixels per point.
  const double height = platform::foundation::Device::current().screen().scale == 2 ? 0.5 : 1;
  auto line = std::make_shared<ui::Label>(ui::Rect(begin.x, begin.y, end.x - begin.x, height));
  line->set_background_color(ui::Color::white(0.8));
  line->set_user_interaction_enabled(false);
  content_view()->add_subview(line);
}

// Needs the tiles in place, so create() calls it after createItems(). With a first tile at (20,
// 10), 200 high, and a gap of 12, the rule lies at y 222 and runs from x 20 to 1004 on the
// 1024-point width.
void VMChannelTableCellBase::drawLine() {
  if (m_items.empty()) return;
  const ui::Rect f = m_items.front()->frame();
  const double y = f.origin.y + f.size.height + lineGap();
  drawHoriLineWithBeginP(ui::Point{f.origin.x, y}, ui::Point{1024 - f.origin.x, y});
}

void VMChannelTableCellBase::refreshData(std::size_t n, const Entities& datas) {
  // Returns before any tile is unhidden, so an empty fill leaves the row exactly as it was.
  if (datas.empty()) return;
  for (const auto& item : m_items) item->set_hidden(false);
  // A count outside 1 to the number of tiles leaves every tile showing with its earlier content.
  if (n < 1 || n > m_items.size()) return;
  for (std::size_t i = 0; i < m_items.size(); ++i) {
    if (i < n) {
      // When n exceeds the entities given, the surplus tiles get a null entity, so each tile's
      // refreshData must accept one.
      m_items[i]->refreshData(i < datas.size() ? datas[i] : nullptr);
    } else {
      m_items[i]->set_hidden(true);
    }
  }
}

void VMChannelTableCellBase::clearData() {
  for (const auto& item : m_items) item->clearData();
}

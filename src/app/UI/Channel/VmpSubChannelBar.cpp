/*
 * Draws a bar of sub-channel titles in a sideways scroll view, with a coloured mark that slides
 * under the selected one. A tap runs through itemButtonSelected, which shifts the current index to
 * the previous one, moves the mark, scrolls, lets the derived bar adjust its own controls through
 * extendOperation and finally tells the delegate. One derived bar adds a filter button that gives
 * way to a rank view, the other a button that clears the title selection. build() must run once
 * the bar is held by a shared_ptr, since the button actions keep weak pointers taken from it.
 */
#include "app/UI/Channel/VmpSubChannelBar.h"

#include "app/UI/Widgets/VmpImageNamed.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/ImageView.h"

#include <algorithm>

namespace ui = platform::ui;

namespace {
const ui::Color kTitle = ui::Color::rgba(89 / 255.0, 89 / 255.0, 89 / 255.0);
const ui::Color kMark = ui::Color::rgba(240 / 255.0, 110 / 255.0, 0);
const ui::Color kLine = ui::Color::rgba(228 / 255.0, 228 / 255.0, 228 / 255.0);
} // namespace

// Only stores the state; the views come from build(). Current and previous start out equal, so the
// first placing of the mark does not slide from another title.
VmpSubChannelBar::VmpSubChannelBar(const ui::Rect& frame, std::vector<std::string> titles, std::uint64_t defaultIndex)
    : ui::View(frame), m_defaultSelectedIndex(defaultIndex), m_curSelectedIndex(defaultIndex),
      m_preSelectedIndex(defaultIndex), m_itemTitles(std::move(titles)) {}

// Makes the scroll view, the mark and one button per title. Derived bars call it first and then
// resize or cover what it made. It appends to m_itemButtons, so it is meant to run once per bar.
void VmpSubChannelBar::build() {
  set_background_color(ui::Color::white());
  m_scrollView = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, frame().size.width, frame().size.height));
  // The titles slide sideways only, bouncing even when they all fit, with
  // no indicator under them.
  m_scrollView->set_paging_enabled(false);
  m_scrollView->set_shows_horizontal_scroll_indicator(false);
  m_scrollView->set_directional_lock_enabled(true);
  m_scrollView->set_always_bounce_vertical(false);
  m_scrollView->set_always_bounce_horizontal(true);
  m_scrollView->set_background_color(ui::Color::white());
  add_subview(m_scrollView);
  // Added before the buttons, so it lies beneath them until a derived bar brings it to the front.
  // Its frame stays empty until the call at the end of build().
  m_markView = std::make_shared<ui::View>(ui::Rect());
  m_markView->set_background_color(kMark);
  m_scrollView->add_subview(m_markView);
  double x = 0;
  const double h = frame().size.height;
  std::weak_ptr<ui::Responder> weak = weak_from_this();
  for (std::size_t i = 0; i < m_itemTitles.size(); ++i) {
    // Measured at size 17, the selected size, although titles start at 16, so a title still fits
    // when it grows. Text widths of 34 and 51 give buttons of 84 and 101, placed at 0 and 84, and
    // a content width of 185.
    const double w = ui::Font::system(17).width_of(m_itemTitles[i]);
    auto button = std::make_shared<ui::Button>(ui::Rect(x, 0, w + 50, h), m_itemTitles[i], ui::ButtonType::kCustom);
    button->set_title_color(kTitle);
    button->set_title_color(kMark, ui::ControlState::kSelected);
    button->set_font(ui::Font::system(16));
    button->set_tag(int(i));
    button->set_selected(i == m_defaultSelectedIndex);
    button->add_action(ui::ControlEvent::kTouchUpInside, [weak, i](ui::Control&) {
      if (auto self = std::dynamic_pointer_cast<VmpSubChannelBar>(weak.lock())) self->itemButtonSelected(i);
    });
    m_scrollView->add_subview(button);
    m_itemButtons.push_back(button);
    x += w + 50;
  }
  // One point less than the bar's height, so the content never gets taller than the scroll view,
  // even where a derived bar shortens that by a point.
  m_scrollView->set_content_size(ui::Size{x, h - 1});
  // Gives the default title its size 17 and puts the mark under it. A default index past the last
  // title leaves the mark empty.
  markViewMoveToSelectedItemButton(m_defaultSelectedIndex);
}

// Null for an index past the last title; callers rely on this instead of checking the range
// themselves.
std::shared_ptr<ui::Button> VmpSubChannelBar::buttonAt(std::uint64_t index) const {
  return index < m_itemButtons.size() ? m_itemButtons[index] : nullptr;
}

void VmpSubChannelBar::itemButtonSelected(std::uint64_t index) {
  // A second tap on the current title neither moves anything nor reaches the delegate.
  if (index == m_curSelectedIndex) return;
  // Both indices are set before the calls below, which read them to tell where the mark starts and
  // which way to scroll.
  m_preSelectedIndex = m_curSelectedIndex;
  m_curSelectedIndex = index;
  markViewMoveToSelectedItemButton(index);
  adjustScrollContentPosition();
  // Runs before the delegate is told, so the derived bar's own controls already fit the new title
  // when the host reacts.
  extendOperation();
  if (auto d = m_delegate.lock()) d->videoSubChannelBarClicked(std::int64_t(index));
}

// Puts the mark under the previous title at once, then animates it to the new one while the two
// buttons swap their look.
void VmpSubChannelBar::markViewMoveToSelectedItemButton(std::uint64_t index) {
  auto from = buttonAt(m_preSelectedIndex);
  auto to = buttonAt(index);
  auto under = [](const std::shared_ptr<ui::Button>& b) {
    if (!b) return ui::Rect();
    const ui::Rect f = b->frame();
    // Two points high, ending one point above the button's lower edge: with a height of 50 it
    // covers 47 to 49 and leaves the last point for the bottom line.
    return ui::Rect(f.origin.x, f.size.height - 3, f.size.width, 2);
  };
  // Without a previous title the mark starts at its target and so appears in place instead of
  // sliding in.
  m_markView->set_frame(under(m_preSelectedIndex == kNone ? to : from));
  const ui::Rect target = under(to);
  auto mark = m_markView;
  ui::Animator::animate(0.3, [mark, target, from, to] {
    mark->set_frame(target);
    if (from) {
      // The old button is cleared first because from and to are the same button when the bar is
      // built; the other order would leave it unselected.
      from->set_selected(false);
      from->set_font(ui::Font::system(16));
    }
    if (to) {
      to->set_selected(true);
      to->set_font(ui::Font::system(17));
    }
  });
}

// Scrolls so that the new title and its neighbour in the direction of travel both show, which
// leaves the next title within reach. With buttons 100 wide, going from 3 to 2 asks for x 100 to
// 300, the room of buttons 1 and 2. At either end the title stands in for its missing neighbour.
void VmpSubChannelBar::adjustScrollContentPosition() {
  const std::uint64_t c = m_curSelectedIndex, p = m_preSelectedIndex;
  auto cur = buttonAt(c);
  if (!cur) return;
  auto left = buttonAt(c == 0 ? 0 : c - 1);
  auto right = buttonAt(c + 1 < m_itemButtons.size() ? c + 1 : c);
  if (c < p && left) {
    const ui::Rect l = left->frame();
    m_scrollView->scroll_rect_to_visible(ui::Rect(l.origin.x, 0, l.size.width + cur->frame().size.width, l.size.height),
                                         true);
  } else if (p < c && right) {
    const ui::Rect f = cur->frame();
    m_scrollView->scroll_rect_to_visible(
        ui::Rect(f.origin.x, 0, f.size.width + right->frame().size.width, right->frame().size.height), true);
  }
}

// Inserted at the very back, so it shows only where the views above leave the bar's last point
// free or are transparent.
void VmpSubChannelBar::addBottomLine() {
  const ui::Rect f = frame();
  auto line = std::make_shared<ui::View>(ui::Rect(0, f.size.height - 1, f.size.width, 1));
  line->set_background_color(kLine);
  insert_subview(line, 0);
}

VmpRankView::VmpRankView(const ui::Rect& frame, std::vector<std::string> titles, std::uint64_t defaultIndex)
    : ui::View(frame), m_titleArray(std::move(titles)), m_curSelectedIndex(defaultIndex),
      m_preSelectedIndex(defaultIndex) {}

// Needs the view to be held by a shared_ptr already, as the button actions take a weak pointer
// from it. Each button is as wide as its title at size 17 plus 24, so a title 34 wide takes 58 and
// the next button starts there.
void VmpRankView::createItems() {
  double x = 0;
  std::weak_ptr<ui::Responder> weak = weak_from_this();
  for (std::size_t i = 0; i < m_titleArray.size(); ++i) {
    const double w = ui::Font::system(17).width_of(m_titleArray[i]) + 24;
    auto b = std::make_shared<ui::Button>(ui::Rect(x, 0, w, frame().size.height), m_titleArray[i],
                                          ui::ButtonType::kCustom);
    b->set_title_color(kTitle);
    b->set_title_color(kMark, ui::ControlState::kSelected);
    b->set_font(ui::Font::system(16));
    b->set_tag(int(i));
    b->set_selected(i == m_curSelectedIndex);
    b->set_identifier("rank:" + m_titleArray[i]);
    b->add_action(ui::ControlEvent::kTouchUpInside, [weak, i](ui::Control&) {
      if (auto self = std::dynamic_pointer_cast<VmpRankView>(weak.lock())) self->itemButtonTouched(i);
    });
    add_subview(b);
    m_itemButtons.push_back(b);
    x += w;
  }
}

// Unlike the bar's titles, a tap on the item already selected is passed on again.
void VmpRankView::itemButtonTouched(std::uint64_t i) {
  if (i >= m_itemButtons.size()) return;
  m_preSelectedIndex = m_curSelectedIndex;
  m_curSelectedIndex = i;
  if (!onClicked) return;
  // Clearing comes before setting, so that the same item tapped twice ends up selected.
  if (m_preSelectedIndex < m_itemButtons.size()) m_itemButtons[m_preSelectedIndex]->set_selected(false);
  m_itemButtons[i]->set_selected(true);
  onClicked(m_titleArray[i]);
}

void VmpLongVideoSubChannelBar::build() {
  // Has to come first: the code below resizes the scroll view and raises the mark that it creates.
  VmpSubChannelBar::build();
  const ui::Rect f = frame();
  m_scrollView->set_frame(ui::Rect(0, 0, f.size.width / 2, f.size.height));
  // Titles that reach beyond the left half cannot be scrolled to by hand.
  m_scrollView->set_scroll_enabled(false);
  // The fixed x suits a bar 1024 wide. This button and the rank view below both end at 999 and
  // overlap, so only one of them may show at a time.
  m_filteButton = std::make_shared<ui::Button>(ui::Rect(928, (f.size.height - 29) / 2, 71, 29), "筛选",
                                               ui::ButtonType::kCustom);
  m_filteButton->set_title_color(ui::Color::white());
  m_filteButton->set_font(ui::Font::system(16));
  m_filteButton->set_background_image(VmpImageNamed("filte_image.png"));
  m_filteButton->set_title_edge_insets(ui::EdgeInsets{0, -6, 0, 0});
  m_filteButton->set_identifier("filteButton");
  std::weak_ptr<ui::Responder> weak = weak_from_this();
  m_filteButton->add_action(ui::ControlEvent::kTouchUpInside, [weak](ui::Control&) {
    if (auto self = std::dynamic_pointer_cast<VmpLongVideoSubChannelBar>(weak.lock())) self->filteButtonTouched();
  });
  add_subview(m_filteButton);
  // The item's title itself, not its index, is handed to rankButtonAction, so changing one of
  // these words changes what the host receives.
  m_rankView = std::make_shared<VmpRankView>(ui::Rect(808, 0, 191, 50), std::vector<std::string>{"今日", "本周", "总排行"}, 0);
  m_rankView->createItems();
  m_rankView->onClicked = [weak](const std::string& title) {
    auto self = std::dynamic_pointer_cast<VmpLongVideoSubChannelBar>(weak.lock());
    if (auto d = self ? self->delegate() : nullptr) d->rankButtonAction(title);
  };
  m_rankView->set_hidden(true);
  add_subview(m_rankView);
  // The titles' scroll view covers the bar's line: it gets its own, as wide
  // as its content (or itself, when that is wider).
  const ui::Rect sf = m_scrollView->frame();
  auto line = std::make_shared<ui::View>(
      ui::Rect(0, f.size.height - 1, std::max(m_scrollView->content_size().width, sf.size.width), 1));
  line->set_background_color(kLine);
  m_scrollView->add_subview(line);
  addBottomLine();
  // The buttons and the line were added after the mark and would otherwise lie over it.
  m_scrollView->bring_subview_to_front(*m_markView);
  // Only now do both the rank view and the filter button exist, and extendOperation uses both
  // without a check. It sets which one shows for the default title.
  extendOperation();
}

// The fourth title (index 3) shows the rank view in place of the filter button; every other index
// shows the filter button.
void VmpLongVideoSubChannelBar::extendOperation() {
  m_rankView->set_hidden(m_curSelectedIndex != 3);
  m_filteButton->set_hidden(m_curSelectedIndex == 3);
}

void VmpLongVideoSubChannelBar::filteButtonTouched() {
  // Filtering belongs to the first title. From another title the host first gets
  // videoSubChannelBarClicked(0) and then filteButtonAction; on the first title it gets only the
  // latter.
  itemButtonSelected(0);
  if (auto d = delegate()) d->filteButtonAction();
}

void VmpShortVideoSubChannelBar::build() {
  VmpSubChannelBar::build();
  const ui::Rect f = frame();
  // Leaves 112 points at the right for the button and the last point of height for the bottom
  // line. A bar 1024 wide gives the titles 912.
  m_scrollView->set_frame(ui::Rect(0, 0, f.size.width - 112, f.size.height - 1));
  m_moreButton = std::make_shared<ui::Button>(ui::Rect(f.size.width - 112, 0, 112, f.size.height - 1), "更多",
                                              ui::ButtonType::kCustom);
  m_moreButton->set_background_color(ui::Color::white());
  m_moreButton->set_font(ui::Font::system(16));
  m_moreButton->set_title_edge_insets(ui::EdgeInsets{0, -6, 0, 0});
  m_moreButton->set_background_image(VmpImageNamed("more_normal_image.png"));
  m_moreButton->set_background_image(VmpImageNamed("more_select_image.png"), ui::ControlState::kSelected);
  m_moreButton->set_title_color(kTitle);
  m_moreButton->set_title_color(kMark, ui::ControlState::kSelected);
  m_moreButton->set_identifier("moreButton");
  std::weak_ptr<ui::Responder> weak = weak_from_this();
  m_moreButton->add_action(ui::ControlEvent::kTouchUpInside, [weak](ui::Control&) {
    if (auto self = std::dynamic_pointer_cast<VmpShortVideoSubChannelBar>(weak.lock())) self->moreButtonTouched();
  });
  addBottomLine();
  auto shadow = std::make_shared<ui::ImageView>(VmpImageNamed("shadow_white.png"));
  // Covers the last 30 points of the titles, 882 to 912 in a bar 1024 wide, and is added after the
  // scroll view so that it lies over them.
  shadow->set_frame(ui::Rect(m_scrollView->frame().size.width - 30, 0, 30, f.size.height - 1));
  add_subview(shadow);
  add_subview(m_moreButton);
  m_scrollView->bring_subview_to_front(*m_markView);
}

// -1 tells the host that no title was chosen. Without a delegate the tap changes nothing, so the
// current title stays selected.
void VmpShortVideoSubChannelBar::moreButtonTouched() {
  if (auto d = delegate()) {
    d->videoSubChannelBarClicked(-1);
    resetSelectedState();
  }
}

// Leaves the bar with no current title and an empty mark. The next title tapped then finds kNone
// as the previous index, and its mark appears in place.
void VmpShortVideoSubChannelBar::resetSelectedState() {
  if (auto b = buttonAt(m_curSelectedIndex)) b->set_selected(false);
  m_markView->set_frame(ui::Rect());
  m_moreButton->set_selected(true);
  m_curSelectedIndex = kNone;
}

// Reached from itemButtonSelected, so choosing a title ends the button's selected state.
void VmpShortVideoSubChannelBar::extendOperation() { m_moreButton->set_selected(false); }

/*
 * Builds a pop-up grid of channel buttons and keeps its selection, both as an index and as the
 * look of the buttons. initUIWithItemsArray creates the view tree and must run before
 * showWithSelectedIndex, which uses the panel and the arrow unchecked. Each button carries its
 * index in its tag, from which the touch handlers and itemButton work. Taps and shows both change
 * the selection through refreshSubItemStateWithOldIndex, but only a tap is reported to the
 * delegate. Show and hide share a counter that settles which of two overlapping fades decides the
 * hidden state.
 */
#include "app/UI/Shell/VmpMoreSubItemsView.h"

#include "app/UI/Widgets/VmpImageNamed.h"
#include "app/UI/Shell/VMUIPositionAndSize.h"
#include "platform/ui/Animator.h"
#include "platform/ui/GraphicsContext.h"

#include <cmath>

namespace pui = platform::ui;

namespace {

// A rectangle with corners of radius r: two crossing bars and four discs.
void fillRounded(pui::GraphicsContext& ctx, const pui::Rect& b, double r, const pui::Color& c) {
  // The bars meet edge to edge: a 330 x 250 panel with r = 5 gets one of 320 x 250 from x = 5 and
  // two side strips of 5 x 240. Width and height must be at least 2 * r, or the bar sizes turn
  // negative.
  const double x = b.origin.x, y = b.origin.y, w = b.size.width, h = b.size.height;
  ctx.fill_rect({x + r, y, w - 2 * r, h}, c);
  ctx.fill_rect({x, y + r, r, h - 2 * r}, c);
  ctx.fill_rect({x + w - r, y + r, r, h - 2 * r}, c);
  for (const pui::Point o : {pui::Point{x, y}, pui::Point{x + w - 2 * r, y}, pui::Point{x, y + h - 2 * r},
                             pui::Point{x + w - 2 * r, y + h - 2 * r}}) {
    ctx.fill_ellipse({o.x, o.y, 2 * r, 2 * r}, c);
  }
}

} // namespace

void VmpMoreSubItemsPanel::draw_rect(pui::GraphicsContext& ctx, const pui::Rect& rect) {
  // The shadow: the panel's shape moved by the offset and spread over three
  // fading rings, black at the layer's opacity in all.
  const pui::Rect shadow{rect.origin.x + kShadowOffset.width, rect.origin.y + kShadowOffset.height,
                         rect.size.width, rect.size.height};
  // Largest first, each ring filled whole at 0.4 / 4 = 0.1. The fills add up: along a straight
  // edge the outermost point gets 0.1 black, the next one 0.19.
  for (int ring = 3; ring >= 1; --ring) {
    const double grow = ring;
    fillRounded(ctx, {shadow.origin.x - grow, shadow.origin.y - grow, shadow.size.width + 2 * grow,
                      shadow.size.height + 2 * grow},
                kCornerRadius + grow, pui::Color::rgba(0, 0, 0, kShadowOpacity / 4));
  }
  // Drawn last, so the panel lies over the middle of the shadow.
  fillRounded(ctx, rect, kCornerRadius, m_fill);
}

void VmpMoreSubItemsView::initUIWithItemsArray(std::vector<VMChannelListItemEntity> items, std::int64_t selectedIndex) {
  m_subItemsArray = std::move(items);
  m_curSelIndex = selectedIndex;
  const auto& metrics = VMUIPositionAndSize::defaultManager();
  set_frame(metrics.screenRect());
  set_background_color(pui::Color::clear());

  // The panel's bottom edge is 64 points above the screen's, so the arrow
  // hanging below it ends 2 points above the bar.
  m_containerView = std::make_shared<VmpMoreSubItemsPanel>(pui::Rect{545, metrics.screenH() - 314, 330, 250});
  m_containerView->setFillColor(pui::Color::white(241.0 / 255, 0.96));
  m_containerView->set_identifier("moreSubItemsPanel");
  add_subview(m_containerView);

  const pui::Rect panel = m_containerView->bounds();
  m_scrollView = std::make_shared<pui::ScrollView>(pui::Rect{0, 0, panel.size.width, panel.size.height - 2});
  m_scrollView->set_clips_to_bounds(true);
  // The cast keeps the fraction for ceil: 9 items give 2.25, so 3 rows and a content height of 3 *
  // 56 + 16 = 184. Four rows (240) fit the 248-point viewport; a 17th item makes it scroll.
  const double rows = std::ceil(static_cast<double>(m_subItemsArray.size()) / 4);
  m_scrollView->set_content_size(pui::Size{panel.size.width, rows * 56 + 16});
  m_containerView->add_subview(m_scrollView);

  m_arrowImageView = std::make_shared<pui::ImageView>(pui::Rect{205, 250, 14, 7}, VmpImageNamed("tabBar_more_arrow"));
  m_containerView->add_subview(m_arrowImageView);

  // shared_from_this needs a shared_ptr that already owns the view, so this cannot run from the
  // constructor. The handlers hold the view weakly because it owns the buttons that keep them; a
  // strong pointer would be a cycle.
  std::weak_ptr<VmpMoreSubItemsView> weak = std::static_pointer_cast<VmpMoreSubItemsView>(shared_from_this());
  for (size_t j = 0; j < m_subItemsArray.size(); ++j) {
    const auto& item = m_subItemsArray[j];
    // Item 5 lands in column 1, row 1: x = 82, y = 1 * 56 + 8 = 64.
    auto b = std::make_shared<VMCIVOImageButton>(
        pui::Rect{static_cast<double>(j % 4) * 82, static_cast<double>(j / 4) * 56 + 8, 82, 56});
    b->setTitle(item.name.value_or(""));
    b->setNormalImageURL(item.icon2.value_or(""));
    b->setHighlightedImageURL(item.icon3.value_or(""));
    b->set_tag(kItemTagBase + static_cast<int>(j));
    b->set_identifier("moreItem:" + item.code.value_or(""));
    b->add_action(pui::ControlEvent::kTouchUpInside, [weak](pui::Control& c) {
      if (auto self = weak.lock()) self->tabSubBarButtonClicked(c);
    });
    b->add_action(pui::ControlEvent::kTouchDown, [weak](pui::Control& c) {
      if (auto self = weak.lock()) self->tabBarButtonDown(c);
    });
    b->set_selected(static_cast<std::int64_t>(j) == m_curSelIndex);
    m_scrollView->add_subview(b);
  }
}

// Null before the grid is built, for a negative index (-1 stands for no selection) and for one
// past the last item, so callers need no range check of their own.
std::shared_ptr<VMCIVOImageButton> VmpMoreSubItemsView::itemButton(std::int64_t index) const {
  if (!m_scrollView || index < 0) return nullptr;
  for (const auto& v : m_scrollView->subviews()) {
    if (v->tag() == kItemTagBase + index) return std::dynamic_pointer_cast<VMCIVOImageButton>(v);
  }
  return nullptr;
}

void VmpMoreSubItemsView::showWithSelectedIndex(std::int64_t index, pui::Point arrowCenter) {
  refreshSubItemStateWithOldIndex(m_curSelIndex, index);
  pui::Point c = m_arrowImageView->center();
  // The arrow is a child of the panel, so the panel's left edge is taken off: a target at x = 700
  // gives 700 - 545 = 155.
  c.x = arrowCenter.x - m_containerView->frame().origin.x;
  m_arrowImageView->set_center(c);
  // Makes the completion of a fade-out still running stale, so it cannot hide the view again.
  ++m_fadeGeneration;
  set_hidden(false);
  set_alpha(0);
  auto self = std::static_pointer_cast<pui::View>(shared_from_this());
  pui::Animator::animate(kFade, [self] { self->set_alpha(1); });
}

void VmpMoreSubItemsView::hideView() {
  const std::uint64_t generation = ++m_fadeGeneration;
  // Starts the fade from full opacity even when a fade-in was under way.
  set_alpha(1);
  auto self = std::static_pointer_cast<VmpMoreSubItemsView>(shared_from_this());
  // A show within the fade overrides its alpha but not its completion, which
  // would otherwise hide the panel just shown.
  pui::Animator::animate(kFade, [self] { self->set_alpha(0); }, [self, generation](bool) {
    // If this hide took number 5 and a show then made it 6, the numbers differ and the view stays
    // visible.
    if (self->m_fadeGeneration == generation) self->set_hidden(true);
  });
}

// The old button is cleared before the new one is set, so equal indexes end up selected. An index
// without a button only clears the old one, yet is still stored.
void VmpMoreSubItemsView::refreshSubItemStateWithOldIndex(std::int64_t oldIndex, std::int64_t newIndex) {
  if (auto old = itemButton(oldIndex)) {
    old->set_selected(false);
    old->setTitlehighlighted(false);
  }
  if (auto now = itemButton(newIndex)) {
    now->set_selected(true);
    now->setTitlehighlighted(true);
  }
  m_curSelIndex = newIndex;
}

void VmpMoreSubItemsView::tabSubBarButtonClicked(pui::Control& button) {
  const std::int64_t j = button.tag() - kItemTagBase;
  if (j == m_curSelIndex) return;
  // The selection is stored before the delegate is told, so a delegate that reads curSelIndex sees
  // the new index. The panel is not hidden here.
  refreshSubItemStateWithOldIndex(m_curSelIndex, j);
  if (auto d = m_delegate.lock()) d->onSelectedSubItemWithIndex(j);
}

void VmpMoreSubItemsView::tabBarButtonDown(pui::Control& button) {
  // The selected item is left alone, so its title keeps its highlight while pressed.
  if (button.tag() - kItemTagBase == m_curSelIndex) return;
  if (auto* item = dynamic_cast<VMCIVOImageButton*>(&button)) item->setTitlehighlighted(false);
}

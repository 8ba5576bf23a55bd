/*
 * Attaches pull-to-refresh views above and below scroll views and passes scroll events and reload
 * requests between them. A table is known by its tag: m_refresh and m_refresh_bottom are keyed by
 * it, and the header or footer carries the table's tag minus a fixed offset, so either can be
 * found from the other. A drag reaches the view through the scroll methods, the view asks for a
 * refresh, a delayed reload follows, and doneLoadingTableViewData() ends it. Tables under one
 * controller need different tags.
 */
#include "app/UI/Widgets/VMUITableBaseViewController.h"

#include "platform/Clock.h"
#include "platform/RunLoop.h"

#include <algorithm>

using platform::ui::Rect;
using platform::ui::ScrollView;

// Drops delayed reloads still queued under this object.
VMUITableBaseViewController::~VMUITableBaseViewController() {
  platform::runloop::RunLoop::main().cancel_performs(this);
}

// Gives null for an unknown tag, so tables without a refresh view pass through the callers without
// effect.
std::shared_ptr<VMUIBaseViewRefreshEntity> VMUITableBaseViewController::find(const RefreshDict& dict, int tag) {
  auto it = dict.find(tag);
  return it == dict.end() ? nullptr : it->second;
}

void VMUITableBaseViewController::addTopRefreshView(const std::shared_ptr<ScrollView>& table, double distance) {
  // Set before the check for an existing header, so a second call changes the inset but adds no
  // second view or entry.
  table->set_content_inset({distance, 0, 0, 0});
  const int t = table->tag();
  for (const auto& sub : table->subviews())
    if (sub->tag() == t - kHeaderTagOffset) return;
  const double h = table->bounds().size.height;
  // The header is as tall as the table and ends where the content starts: with a height of 700 it
  // covers y -700 to 0.
  auto view = VMIVORefreshTableHeaderView::create(Rect{0, -h, table->frame().size.width, h}, 0);
  view->setDelegate(self<VMUITableBaseViewController>());
  view->setTopDistance(distance);
  view->set_background_color(platform::ui::Color::clear());
  view->set_tag(t - kHeaderTagOffset);
  table->add_subview(view);
  auto entity = std::make_shared<VMUIBaseViewRefreshEntity>();
  entity->refreshHeaderView = view;
  entity->table = table;
  view->refreshLastUpdatedDate();
  m_refresh[t] = entity;
}

void VMUITableBaseViewController::addTopRefreshView(const std::shared_ptr<ScrollView>& table, double distance,
                                                    const std::string& tipPullDown, const std::string& tipReleasePull) {
  addTopRefreshView(table, distance);
  // Looked up by tag, so the tips also reach a header that an earlier call added.
  if (auto entity = find(m_refresh, table->tag())) {
    entity->refreshHeaderView->setTipPullDown(tipPullDown);
    entity->refreshHeaderView->setTipReleasePull(tipReleasePull);
  }
}

void VMUITableBaseViewController::addBottomRefreshView(const std::shared_ptr<ScrollView>& table, double distance) {
  // The footer sets the top inset too, so with both views on a table the distance of the last call
  // holds.
  table->set_content_inset({distance, 0, 0, 0});
  const int t = table->tag();
  for (const auto& sub : table->subviews())
    if (sub->tag() == t - kFooterTagOffset) return;
  const Rect f = table->frame();
  auto view = VMIVORefreshTableHeaderView::create(
      Rect{0, f.size.height, f.size.width, table->bounds().size.height}, 1);
  view->setDelegate(self<VMUITableBaseViewController>());
  view->setTopDistance(distance);
  view->set_background_color(platform::ui::Color::clear());
  view->set_tag(t - kFooterTagOffset);
  table->add_subview(view);
  auto entity = std::make_shared<VMUIBaseViewRefreshEntity>();
  entity->refreshHeaderView = view;
  entity->table = table;
  m_refresh_bottom[t] = entity;
}

bool VMUITableBaseViewController::isAddBottomRefreshView(const ScrollView& table) const {
  return find(m_refresh_bottom, table.tag()) != nullptr;
}

void VMUITableBaseViewController::scrollViewDidScroll(ScrollView& s, bool isloading) {
  if (!s.dragging()) return;
  if (s.content_offset().y < 0) {
    auto entity = find(m_refresh, s.tag());
    if (entity && entity->refreshHeaderView->mode() != 1) entity->refreshHeaderView->ivoRefreshScrollViewDidScroll(s);
    return;
  }
  auto entity = find(m_refresh_bottom, s.tag());
  if (!entity || entity->refreshHeaderView->mode() == 0) return;
  auto& footer = *entity->refreshHeaderView;
  const Rect f = s.frame();
  // Keeps the footer below both content and frame: in a frame 700 high, content of 300 puts it at
  // 700 and content of 2000 at 2000.
  footer.set_frame({0, std::max(f.size.height, s.content_size().height), f.size.width, f.size.height});
  if (isloading) {
    footer.setState(VMIVORefreshTableHeaderView::kLoading);
  } else if (shouldReloadMore(s)) {
    // Clears an earlier kLoading or kNoMore before the footer sees the new offset.
    footer.setState(VMIVORefreshTableHeaderView::kNormal);
    footer.ivoRefreshScrollViewDidScroll(s);
  } else {
    s.set_content_inset({footer.topDistance(), 0, 0, 0});
    footer.setState(VMIVORefreshTableHeaderView::kNoMore);
  }
}

void VMUITableBaseViewController::scrollViewDidEndDragging(ScrollView& s, bool) {
  if (auto header = find(m_refresh, s.tag())) header->refreshHeaderView->ivoRefreshScrollViewDidEndDragging(s);
  if (auto footer = find(m_refresh_bottom, s.tag())) footer->refreshHeaderView->ivoRefreshScrollViewDidEndDragging(s);
}

void VMUITableBaseViewController::refreshHeaderViewTimeText(ScrollView& table) {
  if (auto header = find(m_refresh, table.tag())) header->refreshHeaderView->setState(VMIVORefreshTableHeaderView::kPulling);
}

void VMUITableBaseViewController::doneLoadingTableViewData(ScrollView& table) {
  // The offset at the time of the call picks the side: below 0 the header, otherwise the footer.
  auto entity = table.content_offset().y < 0 ? find(m_refresh, table.tag()) : find(m_refresh_bottom, table.tag());
  if (!entity) return;
  entity->isloading = false;
  entity->lastDate = platform::Clock::current()->wall_now();
  entity->refreshHeaderView->ivoRefreshScrollViewDataSourceDidFinishedLoading(table);
}

void VMUITableBaseViewController::showRefreshLabel(ScrollView& table, bool show) {
  if (auto footer = find(m_refresh_bottom, table.tag())) footer->refreshHeaderView->showRefreshStatusLabel(show);
}

void VMUITableBaseViewController::RefreshViewControlEventValueChanged(
    platform::ui::Control& control) {
  // Undoes the subtraction made when the header was tagged, which gives the table's tag.
  auto entity = find(m_refresh, control.tag() + kHeaderTagOffset);
  if (entity && entity->table) reloadTableViewDataSourcePullDown(*entity->table);
}

void VMUITableBaseViewController::reloadTableViewDataSourcePullDown(ScrollView& table) {
  // Only marks the header as loading; ivoRefreshTableHeaderDataSourceIsLoading() answers with this
  // flag until doneLoadingTableViewData() clears it.
  if (auto header = find(m_refresh, table.tag())) header->isloading = true;
}

std::shared_ptr<VMUIBaseViewRefreshEntity> VMUITableBaseViewController::entityFor(
    const VMIVORefreshTableHeaderView& view) const {
  return view.mode() == 1 ? find(m_refresh_bottom, view.tag() + kFooterTagOffset)
                          : find(m_refresh, view.tag() + kHeaderTagOffset);
}

void VMUITableBaseViewController::ivoRefreshTableHeaderDidTriggerRefresh(VMIVORefreshTableHeaderView& view) {
  auto entity = entityFor(view);
  if (!entity) return;
  // The reload runs after kReloadDelay, when controller or table may be gone. Weak pointers keep
  // the delay from holding them alive, and a lost one skips the reload.
  std::weak_ptr<VMUITableBaseViewController> weak = self<VMUITableBaseViewController>();
  std::weak_ptr<ScrollView> table = entity->table;
  if (view.mode() == 1) {
    // Asked before anything is queued, so a table with nothing more to load starts no reload.
    if (!shouldReloadMore(*entity->table)) return;
    platform::runloop::RunLoop::main().perform_after(platform::seconds(kReloadDelay), this, [weak, table] {
      auto me = weak.lock();
      auto t = table.lock();
      if (me && t) me->reloadTableViewDataSourcePullup(*t);
    });
  } else {
    platform::runloop::RunLoop::main().perform_after(platform::seconds(kReloadDelay), this, [weak, table] {
      auto me = weak.lock();
      auto t = table.lock();
      if (me && t) me->reloadTableViewDataSourcePullDown(*t);
    });
  }
}

bool VMUITableBaseViewController::ivoRefreshTableHeaderDataSourceIsLoading(VMIVORefreshTableHeaderView& view) {
  auto entity = entityFor(view);
  // A view without an entry counts as not loading.
  return entity && entity->isloading;
}

std::optional<platform::foundation::Date> VMUITableBaseViewController::ivoRefreshTableHeaderDataSourceLastUpdated(
    VMIVORefreshTableHeaderView&) {
  return platform::Clock::current()->wall_now();
}

#pragma once
// An endless horizontal carousel of data-source pages. The paged scroll
// view is one page (W x H) wide and three pages long and rests on the middle
// page: after every hand move the page views rotate one slot and the offset
// goes back to the middle. Moves by program (scrollToNextPage /
// scrollToPrePage) animate the page views themselves over 0.5 s.
//
// Type 0 places full pages side by side from the top-left corner. Type 1
// centres the scroll view and shows the neighbours inset by 10 points and
// darkened by their back view (child tag 2, alpha 0.5); a page's caption is
// its child with tag 1, kept along its bottom. While a type-1 drag runs the
// incoming page grows and brightens in proportion to the distance.
//
// Every page has one view per build: `inUseCells` holds the views on the
// slots left to right, `reusableCells` the others in descending page order
// (head: the page before the first in use). With fewer than 3 pages only
// `defaultImageView` shows and nothing scrolls. Main thread; std::make_shared.
#include "platform/ui/ImageView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ScrollViewDelegate.h"
#include "platform/ui/TapGestureRecognizer.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

class VmpPageFlowView;

class VmpPageFlowViewDataSource {
public:
  virtual ~VmpPageFlowViewDataSource() = default;
  // nullopt: not answered (the held value stays).
  virtual std::optional<std::int64_t> numberOfPagesInFlowView(VmpPageFlowView&) { return std::nullopt; }
  virtual std::optional<platform::ui::Size> sizeForPageInFlowView(VmpPageFlowView&) { return std::nullopt; }
  // A new view for page `index`; null leaves the page out.
  virtual std::shared_ptr<platform::ui::View> flowViewCellForPageAtIndex(VmpPageFlowView& flow, std::size_t index) = 0;
};

class VmpPageFlowViewDelegate {
public:
  virtual ~VmpPageFlowViewDelegate() = default;
  virtual void reloadDataFinished() {}
  // A hand move came to rest (also when the page did not change).
  virtual void didScrollToPage(std::int64_t /*page*/, VmpPageFlowView&) {}
  virtual void didSelectItemAtIndex(std::int64_t /*index*/, VmpPageFlowView&) {}
};

class VmpPageFlowView : public platform::ui::View, public platform::ui::ScrollViewDelegate {
public:
  static constexpr double kMoveDuration = 0.5;
  static constexpr double kSideInset = 10;
  // The scaling that follows a type-1 drag eases over the platform's
  // default animation time.
  static constexpr double kCellAnimationDuration = 0.2;

  // Use create(): the scroll view's delegate and the tap need the object's
  // shared pointer.
  static std::shared_ptr<VmpPageFlowView> create(const platform::ui::Rect& frame);
  explicit VmpPageFlowView(const platform::ui::Rect& frame);
  std::string class_name() const override { return "VmpPageFlowView"; }

  // Rebuilds at the next layout pass (also requested on the next run-loop pass).
  void reloadData();
  bool needsReload() const { return m_needs_reload; }
  // Moves by program; refused (false, nothing done) while a finger drags.
  bool scrollToNextPage(std::int64_t ignored = 0);
  void scrollToPrePage(std::int64_t ignored = 0);

  std::int32_t flowType() const { return m_type; }
  void setFlowType(std::int32_t t) { m_type = t; }
  void setDataSource(const std::shared_ptr<VmpPageFlowViewDataSource>& d) { m_data_source = d; }
  void setDelegate(const std::shared_ptr<VmpPageFlowViewDelegate>& d) { m_delegate = d; }
  const std::shared_ptr<platform::ui::ImageView>& defaultImageView() const { return m_default; }
  void setDefaultImageView(std::shared_ptr<platform::ui::ImageView> v) { m_default = std::move(v); }

  const std::shared_ptr<platform::ui::ScrollView>& scrollView() const { return m_scroll; }
  std::int64_t currentPageIndex() const { return m_current; }
  std::int64_t pageCount() const { return m_count; }
  platform::ui::Size pageSize() const { return m_page; }
  const std::vector<std::shared_ptr<platform::ui::View>>& inUseCells() const { return m_in_use; }
  const std::deque<std::shared_ptr<platform::ui::View>>& reusableCells() const { return m_reuse; }
  bool isAddedUseCell() const { return m_added; }

  // Slot k of the content, full or inset by 10 on every side.
  platform::ui::Rect slotRect(double k) const;
  platform::ui::Rect insetSlotRect(double k) const;
  // The carousel's wrap of a page index: negative gives N - 1, N or more 0.
  std::int64_t validPageValue(std::int64_t i) const;

  std::shared_ptr<platform::ui::View> hit_test(platform::ui::Point p) override;
  void scroll_view_did_scroll(platform::ui::ScrollView&) override;
  void scroll_view_will_begin_dragging(platform::ui::ScrollView&) override;
  void scroll_view_did_end_decelerating(platform::ui::ScrollView&) override;

  // A copy of an image-view page: same image and frame, tag 0, with copies
  // of its direct label children (caption look, tag 1) and plain view
  // children (black, tag 2).
  static std::shared_ptr<platform::ui::ImageView> copyView(const platform::ui::ImageView& view);

protected:
  void layout_subviews() override;

private:
  void initialize();
  void rebuild();
  void initUseCells();
  void initReuseCells();
  void addUseCell(std::int64_t page, const platform::ui::Rect& frame);
  void addReuseCell(std::int64_t page, const platform::ui::Rect& frame);
  void fixCaption(platform::ui::View& cell) const;
  void scaleCell(platform::ui::View& cell, double s, double slot) const;
  static void resetBackViewAlpha(platform::ui::View& cell, double alpha);
  void refreshVisibleCells(int direction);
  void addUseCellToTop(bool toTop);
  void deleteUseCellfromTop(bool fromTop);
  // Rotates the type-1 views after a hand move to the next (or previous) page.
  void settleScaled(bool toNext);
  void refreshVisibleCellAppearance(double distance, int direction);
  void autoScrollToNext();
  void autoScrollToNextWhenMinCells();
  void moveInUseForward();
  void handleTap();

  std::shared_ptr<platform::ui::ScrollView> m_scroll;
  std::shared_ptr<platform::ui::TapGestureRecognizer> m_tap;
  bool m_needs_reload = false;
  platform::ui::Size m_page;
  std::int64_t m_count = 0;
  std::int64_t m_current = 0;
  std::deque<std::shared_ptr<platform::ui::View>> m_reuse;
  std::vector<std::shared_ptr<platform::ui::View>> m_in_use;
  double m_offset_x = 0;
  double m_offset_y = 0;
  double m_scroll_start_x = 0;
  bool m_added = false;
  bool m_added_to_top = false; // the end m_added's view was put at
  std::int32_t m_type = 0;
  std::weak_ptr<VmpPageFlowViewDataSource> m_data_source;
  std::weak_ptr<VmpPageFlowViewDelegate> m_delegate;
  std::shared_ptr<platform::ui::ImageView> m_default;
};

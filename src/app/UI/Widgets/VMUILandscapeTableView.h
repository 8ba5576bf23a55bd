#pragma once
// The focus banner at the top of a page: an endless carousel of focus items
// on VmpPageFlowView that advances by itself. Type 0 (home) shows 799 x 325
// pictures with a topic panel and page dots at the right; type 1 (live
// recommendations) centres 512 x 255 pictures with their scaled neighbours
// and a caption strip. Lists of 1 or 2 items are padded with blank items to
// 3. A 1-second run-loop timer advances every 3 ticks once data is loaded;
// a swipe or a touch on the dots makes the next wait 5 ticks; a long press
// pauses. Taps (1-based position) and advertising items that become current
// (0-based) go to the weak delegate. Main thread; make it with create().
#include "app/CommonService/VMHomePageFocusEntity.h"
#include "app/UI/Widgets/VmpCustomUILabel.h"
#include "app/UI/Widgets/VmpPageControl.h"
#include "app/UI/Widgets/VmpPageFlowView.h"
#include "platform/Timer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class VMHomePageCellDelegate {
public:
  virtual ~VMHomePageCellDelegate() = default;
  virtual void didselectIndex(std::int64_t /*position*/) {}
  virtual void indexChanged(std::int64_t /*index*/) {}
  virtual void reportAdInfo(std::int64_t /*index*/) {}
};

class VMUILandscapeTableView : public platform::ui::View,
                               public VmpPageFlowViewDataSource,
                               public VmpPageFlowViewDelegate {
public:
  using FocusList = std::vector<std::shared_ptr<VMHomePageFocusEntity>>;
  static constexpr const char* kPagePlaceholder = "scroll_focus_default.png";

  static std::shared_ptr<VMUILandscapeTableView> create(std::int32_t type,
                                                        std::shared_ptr<const platform::ui::Image> placeholder,
                                                        bool autoscroll);
  VMUILandscapeTableView(std::int32_t type, std::shared_ptr<const platform::ui::Image> placeholder, bool autoscroll);
  ~VMUILandscapeTableView() override;
  std::string class_name() const override { return "VMUILandscapeTableView"; }

  static double viewHeight(std::int32_t type) { return type == 1 ? 306 : 326; }
  double viewHeight() const { return viewHeight(m_type); }

  // nullopt or empty: only the placeholder comes to the front.
  void reloadTableWithArray(const std::optional<FocusList>& list);
  void startScroll();
  void stopScroll();
  void setPageInfo(std::int64_t page);
  void pageControlTouchUpInside();

  std::shared_ptr<VMHomePageCellDelegate> delegate() const { return m_delegate.lock(); }
  void setDelegate(const std::shared_ptr<VMHomePageCellDelegate>& d) { m_delegate = d; }

  // VmpPageFlowView data source and delegate.
  std::optional<std::int64_t> numberOfPagesInFlowView(VmpPageFlowView&) override;
  std::optional<platform::ui::Size> sizeForPageInFlowView(VmpPageFlowView&) override;
  std::shared_ptr<platform::ui::View> flowViewCellForPageAtIndex(VmpPageFlowView& flow, std::size_t index) override;
  void reloadDataFinished() override { startScroll(); }
  void didScrollToPage(std::int64_t page, VmpPageFlowView&) override;
  void didSelectItemAtIndex(std::int64_t index, VmpPageFlowView&) override;

  std::int32_t flowType() const { return m_type; }
  const std::shared_ptr<VmpPageFlowView>& flowView() const { return m_flow; }
  const FocusList& focusEntityArray() const { return m_items; }
  std::int64_t currentPage() const { return m_current; }
  bool focusDataLoaded() const { return m_loaded; }
  bool isScrolling() const { return m_scrolling; }
  std::int32_t count() const { return m_count; }
  std::int32_t waitTime() const { return m_wait; }
  const std::shared_ptr<platform::ui::ImageView>& focusDefaultImage() const { return m_default_image; }
  const std::shared_ptr<VmpPageControl>& pageControl() const { return m_page_control; }
  const std::shared_ptr<VmpCustomUILabel>& nameLabel() const { return m_name; }
  const std::shared_ptr<platform::ui::Label>& subNameLabel() const { return m_sub_name; }
  const std::shared_ptr<VmpCustomUILabel>& introLabel() const { return m_intro; }
  const std::shared_ptr<platform::runloop::Timer>& scrolltimer() const { return m_timer; }

private:
  void build();
  void onTimer();
  void resetCount() {
    m_count = 0;
    m_wait = 3;
  }
  void updateTopicView(const std::string& templ, const std::string& title, const std::string& aword,
                       const std::string& upinfo);
  void setNameLabelParagraphStyle();
  void setIntroLabelParagraphStyle();
  void longPressChanged(platform::ui::GestureState state);

  std::int32_t m_type;
  bool m_autoscroll;
  std::shared_ptr<const platform::ui::Image> m_placeholder;
  std::shared_ptr<VmpPageFlowView> m_flow;
  FocusList m_items;
  std::int64_t m_current = 0;
  std::shared_ptr<platform::ui::ImageView> m_default_image;
  std::shared_ptr<platform::ui::ImageView> m_topic_back;
  std::shared_ptr<VmpCustomUILabel> m_name;
  std::shared_ptr<platform::ui::Label> m_sub_name;
  std::shared_ptr<VmpCustomUILabel> m_intro;
  std::shared_ptr<VmpPageControl> m_page_control;
  bool m_loaded = false;
  bool m_scrolling = false;
  std::shared_ptr<platform::runloop::Timer> m_timer;
  std::int32_t m_count = 0;
  std::int32_t m_wait = 3;
  std::weak_ptr<VMHomePageCellDelegate> m_delegate;
};

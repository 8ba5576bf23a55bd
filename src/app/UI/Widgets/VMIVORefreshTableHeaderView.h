#pragma once
// The view above a table's first row (mode 0, pull down to reload: arrow,
// status line, last-update line) or below its last row (mode 1, pull up to
// load more: status line and spinner, and "no more content"). It does not
// watch the table: its owner forwards the scroll and drag-end events and the
// end of loading, and the view asks its delegate whether loading runs and
// tells it when a refresh is triggered. While loading it keeps itself in
// sight through the table's content inset, always keeping `topDistance`
// (the table's own top inset) on top.
//
// States: 0 pulling (release starts a refresh), 1 normal, 2 loading, 3 no
// more content (footer). A header passes to pulling beyond 65 points plus
// `topDistance`; a footer 44 points beyond the end of the content.
// Main thread; made with std::make_shared.
#include "app/UI/Widgets/VmpSpinnerView.h"
#include "platform/Date.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class VMIVORefreshTableHeaderView;

class IVORefreshTableHeaderDelegate {
public:
  virtual ~IVORefreshTableHeaderDelegate() = default;
  virtual void ivoRefreshTableHeaderDidTriggerRefresh(VMIVORefreshTableHeaderView& view) = 0;
  // Not answering counts as not loading.
  virtual bool ivoRefreshTableHeaderDataSourceIsLoading(VMIVORefreshTableHeaderView&) { return false; }
  // nullopt: the delegate does not answer (the last-update line is cleared).
  virtual std::optional<platform::foundation::Date> ivoRefreshTableHeaderDataSourceLastUpdated(
      VMIVORefreshTableHeaderView&) {
    return std::nullopt;
  }
};

class VMIVORefreshTableHeaderView : public platform::ui::View {
public:
  static constexpr const char* kLastRefreshKey = "IVORefreshTableView_LastRefresh";
  static constexpr double kHeaderThreshold = 65;
  static constexpr double kHeaderLoadingBand = 60;
  static constexpr double kFooterThreshold = 44;

  enum State : std::int32_t { kPulling = 0, kNormal = 1, kLoading = 2, kNoMore = 3 };

  static std::shared_ptr<VMIVORefreshTableHeaderView> create(const platform::ui::Rect& frame, std::int32_t mode);
  // Use create(): the parts are added once the object is shared.
  VMIVORefreshTableHeaderView(const platform::ui::Rect& frame, std::int32_t mode);
  std::string class_name() const override { return "VMIVORefreshTableHeaderView"; }

  void setState(std::int32_t state);
  std::int32_t state() const { return m_state; }
  std::int32_t mode() const { return m_mode; }

  void ivoRefreshScrollViewDidScroll(platform::ui::ScrollView& scrollView);
  void ivoRefreshScrollViewDidEndDragging(platform::ui::ScrollView& scrollView);
  void ivoRefreshScrollViewDataSourceDidFinishedLoading(platform::ui::ScrollView& scrollView);
  void refreshLastUpdatedDate();
  // "刚刚", "%d分钟前", "%d小时前", else "yyyy/MM/dd hh:mm" (12-hour, local).
  static std::string getTimeString(const platform::foundation::Date& date);
  void showRefreshStatusLabel(bool show);

  std::shared_ptr<IVORefreshTableHeaderDelegate> delegate() const { return m_delegate.lock(); }
  void setDelegate(const std::shared_ptr<IVORefreshTableHeaderDelegate>& d) { m_delegate = d; }
  double topDistance() const { return m_top_distance; }
  void setTopDistance(double d) { m_top_distance = d; }
  const std::string& tipPullDown() const { return m_tip_pull_down; }
  void setTipPullDown(std::string t) { m_tip_pull_down = std::move(t); }
  const std::string& tipReleasePull() const { return m_tip_release; }
  void setTipReleasePull(std::string t) { m_tip_release = std::move(t); }

  const std::shared_ptr<platform::ui::Label>& statusLabel() const { return m_status; }
  const std::shared_ptr<platform::ui::Label>& lastUpdatedLabel() const { return m_last_updated; }
  const std::shared_ptr<platform::ui::ImageView>& arrowImage() const { return m_arrow; }
  const std::shared_ptr<VmpSpinnerView>& activityView() const { return m_spinner; }
  const std::optional<platform::foundation::Date>& lastUpdateDate() const { return m_last_date; }

private:
  void build();
  bool delegateIsLoading();
  void setInset(platform::ui::ScrollView& s, const platform::ui::EdgeInsets& inset, double duration);

  std::weak_ptr<IVORefreshTableHeaderDelegate> m_delegate;
  std::int32_t m_state = kNormal;
  std::int32_t m_mode = 0;
  double m_top_distance = 0;
  std::string m_tip_pull_down = "下拉刷新";
  std::string m_tip_release = "释放立即更新";
  std::shared_ptr<platform::ui::Label> m_status;
  std::shared_ptr<platform::ui::Label> m_last_updated;
  std::shared_ptr<platform::ui::ImageView> m_arrow;
  std::shared_ptr<VmpSpinnerView> m_spinner;
  std::optional<platform::foundation::Date> m_last_date;
};

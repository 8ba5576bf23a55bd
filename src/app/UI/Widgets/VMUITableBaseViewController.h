#pragma once
// The base of screens with pull-to-refresh tables. A screen attaches a
// pull-down header and a pull-up footer (VMIVORefreshTableHeaderView) to any
// of its tables; a table of tag t keeps its header as a subview of tag
// t - 10000 and its footer at t - 20000, and both dictionaries are keyed by
// t, so a screen's tables need distinct tags. The screen forwards its
// tables' scroll, drag-begin and drag-end events and reports the end of
// loading; the base turns the views' triggers into two hooks that run 0.2 s
// later on the main run loop. Main thread; std::make_shared.
#include "app/UI/Widgets/VMBaseViewController.h"
#include "app/UI/Widgets/VMIVORefreshTableHeaderView.h"
#include "platform/Date.h"
#include "platform/ui/Control.h"
#include "platform/ui/ScrollView.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

struct VMUIBaseViewRefreshEntity {
  bool isloading = false;
  std::shared_ptr<VMIVORefreshTableHeaderView> refreshHeaderView;
  std::shared_ptr<platform::ui::ScrollView> table;
  std::optional<platform::foundation::Date> lastDate;
  // A platform refresh control of the table; no screen attaches one.
  std::shared_ptr<platform::ui::Control> refreshView;
};

class VMUITableBaseViewController : public VMBaseViewController, public IVORefreshTableHeaderDelegate {
public:
  static constexpr int kHeaderTagOffset = 10000;
  static constexpr int kFooterTagOffset = 20000;
  static constexpr double kReloadDelay = 0.2;
  using RefreshDict = std::map<int, std::shared_ptr<VMUIBaseViewRefreshEntity>>;

  ~VMUITableBaseViewController() override;
  std::string class_name() const override { return "VMUITableBaseViewController"; }

  void addTopRefreshView(const std::shared_ptr<platform::ui::ScrollView>& table, double distance);
  void addTopRefreshView(const std::shared_ptr<platform::ui::ScrollView>& table, double distance,
                         const std::string& tipPullDown, const std::string& tipReleasePull);
  void addBottomRefreshView(const std::shared_ptr<platform::ui::ScrollView>& table, double distance);
  bool isAddBottomRefreshView(const platform::ui::ScrollView& table) const;

  // Forwarded by the screen from its scroll-view delegate operations.
  void scrollViewDidScroll(platform::ui::ScrollView& scrollView, bool isloading);
  void scrollViewDidEndDragging(platform::ui::ScrollView& scrollView, bool decelerate);
  void refreshHeaderViewTimeText(platform::ui::ScrollView& table);

  // A reload finished (or failed): the header's entity when the table is
  // pulled down (offset below 0), the footer's otherwise.
  void doneLoadingTableViewData(platform::ui::ScrollView& table);
  void showRefreshLabel(platform::ui::ScrollView& table, bool show);

  // Action of a platform refresh control tagged with its table's tag - 10000:
  // the table's pull-down hook, when the table has a header.
  void RefreshViewControlEventValueChanged(platform::ui::Control& control);

  // Hooks. The base marks the header loading; pull-up does nothing; no more pages.
  virtual void reloadTableViewDataSourcePullDown(platform::ui::ScrollView& table);
  virtual void reloadTableViewDataSourcePullup(platform::ui::ScrollView& /*table*/) {}
  virtual bool shouldReloadMore(platform::ui::ScrollView& /*table*/) { return false; }

  void ivoRefreshTableHeaderDidTriggerRefresh(VMIVORefreshTableHeaderView& view) override;
  bool ivoRefreshTableHeaderDataSourceIsLoading(VMIVORefreshTableHeaderView& view) override;
  std::optional<platform::foundation::Date> ivoRefreshTableHeaderDataSourceLastUpdated(
      VMIVORefreshTableHeaderView& view) override;

  const RefreshDict& refreshDict() const { return m_refresh; }
  void setRefreshDict(RefreshDict d) { m_refresh = std::move(d); }
  const RefreshDict& refreshBottomDict() const { return m_refresh_bottom; }
  void setRefreshBottomDict(RefreshDict d) { m_refresh_bottom = std::move(d); }

private:
  std::shared_ptr<VMUIBaseViewRefreshEntity> entityFor(const VMIVORefreshTableHeaderView& view) const;
  static std::shared_ptr<VMUIBaseViewRefreshEntity> find(const RefreshDict& dict, int tag);

  RefreshDict m_refresh;
  RefreshDict m_refresh_bottom;
};

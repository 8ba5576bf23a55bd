#pragma once
// The "预约" tab of the live channel page: the bookings whose programme has
// not ended, by start time, rows 84 high, with an edit bar ("编辑"/"完成") to
// delete them ("删除") and "暂无预约节目" when there are none. A touched
// booking opens its channel's programme page (with the network up). Reloads
// when its tab is shown, when a programme page quits
// ("vm_Notification_LiveOrder") and when the application comes back to the
// foreground. Main thread; make_shared.

#include "app/CommonService/Database/VmpDBServiceLive.h"
#include "app/UI/Widgets/VMBaseViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/TableView.h"

#include <memory>
#include <vector>

class VmpLiveOrderViewController : public VMBaseViewController,
                                   public platform::ui::TableViewDataSource,
                                   public platform::ui::TableViewDelegate {
public:
  static constexpr const char* kLiveOrderNotification = "vm_Notification_LiveOrder";
  static constexpr const char* kEdit = "编辑";
  static constexpr const char* kDone = "完成";
  static constexpr const char* kNoData = "暂无预约节目";

  ~VmpLiveOrderViewController() override;
  std::string class_name() const override { return "VmpLiveOrderViewController"; }

  void refreshData();
  void editButtonClicked();
  const std::vector<VmpLiveProgramRecord>& ordersArray() const { return m_orders; }
  const std::shared_ptr<platform::ui::TableView>& orderTableView() const { return m_table; }
  const std::shared_ptr<platform::ui::View>& noDataView() const { return m_noData; }
  const std::shared_ptr<platform::ui::View>& editView() const { return m_editView; }
  const std::shared_ptr<platform::ui::Button>& editButton() const { return m_editButton; }

  int number_of_rows(platform::ui::TableView&, int) override { return static_cast<int>(m_orders.size()); }
  std::shared_ptr<platform::ui::TableViewCell> cell_for_row(platform::ui::TableView&,
                                                            const platform::ui::IndexPath& ip) override;
  void commit_editing(platform::ui::TableView&, platform::ui::TableViewCellEditingStyle style,
                      const platform::ui::IndexPath& ip) override;
  double height_for_row(platform::ui::TableView&, const platform::ui::IndexPath&) override { return 84; }
  void did_select_row(platform::ui::TableView&, const platform::ui::IndexPath& ip) override;

  void load_view() override;
  void view_did_load() override;

private:
  void refreshEditButtonWithTableEditing(bool editing);

  std::vector<VmpLiveProgramRecord> m_orders;
  std::shared_ptr<platform::ui::TableView> m_table;
  std::shared_ptr<platform::ui::View> m_noData;
  std::shared_ptr<platform::ui::View> m_editView;
  std::shared_ptr<platform::ui::Button> m_editButton;
};

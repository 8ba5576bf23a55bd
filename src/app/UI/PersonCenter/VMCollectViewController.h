#pragma once
// The favourites page: the favourites manager's list as poster tiles, three
// to a row, each with its update strip and a "new" mark while new episodes
// wait. A tap opens the media page (also in edit mode) and clears the mark;
// edit mode (the "删除" / "完成" button, or a one-second press on the list)
// shows a delete button on every tile. An empty list shows "暂无收藏影片" and
// hides the edit button. Reloads on appearing, on the manager's updateUI and
// on "CANCEL_COLLECT". Main thread; std::make_shared.

#include "app/CommonService/Database/VmpCollectManager.h"
#include "app/UI/Widgets/VMBaseViewController.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/TableView.h"

#include <memory>
#include <vector>

class VMCollectViewController : public VMBaseViewController,
                                public platform::ui::TableViewDataSource,
                                public platform::ui::TableViewDelegate,
                                public VmpCollectUIRefresgdelegate {
public:
  static constexpr const char* kCellIdentifier = "VMCollectTableCell";
  static constexpr const char* kCancelCollect = "CANCEL_COLLECT";

  VMCollectViewController();
  std::string class_name() const override { return "VMCollectViewController"; }

  void reloadCollectTable();
  void editBtnTouched();
  void handleTableviewCellLongPressed();
  void collectItemTouched(const VMCollectItemDataBaseEntity& item);
  void itemDeleteBtnTouched(const std::string& mid);
  void updateUI() override { reloadCollectTable(); }
  bool isEditState() const { return m_isEditState; }
  const std::vector<VMCollectItemDataBaseEntity>& dataArray() const { return m_dataArray; }

  int number_of_rows(platform::ui::TableView&, int) override;
  std::shared_ptr<platform::ui::TableViewCell> cell_for_row(platform::ui::TableView&,
                                                            const platform::ui::IndexPath&) override;
  double height_for_row(platform::ui::TableView&, const platform::ui::IndexPath&) override { return 195; }

protected:
  void view_did_load() override;
  void view_will_appear(bool animated) override;
  void view_will_disappear(bool animated) override;

private:
  void setEditing(bool editing);

  bool m_isEditState = false;
  std::vector<VMCollectItemDataBaseEntity> m_dataArray;
  std::shared_ptr<platform::ui::TableView> m_table;
  std::shared_ptr<platform::ui::Button> m_deleteButton;
  platform::foundation::Observation m_cancelObservation;
};

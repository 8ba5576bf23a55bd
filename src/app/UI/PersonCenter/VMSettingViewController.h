#pragma once
// The "基础设置" page: the two download switches (mobile network, which
// asks first when turned on, and background), the simultaneous-download
// number, clearing the picture caches, feedback, rating, about, and logging
// out (only while logged in). Which rows exist is decided at each reload by
// the review mode and the saved login; the switches live in the user
// defaults, so the page holds no settings of its own. Main thread;
// std::make_shared.

#include "platform/NotificationCenter.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

#include <memory>
#include <string>

class VMSwitchControl;

enum class VMSettingRow {
  kNone,
  kInWWANDownLoad,
  kDownloadInBack,
  kMaxDownloadNum,
  kClearImageCaches,
  kFeedBack,
  kRate,
  kAbout,
  kQuitLogin,
};

// The row at a position for the mode and login state (kNone outside).
VMSettingRow VMSettingRowAt(int section, int row, bool audit, bool loggedIn);
int VMSettingRowCount(int section, bool audit, bool loggedIn);

class VMSettingTableCell : public platform::ui::TableViewCell {
public:
  static constexpr const char* kIdentifier = "VMSettingTableCell";
  static constexpr int kBackSwitchTag = 101;
  static constexpr int kWWANSwitchTag = 102;
  static std::shared_ptr<VMSettingTableCell> make();
  VMSettingTableCell();
  std::string class_name() const override { return "VMSettingTableCell"; }
  void loadCell(VMSettingRow row);
  void updateSizeLabel(const std::string& text);
  const std::shared_ptr<VMSwitchControl>& switchControl() const { return m_switch; }
  const std::shared_ptr<platform::ui::Label>& numLabel() const { return m_numLabel; }
  const std::shared_ptr<platform::ui::View>& bottomLine() const { return m_bottomLine; }

  // The grouped look: the row's shape is its bounds inset 5 points on the
  // left and right, rounded (radius 5) at the top when it is the first row
  // of its section and at the bottom when the last; white, light grey
  // (0.898) while selected.
  enum class GroupPosition { kOnly, kFirst, kMiddle, kLast };
  void setGroupPosition(GroupPosition position) { m_position = position; }
  GroupPosition groupPosition() const { return m_position; }
  void draw_rect(platform::ui::GraphicsContext& ctx, const platform::ui::Rect& rect) override;

private:
  void build();
  void resetCell();
  void switchAction();
  void confirmWWAN(bool confirmed);

  std::shared_ptr<platform::ui::Label> m_titleLabel;
  std::shared_ptr<platform::ui::Label> m_numLabel;
  std::shared_ptr<VMSwitchControl> m_switch;
  std::shared_ptr<platform::ui::ImageView> m_arrow;
  std::shared_ptr<platform::ui::View> m_bottomLine;
  GroupPosition m_position = GroupPosition::kOnly;
  platform::foundation::Observation m_clearObservation;
};

class VMSettingViewController : public platform::ui::ViewController,
                                public platform::ui::TableViewDataSource,
                                public platform::ui::TableViewDelegate {
public:
  std::string class_name() const override { return "VMSettingViewController"; }

  void clearImageCache();
  void quitLogin();
  const std::shared_ptr<platform::ui::TableView>& settingTableView() const { return m_table; }
  // The last log-out sheet shown (a new one each time).
  const std::shared_ptr<platform::ui::AlertController>& quitLoginSheet() const { return m_quitLoginSheet; }

  int number_of_sections(platform::ui::TableView&) override { return 4; }
  int number_of_rows(platform::ui::TableView&, int section) override;
  std::shared_ptr<platform::ui::TableViewCell>
  cell_for_row(platform::ui::TableView&, const platform::ui::IndexPath&) override;
  double height_for_header(platform::ui::TableView&, int section) override {
    return section == 0 ? 20 : 36;
  }
  void did_select_row(platform::ui::TableView&, const platform::ui::IndexPath& ip) override;
  void will_display_cell(platform::ui::TableView&, platform::ui::TableViewCell& cell,
                         const platform::ui::IndexPath& ip) override;

protected:
  void view_did_load() override;
  void view_will_appear(bool animated) override;

private:
  void logOut();

  std::shared_ptr<platform::ui::TableView> m_table;
  std::shared_ptr<platform::ui::AlertController> m_quitLoginSheet;
};

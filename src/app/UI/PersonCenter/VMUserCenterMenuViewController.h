#pragma once
// The user centre's left column: the login area (picture and name; a tap
// opens the password login while logged out), one row per page of the
// current mode, and the client's version. Selecting a row posts
// "menuTapped" with its index path; so does the first load, for the start
// row. Main thread; std::make_shared.

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

#include <cstdint>
#include <memory>
#include <string>

class VmpIVOImageView;

// One menu row: picture and text, orange text while selected.
class VMUserCenterMenuCell : public platform::ui::TableViewCell {
public:
  static constexpr const char* kIdentifier = "VMUserCenterTableCell";
  // Cells build their subviews once owned (std::make_shared alone is not enough).
  static std::shared_ptr<VMUserCenterMenuCell> make();
  VMUserCenterMenuCell();
  std::string class_name() const override { return "VMUserCenterMenuCell"; }
  void loadCellWithRowNum(std::int64_t row, std::int64_t section);
  // Selected, or pressed under a finger: the darker card, the orange text
  // and the row's highlighted picture.
  void set_selected(bool selected, bool animated = false) override;
  void set_highlighted(bool highlighted, bool animated = false) override;

private:
  void build();
  void showLit(bool lit);

  std::shared_ptr<platform::ui::ImageView> m_itemImage;
  std::shared_ptr<platform::ui::Label> m_itemLabel;
  std::string m_picture;
  std::string m_selectedPicture;
};

class VMUserCenterMenuViewController : public platform::ui::ViewController,
                                       public platform::ui::TableViewDataSource,
                                       public platform::ui::TableViewDelegate {
public:
  explicit VMUserCenterMenuViewController(int currentUserCenterType)
      : m_currentUserCenterType(currentUserCenterType) {}
  std::string class_name() const override { return "VMUserCenterMenuViewController"; }

  void updateLoginInfo(const std::string& name, const std::string& userIcon);
  // Shows `row` as selected (no notification).
  void selectRow(std::int64_t row);
  // The login area's tap.
  void iconBtnTouched();
  const std::shared_ptr<platform::ui::Label>& userNameLabel() const { return m_userNameLabel; }
  const std::shared_ptr<platform::ui::TableView>& personalTableView() const { return m_table; }

  int number_of_rows(platform::ui::TableView&, int section) override;
  std::shared_ptr<platform::ui::TableViewCell> cell_for_row(platform::ui::TableView&,
                                                            const platform::ui::IndexPath&) override;
  double height_for_header(platform::ui::TableView&, int) override { return 241; }
  std::shared_ptr<platform::ui::View> view_for_header(platform::ui::TableView&, int) override { return m_headerView; }
  void did_select_row(platform::ui::TableView&, const platform::ui::IndexPath& ip) override;

protected:
  void view_did_load() override;

private:
  const int m_currentUserCenterType;
  std::shared_ptr<platform::ui::TableView> m_table;
  std::shared_ptr<platform::ui::Button> m_headerView;
  std::shared_ptr<VmpIVOImageView> m_iconView;
  std::shared_ptr<platform::ui::Label> m_userNameLabel;
};

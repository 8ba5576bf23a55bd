#pragma once
// "下载任务数": how many downloads may run at once, 1, 2 or 3. The stored
// number ("MaxDownloadNumber") is marked; choosing a row stores row + 1,
// hands it to the shared download manager (which starts waiting downloads
// or puts the surplus back to waiting) and pops the page. Main thread;
// std::make_shared.

#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

#include <cstdint>
#include <functional>
#include <memory>

class VMDownloadNumViewController : public platform::ui::ViewController,
                                    public platform::ui::TableViewDataSource,
                                    public platform::ui::TableViewDelegate {
public:
  std::string class_name() const override { return "VMDownloadNumViewController"; }

  // Where a choice goes besides the stored number; default: the shared
  // download manager's setMaxDownloadTaskNumber.
  static std::function<void(std::int32_t)>& applyChoice();

  int number_of_rows(platform::ui::TableView&, int) override { return 3; }
  std::shared_ptr<platform::ui::TableViewCell> cell_for_row(platform::ui::TableView&,
                                                            const platform::ui::IndexPath&) override;
  double height_for_row(platform::ui::TableView&, const platform::ui::IndexPath&) override { return 44; }
  void did_select_row(platform::ui::TableView&, const platform::ui::IndexPath& ip) override;
  // The list's top stays under the bar: pushed up with the content for its
  // first 34.5 points, then held; a pull down leaves it as it is.
  void scroll_view_did_scroll(platform::ui::ScrollView& scrollView) override;

  const std::shared_ptr<platform::ui::TableView>& downloadNumTableView() const { return m_table; }

protected:
  void view_did_load() override;

private:
  std::shared_ptr<platform::ui::TableView> m_table;
};

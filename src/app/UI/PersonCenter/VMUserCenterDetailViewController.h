#pragma once
// The user centre's right pane: a navigation stack (bar hidden) showing the
// page of the selected menu row. Each page is made the first time its row
// is shown and kept for the life of the user centre; showing a page pops
// the stack to its bottom page and pushes the page unless it is that one.
// The downloads row's page comes from VMUserCenterHooks::makeDownloadPage.
// Main thread; std::make_shared.

#include "app/UI/PersonCenter/VMUserCenterText.h"
#include "platform/ui/NavigationController.h"

#include <cstdint>
#include <map>
#include <memory>

class VMUserCenterDetailViewController : public platform::ui::NavigationController {
public:
  explicit VMUserCenterDetailViewController(std::int64_t selectedMenuIndex) : m_selectedMenuIndex(selectedMenuIndex) {}
  std::string class_name() const override { return "VMUserCenterDetailViewController"; }

  std::int64_t selectedMenuIndex() const { return m_selectedMenuIndex; }
  void setSelectedMenuIndex(std::int64_t row) { m_selectedMenuIndex = row; }
  // Shows the page of `row` of the current mode; nothing outside its rows.
  void updateDetailView(std::int64_t row);
  // The page of a kind once made, else null.
  std::shared_ptr<platform::ui::ViewController> pageFor(VMUserCenterPage page) const;

protected:
  void view_did_load() override;

private:
  void showPage(VMUserCenterPage page);
  std::shared_ptr<platform::ui::ViewController> makePage(VMUserCenterPage page);

  std::int64_t m_selectedMenuIndex;
  std::map<VMUserCenterPage, std::shared_ptr<platform::ui::ViewController>> m_pages;
};

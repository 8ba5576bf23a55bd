/*
 * Shows the page for the chosen menu row in a navigation controller whose bar is hidden. The row
 * is mapped to a page kind, whose page is made on first use, kept in m_pages and pushed without
 * animation, so going back to a kind shows the same page object again.
 */
#include "app/UI/PersonCenter/VMUserCenterDetailViewController.h"

#include "app/UI/PersonCenter/VMCollectViewController.h"
#include "app/UI/PersonCenter/VMSettingViewController.h"
#include "app/UI/PersonCenter/VMUserCenterHooks.h"
#include "app/UI/PersonCenter/VmpGuessULikeViewController.h"
#include "app/UI/PersonCenter/VmpHistoryViewController.h"
#include "app/Utility/VmpAppAuditService.h"

namespace pui = platform::ui;

void VMUserCenterDetailViewController::view_did_load() {
  pui::NavigationController::view_did_load();
  view()->set_frame({252, 0, 772, 713});
  view()->set_background_color(pui::Color::white());
  set_navigation_bar_hidden(true);
  updateDetailView(m_selectedMenuIndex);
}

void VMUserCenterDetailViewController::updateDetailView(std::int64_t row) {
  // A row with no page in the current mode leaves the present page showing.
  if (const auto page = VMUserCenterPageForRow(row, VmpAppAuditService::sharedInstance()->auditIsOpened())) {
    showPage(*page);
  }
}

std::shared_ptr<pui::ViewController> VMUserCenterDetailViewController::pageFor(VMUserCenterPage page) const {
  const auto it = m_pages.find(page);
  return it == m_pages.end() ? nullptr : it->second;
}

std::shared_ptr<pui::ViewController> VMUserCenterDetailViewController::makePage(VMUserCenterPage page) {
  switch (page) {
  case VMUserCenterPage::kGuessULike: return std::make_shared<VmpGuessULikeViewController>();
  case VMUserCenterPage::kHistory: return std::make_shared<VmpHistoryViewController>();
  case VMUserCenterPage::kCollect: return std::make_shared<VMCollectViewController>();
  case VMUserCenterPage::kDownload: {
    auto& make = VMUserCenterHooks::shared().makeDownloadPage;
    // Without the hook there is no page; showPage stores nothing then, so a later selection tries
    // again.
    return make ? make() : nullptr;
  }
  case VMUserCenterPage::kSetting: return std::make_shared<VMSettingViewController>();
  }
  return nullptr;
}

void VMUserCenterDetailViewController::showPage(VMUserCenterPage kind) {
  // Pops first, so pages opened from the previous one are dropped and a kept page is not pushed
  // while still on the stack.
  pop_to_root(false);
  auto page = pageFor(kind);
  if (!page) {
    page = makePage(kind);
    if (!page) return;
    m_pages[kind] = page;
  }
  if (top_view_controller() != page) push(page, false);
}

#pragma once
// The user centre: the menu column (login area, page rows, version) on the
// left and the detail pane on the right. A row selection posts "menuTapped"
// with its index path ({"section": 0, "row": r}); the root hands the row to
// the detail pane, which shows that row's page. The login area is refreshed
// whenever the page comes into view and on "refreshLoginInfo". Rows are
// rows of the current mode (review mode has three, see VMUserCenterText.h).
// Main thread; std::make_shared.

#include "platform/NotificationCenter.h"
#include "platform/ui/ViewController.h"

#include <cstdint>
#include <memory>

class VMUserCenterMenuViewController;
class VMUserCenterDetailViewController;

class VMUserCenterRootViewController : public platform::ui::ViewController {
public:
  static constexpr const char* kMenuTapped = "menuTapped";
  static constexpr const char* kRefreshLoginInfo = "refreshLoginInfo";

  // `type`: the page type to open first (0 guess-you-like, 1 history,
  // 2 favourites, 3 downloads, 4 settings), mapped to a row of the mode.
  explicit VMUserCenterRootViewController(int type);
  std::string class_name() const override { return "VMUserCenterRootViewController"; }

  int initUserCenterType() const { return m_initUserCenterType; }
  const std::shared_ptr<VMUserCenterMenuViewController>& menuVC() const { return m_menuVC; }
  const std::shared_ptr<VMUserCenterDetailViewController>& detailVC() const { return m_detailVC; }
  void updateLoginIfo();

protected:
  void view_did_load() override;
  void view_will_appear(bool animated) override;

private:
  void menuTapped(std::int64_t row);

  const int m_initUserCenterType;
  std::shared_ptr<VMUserCenterMenuViewController> m_menuVC;
  std::shared_ptr<VMUserCenterDetailViewController> m_detailVC;
  platform::foundation::Observation m_menuObservation;
  platform::foundation::Observation m_loginObservation;
  platform::foundation::Observation m_loginSuccessObservation;
};

// The row index of a "menuTapped" object; nullopt for anything else.
std::optional<std::int64_t> VMUserCenterRowOfMenuObject(const platform::foundation::Value& object);

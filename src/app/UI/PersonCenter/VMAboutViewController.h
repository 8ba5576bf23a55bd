#pragma once
// "关于": the application's icon, name and version, copyright and company
// lines, and a button that checks for a newer version through the upgrade
// checker (VMUserCenterHooks::checkUpgradeForAbout). The page checks each
// time it appears and on each tap; while checking the button is untitled
// under a spinner, then reads "有新版本" or "已是最新版本". Without network
// it shows "网络不可用，请检查后重试" and checks nothing. Leaving the page
// closes the checker's alert. Main thread; std::make_shared.

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

#include <memory>

class VmpSpinnerView;

class VMAboutViewController : public platform::ui::ViewController {
public:
  static constexpr const char* kCopyright = "Copyright © 2009-2026 Velmorin. All Rights Reserved";
  static constexpr const char* kCompany = "Velmorin网络技术有限公司";

  std::string class_name() const override { return "VMAboutViewController"; }
  void pressButtonCheckUpdate();
  void responseUpgradeResult(bool haveNewVersion);
  const std::shared_ptr<platform::ui::Button>& buttonCheckUpdate() const { return m_buttonCheckUpdate; }
  bool checking() const;

protected:
  void view_did_load() override;
  void view_will_appear(bool animated) override;
  void view_did_disappear(bool animated) override;

private:
  std::shared_ptr<platform::ui::Button> m_buttonCheckUpdate;
  std::shared_ptr<VmpSpinnerView> m_spinner;
};

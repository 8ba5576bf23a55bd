#pragma once
// The base of the catalogue screens: the application's inset defaults (and,
// before system 7.0, a translucent grey navigation bar), the
// removal from the default notification centre when the screen goes, the
// three ways to reach the root controller (VMPageNavigation), and the
// empty-state cover with its retry hook. Main thread; std::make_shared.
#include "app/UI/Widgets/VMPageNavigation.h"
#include "platform/ui/ViewController.h"

#include <cstdint>
#include <memory>

class VMBaseViewController : public platform::ui::ViewController {
public:
  ~VMBaseViewController() override;
  std::string class_name() const override { return "VMBaseViewController"; }

  void pushModlePage(const std::shared_ptr<platform::ui::ViewController>& page, bool animated);
  void changeTabbarWithEntity(const std::shared_ptr<VMChannelListItemEntity>& entity);
  void setIsloadingView(bool loading);

  // The cover on `view`; its retry button calls retryButtonDown().
  void showDefaultViewWithView(platform::ui::View& view, std::int32_t imageType);
  void showDefaultViewWithView(platform::ui::View& view, std::int32_t imageType, float distance);
  void hideDefaultImage(platform::ui::View& view);
  bool coverViewIsShow(platform::ui::View& view);

  // Hooks: the cover's retry button; a right-side page closes or is replaced.
  virtual void retryButtonDown() {}
  virtual void vmCloseView() {}
  virtual void callDestroy() {}

  // From system 7.0 on the screens lay out their own insets.
  bool automaticallyAdjustsScrollViewInsets() const { return m_adjusts_insets; }

protected:
  void view_did_load() override;

private:
  bool m_adjusts_insets = true;
};

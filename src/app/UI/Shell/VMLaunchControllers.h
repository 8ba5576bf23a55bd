#pragma once
// The controllers of the launch-time window and of the page navigation.
//
// VMSysRootViewController: the window's first root controller, a container
// of (0, 0, 1024, 768) in which the launch picture is shown and from which
// the application crosses over to the page navigation.
// VMSysLaunchImgViewController: shows "Default-Landscape.png" over its view
// (y origin -20 below system version 7.0).
// VMNavigationViewController: the navigation controller of all pages and of
// each tab's stack; adds nothing to the platform's.
// Main thread.

#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"

#include <memory>

class VMSysRootViewController : public platform::ui::ViewController {
public:
  std::string class_name() const override { return "VMSysRootViewController"; }

protected:
  void load_view() override;
};

class VMSysLaunchImgViewController : public platform::ui::ViewController {
public:
  std::string class_name() const override { return "VMSysLaunchImgViewController"; }

protected:
  void load_view() override;
};

class VMNavigationViewController : public platform::ui::NavigationController {
public:
  static std::shared_ptr<VMNavigationViewController> make(const std::shared_ptr<platform::ui::ViewController>& root);
  std::string class_name() const override { return "VMNavigationViewController"; }
};

#pragma once
// The base of the login pages: a light grey full-screen page with a title
// bar showing getTitleText() and a back button calling backBtnCliecked().
// Main thread; std::make_shared.

#include "platform/ui/ViewController.h"

#include <string>

class VMRegLoginController : public platform::ui::ViewController {
public:
  std::string class_name() const override { return "VMRegLoginController"; }
  virtual std::string getTitleText() const { return {}; }
  virtual void backBtnCliecked() {}

protected:
  void view_did_load() override;
};

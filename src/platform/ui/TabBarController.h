#pragma once
// Controllers side by side under a tab bar: the selected one's view fills
// the area above the bar; the bar has one button per controller, titled
// with its title, the selected one marked. Tapping a button asks
// `should_select` (when set), selects, then calls `on_select`; selecting in
// code calls neither. Selection moves the appearance of the old and new
// selection while the tab bar controller is on screen. Main thread.

#include "platform/ui/Button.h"
#include "platform/ui/ViewController.h"

#include <functional>
#include <memory>
#include <vector>

namespace platform::ui {

class TabBarController : public ViewController {
public:
  static constexpr double kBarHeight = 49;
  static constexpr size_t kNoSelection = static_cast<size_t>(-1);

  TabBarController() = default;
  std::string class_name() const override { return "TabBarController"; }

  const std::vector<std::shared_ptr<ViewController>>& view_controllers() const { return m_tabs; }
  // Replaces the tabs (controllers held by another parent are skipped) and
  // selects the first.
  void set_view_controllers(std::vector<std::shared_ptr<ViewController>> tabs);
  size_t selected_index() const { return m_selected; }
  // Out of range: ignored.
  void set_selected_index(size_t index);
  std::shared_ptr<ViewController> selected_view_controller() const;
  std::shared_ptr<View> tab_bar();
  std::shared_ptr<Button> tab_button(size_t index);

  std::function<bool(TabBarController&, ViewController&)> should_select;
  std::function<void(TabBarController&, ViewController&)> on_select;

protected:
  void load_view() override;
  void child_title_changed(ViewController&) override { rebuild_bar(); }

private:
  void tapped(size_t index);
  void show(size_t old_index, size_t new_index);
  void rebuild_bar();

  std::vector<std::shared_ptr<ViewController>> m_tabs;
  size_t m_selected = kNoSelection;
  std::shared_ptr<View> m_bar;
  std::vector<std::shared_ptr<Button>> m_buttons;
};

}  // namespace platform::ui

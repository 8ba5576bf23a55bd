#include "app/UI/PersonCenter/VMRegLoginController.h"

#include "app/UI/PersonCenter/VMUserCenterViews.h"

namespace pui = platform::ui;

// A grey strip under the status bar and a clear bar over the full width
// (67 points from system 7.0 on, 47 before) with the title, HelveticaNeue 20
// centred in its lower 47 points, and the back button at its left.
void VMRegLoginController::view_did_load() {
  view()->set_frame({0, 0, 1024, 768});
  view()->set_background_color(pui::Color::white(0.961));
  const double height = vmuc::titleBarHeight();
  const double top = height - 47;
  auto strip = std::make_shared<pui::View>(pui::Rect{0, 0, 1024, 20});
  strip->set_background_color(pui::Color::white(0.961));
  view()->add_subview(strip);
  auto bar = std::make_shared<pui::View>(pui::Rect{0, 0, 1024, height});
  bar->set_background_color(pui::Color::clear());
  bar->set_identifier("titleBar");
  view()->add_subview(bar);
  auto title = vmuc::label({0, top, 1024, 47}, getTitleText(), pui::Font("HelveticaNeue", 20),
                           pui::Color::white(0.333), pui::TextAlignment::kCenter);
  title->set_identifier("centerTitle");
  bar->add_subview(title);
  std::weak_ptr<VMRegLoginController> weak = std::static_pointer_cast<VMRegLoginController>(shared_from_this());
  auto back = vmuc::backButton([weak] {
    if (auto self = weak.lock()) self->backBtnCliecked();
  });
  back->set_frame({0, top + 0.5, 80, 46});
  bar->add_subview(back);
}

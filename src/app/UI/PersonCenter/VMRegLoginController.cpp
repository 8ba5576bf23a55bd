#include "app/UI/PersonCenter/VMRegLoginController.h"

#include "app/UI/PersonCenter/VMUserCenterViews.h"

namespace pui = platform::ui;

void VMRegLoginController::view_did_load() {
  view()->set_frame({0, 0, 1024, 768});
  view()->set_background_color(pui::Color::white(0.961));
  auto bar = vmuc::titleBar(1024, getTitleText());
  view()->add_subview(bar);
  std::weak_ptr<VMRegLoginController> weak = std::static_pointer_cast<VMRegLoginController>(shared_from_this());
  bar->add_subview(vmuc::backButton([weak] {
    if (auto self = weak.lock()) self->backBtnCliecked();
  }));
}

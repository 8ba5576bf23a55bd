#pragma once
// The small count badge on tab-bar and navigation-bar buttons: 27 x 16
// points at most, white system-12 text on the stretched "update_img.png",
// never above 99, hidden at 0. It takes no touches. Main thread.
#include "platform/ui/Button.h"

#include <cstdint>

class VMRemindBudge : public platform::ui::Button {
public:
  static constexpr double kMaxWidth = 27;
  explicit VMRemindBudge(platform::ui::Point origin);
  std::string class_name() const override { return "VMRemindBudge"; }
  void updateBudgeNum(std::uint64_t count);
  void draw_rect(platform::ui::GraphicsContext& ctx, const platform::ui::Rect& rect) override;
};

#pragma once
// The thin frame of the bordered views: four translucent black line labels
// along the edges of a host view, made once and never resized. On a screen
// of scale exactly 2 the lines are half a point thick, otherwise one point.
// Main thread.
#include "platform/ui/Label.h"

#include <memory>

class VmpBorderLines {
public:
  // A label at `frame`: black background, alpha 0.1.
  static std::shared_ptr<platform::ui::Label> createLineLabelWithFrame(const platform::ui::Rect& frame);
  // Makes the lines in `host` (left, right, top, bottom) unless made already.
  void drawBorder(platform::ui::View& host);
  bool made() const { return m_left != nullptr; }

  std::shared_ptr<platform::ui::Label> leftLine() const { return m_left; }
  std::shared_ptr<platform::ui::Label> topLine() const { return m_top; }
  std::shared_ptr<platform::ui::Label> rightLine() const { return m_right; }
  std::shared_ptr<platform::ui::Label> buttomLine() const { return m_bottom; }

private:
  std::shared_ptr<platform::ui::Label> m_left;
  std::shared_ptr<platform::ui::Label> m_top;
  std::shared_ptr<platform::ui::Label> m_right;
  std::shared_ptr<platform::ui::Label> m_bottom;
};

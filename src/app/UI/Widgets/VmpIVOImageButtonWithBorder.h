#pragma once
// a picture-loading button with the thin frame of VmpBorderLines. Main thread.
#include "app/UI/Widgets/VmpBorderLines.h"
#include "app/UI/Widgets/VmpIVOImageButton.h"

class VmpIVOImageButtonWithBorder : public VmpIVOImageButton {
public:
  using VmpIVOImageButton::VmpIVOImageButton;
  std::string class_name() const override { return "VmpIVOImageButtonWithBorder"; }

  // Makes the border on the first drawing (its size then is kept).
  void drawBorder() { m_border.drawBorder(*this); }
  void draw_rect(platform::ui::GraphicsContext& ctx, const platform::ui::Rect& rect) override;

  std::shared_ptr<platform::ui::Label> leftLine() const { return m_border.leftLine(); }
  std::shared_ptr<platform::ui::Label> topLine() const { return m_border.topLine(); }
  std::shared_ptr<platform::ui::Label> rightLine() const { return m_border.rightLine(); }
  std::shared_ptr<platform::ui::Label> buttomLine() const { return m_border.buttomLine(); }

private:
  VmpBorderLines m_border;
};

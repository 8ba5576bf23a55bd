#pragma once
// a plain image view with the thin frame of VmpBorderLines. Main thread.
#include "app/UI/Widgets/VmpBorderLines.h"
#include "platform/ui/ImageView.h"

class VmpUIImageViewWithBorder : public platform::ui::ImageView {
public:
  using platform::ui::ImageView::ImageView;
  std::string class_name() const override { return "VmpUIImageViewWithBorder"; }

  // Its owner calls this once the view has its final size.
  void drawBorder() { m_border.drawBorder(*this); }

  std::shared_ptr<platform::ui::Label> leftLine() const { return m_border.leftLine(); }
  std::shared_ptr<platform::ui::Label> topLine() const { return m_border.topLine(); }
  std::shared_ptr<platform::ui::Label> rightLine() const { return m_border.rightLine(); }
  std::shared_ptr<platform::ui::Label> buttomLine() const { return m_border.buttomLine(); }

private:
  VmpBorderLines m_border;
};

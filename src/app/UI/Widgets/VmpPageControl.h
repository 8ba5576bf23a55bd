#pragma once
// A row of page dots: one per page, the current one drawn with its own
// picture. A tap moves the current page one step towards the side of the
// middle that was touched and sends kValueChanged; touchToIncreasePage()
// then tells whether the touch asked for the next page. Main thread; make
// it with VmpPageControl::create.
#include "platform/ui/Control.h"
#include "platform/ui/Image.h"

#include <cstdint>
#include <memory>

class VmpPageControl : public platform::ui::Control {
public:
  static std::shared_ptr<VmpPageControl> create(const platform::ui::Rect& frame);
  using Control::Control;
  std::string class_name() const override { return "VmpPageControl"; }

  std::int64_t numberOfPages() const { return m_pages; }
  void setNumberOfPages(std::int64_t n);
  std::int64_t currentPage() const { return m_current; }
  void setCurrentPage(std::int64_t p);
  bool touchToIncreasePage() const { return m_increase; }
  void setDotImages(std::shared_ptr<const platform::ui::Image> dot, std::shared_ptr<const platform::ui::Image> current);

  void draw_rect(platform::ui::GraphicsContext& ctx, const platform::ui::Rect& rect) override;
  void dump_attributes(std::vector<std::string>& out) const override;

private:
  void tapped(platform::ui::Point p);

  std::int64_t m_pages = 0;
  std::int64_t m_current = 0;
  bool m_increase = false;
  std::shared_ptr<const platform::ui::Image> m_dot;
  std::shared_ptr<const platform::ui::Image> m_current_dot;
};

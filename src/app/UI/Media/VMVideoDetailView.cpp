/*
 * Builds a block of three grey labels and fills them from one video entity. create() lays the
 * labels out once and hands them to the view; refreshDetailView() can then run any number of
 * times, as it rewrites all three texts on each call.
 */
#include "app/UI/Media/VMVideoDetailView.h"

#include "app/CommonService/VmpEntityVideoBaseInfo.h"
#include "app/UI/Media/VmpMediaPageComon.h"
#include "platform/ui/Label.h"

namespace pui = platform::ui;

std::shared_ptr<VMVideoDetailView> VMVideoDetailView::create(const pui::Rect& frame) {
  auto v = std::shared_ptr<VMVideoDetailView>(new VMVideoDetailView(frame));
  v->set_background_color(pui::Color::white(246.0 / 255));
  const auto label = [&](const pui::Rect& r, double size, double grey) {
    auto l = std::make_shared<pui::Label>(r);
    l->set_font(pui::Font("HelveticaNeue", size));
    l->set_text_color(pui::Color::white(grey / 255));
    l->set_line_break_mode(pui::LineBreakMode::kTruncateTail);
    v->add_subview(l);
    return l;
  };
  v->m_title = label({20, 20, 680, 25}, 23, 66);
  v->m_date = label({20, 61, 290, 16}, 16, 85);
  v->m_count = label({20, 87, 200, 16}, 16, 85);
  return v;
}

// An absent date and an empty one are treated alike: both give "发布：暂无".
std::string VMVideoDetailView::getDateString(const std::optional<std::string>& date) {
  return "发布：" + (date && !date->empty() ? *date : std::string("暂无"));
}

// With a null item the title goes blank and the other two labels fall back to "暂无", so no text of
// the previous video stays. The hairline takes its width from the frame at the first call.
void VMVideoDetailView::refreshDetailView(const std::shared_ptr<VmpEntityVideoBaseInfo>& item) {
  m_title->set_text(item ? item->name.value_or("") : "");
  m_date->set_text(getDateString(item ? item->releaseData : std::nullopt));
  const std::string vv = item ? item->vv.value_or("") : "";
  m_count->set_text("播放：" + (vv.empty() ? std::string("暂无") : vv));
  // One line under the block, however often it is refreshed.
  if (!m_line)
    m_line = VmpMediaPageComon::createLineViewWithFrame({20, 123, frame().size.width - 40, 1}, self<pui::View>(),
                                                        false);
}

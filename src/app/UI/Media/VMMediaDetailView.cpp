/*
 * Builds five labels once and refills them from a media profile. create() sets the show type and
 * the background, then createOtherInfoView() adds the labels, so refreshMediaDetailView() can
 * write to them without null checks. A refresh replaces missing values with fallback text, sets
 * the labels, and stores the profile as its last step.
 */
#include "app/UI/Media/VMMediaDetailView.h"

#include "app/CommonService/VmpEntityMediaProfile.h"
#include "app/UI/Media/VmpMediaPageComon.h"
#include "platform/ui/Label.h"

namespace pui = platform::ui;

namespace {
const pui::Font kScoreFont("HelveticaNeue-Bold", 21);

// Fills the field in place, so the caller can dereference it afterwards whether it came unset or
// empty.
void orNone(std::optional<std::string>& field) {
  if (!field || field->empty()) field = "暂无";
}
} // namespace

std::shared_ptr<VMMediaDetailView> VMMediaDetailView::create(const pui::Rect& frame, int showType) {
  auto v = std::shared_ptr<VMMediaDetailView>(new VMMediaDetailView(frame));
  v->m_showType = showType;
  v->set_background_color(pui::Color::white(246.0 / 255));
  v->createOtherInfoView();
  return v;
}

void VMMediaDetailView::createOtherInfoView() {
  const double w = frame().size.width;
  m_score = std::make_shared<pui::Label>(pui::Rect{w - 80, 22, 60, 20});
  m_score->set_identifier("mediaScore");
  m_score->set_text_color(pui::Color::rgba(247.0 / 255, 110.0 / 255, 0));
  m_score->set_font(kScoreFont);
  add_subview(m_score);
  const auto label = [&](const pui::Rect& r) {
    auto l = std::make_shared<pui::Label>(r);
    l->set_text_color(pui::Color::white(85.0 / 255));
    l->set_font(pui::Font("HelveticaNeue", 16));
    l->set_line_break_mode(pui::LineBreakMode::kTruncateTail);
    add_subview(l);
    return l;
  };
  m_director = label({20, 20, 400, 25});
  m_actor = label({20, 46, 400, 25});
  m_category = label({20, 72, 400, 25});
  m_premiere = label({20, 98, 170, 25});
  VmpMediaPageComon::createLineViewWithFrame({20, 131, w - 40, 1}, self<pui::View>(), false);
}

void VMMediaDetailView::refreshMediaDetailView(const std::shared_ptr<VmpEntityMediaProfile>& profile) {
  // A null profile leaves the labels and the stored profile from the last refresh as they were.
  if (!profile) return;
  const std::string score = profile->score && !profile->score->empty() ? *profile->score : "9";
  // The box is as wide as the text, which keeps its right edge 20 points from the view's edge: in
  // a view 440 wide, a score 30 wide sits at x 390 and ends at 420.
  const double s = kScoreFont.width_of(score);
  m_score->set_text(score);
  m_score->set_frame({frame().size.width - 20 - s, 22, s, 25});
  orNone(profile->director);
  orNone(profile->actor);
  orNone(profile->category);
  // The fallback goes into a local string here, so releaseDate itself stays as it came, as does
  // score above.
  const std::string premiere =
      profile->releaseDate && !profile->releaseDate->empty() ? *profile->releaseDate : std::string("暂无");
  m_director->set_text("导演：" + *profile->director);
  m_actor->set_text("主演：" + *profile->actor);
  m_category->set_text("题材：" + *profile->category);
  m_premiere->set_text("首映：" + premiere);
  m_mediaDetail = profile;
}

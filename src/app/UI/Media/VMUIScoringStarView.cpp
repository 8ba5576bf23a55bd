/*
 * Draws a row of five stars under a text line and turns finger positions into a score. make()
 * builds the subviews, shows the starting score and attaches a recogniser whose action tests the
 * point twice: first against the area around the row, then against each star's frame. A hit stores
 * the score, redraws the stars and text, and tells the delegate. The stars are found again by tag,
 * not kept in a list.
 */
#include "app/UI/Media/VMUIScoringStarView.h"

#include "app/UI/Widgets/VmpImageNamed.h"
#include "platform/ui/GestureRecognizer.h"

namespace pui = platform::ui;

namespace {

constexpr const char* kStar = "media_score_star";
constexpr const char* kStarGray = "media_score_star_gray";

// Reports every finger down and move (the view's own touch handling).
class StarTouches : public pui::GestureRecognizer {
public:
  std::string kind() const override { return "stars"; }

protected:
  void on_began(int) override { set_state(pui::GestureState::kBegan); }
  void on_moved(int) override { set_state(pui::GestureState::kChanged); }
  void on_ended(int) override { set_state(pui::GestureState::kEnded); }
};

// Edges count as inside. The stars stand 19 points apart, so a point still falls in at most one of
// them.
bool inside(pui::Point p, const pui::Rect& r) {
  return p.x >= r.min_x() && p.x <= r.max_x() && p.y >= r.min_y() && p.y <= r.max_y();
}

} // namespace

std::shared_ptr<VMUIScoringStarView> VMUIScoringStarView::make(const pui::Rect& frame, std::int64_t stars) {
  auto v = std::make_shared<VMUIScoringStarView>(frame);
  v->set_identifier("scoringStars");
  // Anything outside 0 to 5 becomes 0, so 9 gives the prompt text and five gray stars.
  v->star = stars >= 0 && stars <= 5 ? static_cast<std::uint64_t>(stars) : 0;
  v->set_background_color(pui::Color::clear());
  // A preset score is shown read-only.
  v->set_user_interaction_enabled(stars < 1);
  // Must come before the next call, which writes to descriptionLabel and looks the stars up by
  // tag.
  v->addLabelAndStarViews();
  v->setLabelTextAndStarViewsWithStar(static_cast<std::int64_t>(v->star));
  auto touches = std::make_shared<StarTouches>();
  std::weak_ptr<VMUIScoringStarView> weak = v;
  touches->add_action([weak](pui::GestureRecognizer& g) {
    auto me = weak.lock();
    // Lifting the finger is ignored: the last touch down or move has already set the score.
    if (!me || g.state() == pui::GestureState::kEnded) return;
    const pui::Point p = g.location_in_view(me.get());
    if (me->isTouchesEffectivedPoint(p)) me->setLabelTextAndStarViewsWithTouchesPoint(p);
  });
  v->add_gesture_recognizer(touches);
  return v;
}

void VMUIScoringStarView::addLabelAndStarViews() {
  descriptionLabel = std::make_shared<pui::Label>(pui::Rect{0, 11, bounds().size.width, 18});
  descriptionLabel->set_font(pui::Font::system(16));
  descriptionLabel->set_text_alignment(pui::TextAlignment::kCenter);
  descriptionLabel->set_identifier("scoringStarsText");
  add_subview(descriptionLabel);
  const auto gray = VmpImageNamed(kStarGray);
  const double w = gray ? gray->width() : 24, h = gray ? gray->height() : 24;
  double x = 101;
  for (int i = 0; i < 5; ++i) {
    auto s = std::make_shared<pui::ImageView>(pui::Rect{x, 37, w, h}, gray);
    s->set_tag(starImageViewTagWithIndex(i));
    s->set_user_interaction_enabled(false);
    add_subview(s);
    x += w + 19;
  }
  effectiveLeft = 96;
  // The touch area reaches 5 points beyond the stars on each side. With stars 24 wide and high, x
  // ends the loop at 316, so the last star's right edge is 297 and the limit 302; the lower limit
  // is 37 + 24 + 5 = 66.
  effectiveRight = static_cast<float>(x - 19 + 5);
  effectiveUp = 32;
  effectiveDown = static_cast<float>(h + 42);
}

std::shared_ptr<pui::ImageView> VMUIScoringStarView::starView(int index) const {
  for (const auto& v : subviews())
    if (v->tag() == starImageViewTagWithIndex(index)) return std::dynamic_pointer_cast<pui::ImageView>(v);
  return nullptr;
}

std::string VMUIScoringStarView::labelTextWithStar(std::int64_t s) {
  static const char* const kTexts[] = {"请按星形来评分",   "太烂了，浪费时间", "一般般，不看也罢",
                                       "还行吧，可以看看", "挺好的，值得一看", "非常棒，强烈推荐"};
  return s >= 0 && s <= 5 ? kTexts[s] : "";
}

// Changes what is shown but not `star`, and does not tell the delegate. A negative score is
// ignored; one above 5 lights all five stars with an empty text.
void VMUIScoringStarView::setLabelTextAndStarViewsWithStar(std::int64_t s) {
  if (s < 0) return;
  descriptionLabel->set_text(labelTextWithStar(s));
  const auto on = VmpImageNamed(kStar), off = VmpImageNamed(kStarGray);
  // Star i is lit when i < s, so a score of 3 lights indexes 0, 1 and 2.
  for (int i = 0; i < 5; ++i)
    if (auto v = starView(i)) v->set_image(i < s ? on : off);
}

bool VMUIScoringStarView::isTouchesEffectivedPoint(pui::Point p) const {
  return p.x >= effectiveLeft && p.x <= effectiveRight && p.y >= effectiveUp && p.y <= effectiveDown;
}

void VMUIScoringStarView::setLabelTextAndStarViewsWithTouchesPoint(pui::Point p) {
  for (int i = 0; i < 5; ++i) {
    auto v = starView(i);
    if (!v || !inside(p, v->frame())) continue;
    star = static_cast<std::uint64_t>(i + 1);
    setLabelTextAndStarViewsWithStar(i + 1);
    // Runs for each move within a star too, so the delegate can be told the same score several
    // times in one drag.
    if (auto d = delegate.lock()) d->userSelectedStars(star);
  }
}

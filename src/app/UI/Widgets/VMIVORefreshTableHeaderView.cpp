/*
 * Shows and drives the pull-to-refresh header or the load-more footer of a scroll view, depending
 * on the mode fixed at construction. Forwarded scroll events compare the offset with a threshold
 * and switch between normal and pulling; the end of a drag beyond it tells the delegate, enters
 * loading and widens the content inset so that the view stays visible. When the owner reports the
 * end of loading, the inset and the normal state come back. Looks are changed in setState, which
 * the event handlers go through.
 */
#include "app/UI/Widgets/VMIVORefreshTableHeaderView.h"

#include "app/UI/Widgets/VmpImageNamed.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "platform/ui/Animator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <numbers>

using platform::ui::AffineTransform;
using platform::ui::Animator;
using platform::ui::Autoresizing;
using platform::ui::Color;
using platform::ui::EdgeInsets;
using platform::ui::Label;
using platform::ui::Rect;

namespace {

std::shared_ptr<Label> statusLine(const Rect& frame, double fontSize) {
  auto label = std::make_shared<Label>(frame);
  label->set_text_alignment(platform::ui::TextAlignment::kCenter);
  label->set_text_color(Color::white(139.0 / 255));
  label->set_background_color(Color::clear());
  label->set_font(platform::ui::Font::system(fontSize));
  return label;
}

} // namespace

std::shared_ptr<VMIVORefreshTableHeaderView> VMIVORefreshTableHeaderView::create(const Rect& frame, std::int32_t mode) {
  auto view = std::make_shared<VMIVORefreshTableHeaderView>(frame, mode);
  view->build();
  return view;
}

VMIVORefreshTableHeaderView::VMIVORefreshTableHeaderView(const Rect& frame, std::int32_t mode)
    : View(frame), m_mode(mode) {}

void VMIVORefreshTableHeaderView::build() {
  const Rect frame = this->frame();
  const int mode = m_mode;
  set_background_color(mode == 1 ? Color::rgba(0, 0, 1) : Color::white());
  set_autoresizing_mask(Autoresizing::kFlexibleWidth);
  const double w = frame.size.width, h = frame.size.height;
  // The footer's status line is 44 high, the same as kFooterThreshold, so the inset used while
  // loading uncovers exactly that strip.
  if (mode == 1) {
    m_status = statusLine({0, 0, w, 44}, 12);
    add_subview(m_status);
    m_spinner = std::make_shared<VmpSpinnerView>(Rect{430, 15.5, 13, 13});
  } else {
    m_last_updated = statusLine({0, h - 30, w, 20}, 10);
    m_last_updated->set_autoresizing_mask(Autoresizing::kFlexibleWidth);
    add_subview(m_last_updated);
    m_status = statusLine({0, h - 48, w, 20}, 14);
    m_status->set_autoresizing_mask(Autoresizing::kFlexibleWidth);
    add_subview(m_status);
    m_arrow = std::make_shared<platform::ui::ImageView>(Rect{47, h - 39, 15, 26}, VmpImageNamed("grayArrow.png"));
    m_arrow->set_content_mode(platform::ui::ContentMode::kScaleAspectFit);
    add_subview(m_arrow);
    m_spinner = std::make_shared<VmpSpinnerView>(Rect{430, h - 38, 20, 20});
  }
  m_spinner->stopAnimating();
  add_subview(m_spinner);
  // Fills in the initial text and arrow pose. No delegate can be set yet, so the date lookup this
  // causes in a header just clears the update line.
  setState(kNormal);
}

// m_state is assigned at the very end, so the cases can still see which state is being left. The
// status label is shown again on each call, which undoes an earlier showRefreshStatusLabel(false).
// A value without a case, such as kNoMore in a header, is stored but changes nothing else in the
// looks.
void VMIVORefreshTableHeaderView::setState(std::int32_t s) {
  m_status->set_hidden(false);
  const auto flip = AffineTransform::rotation(std::numbers::pi);
  if (m_mode == 1) {
    switch (s) {
    case kPulling:
      m_status->set_text("加载中...");
      break;
    case kNormal:
      m_status->set_text("加载中...");
      m_spinner->stopAnimating();
      break;
    case kLoading:
      m_status->set_text("加载中...");
      m_spinner->startAnimating();
      break;
    case kNoMore:
      m_status->set_text("没有更多内容了");
      m_spinner->stopAnimating();
      break;
    default:
      break;
    }
  } else {
    switch (s) {
    case kPulling: {
      // The age is worded at the moment pulling begins, so it is counted from the present time;
      // without a known date the text ends after the colon.
      m_last_updated->set_text("最后更新: " + (m_last_date ? getTimeString(*m_last_date) : std::string()));
      m_status->set_text(m_tip_release);
      auto arrow = m_arrow;
      Animator::animate(0.18, [&] { arrow->set_transform(AffineTransform::identity()); });
      break;
    }
    case kNormal: {
      auto arrow = m_arrow;
      // The turn is animated just when a pull is taken back. The block below sets the same final
      // pose for all ways in and brings back the arrow that loading hid.
      if (m_state == kPulling) Animator::animate(0.18, [&] { arrow->set_transform(flip); });
      m_status->set_text(m_tip_pull_down);
      m_spinner->stopAnimating();
      Animator::perform_without_animation([&] {
        arrow->set_hidden(false);
        arrow->set_transform(flip);
      });
      // Asks while no date is known; later dates come in when loading ends.
      if (!m_last_date) refreshLastUpdatedDate();
      break;
    }
    case kLoading: {
      m_status->set_text("正在刷新...");
      m_spinner->startAnimating();
      auto arrow = m_arrow;
      Animator::perform_without_animation([&] { arrow->set_hidden(true); });
      break;
    }
    default:
      break;
    }
  }
  m_state = s;
}

// An answer replaces m_last_date without rewriting the label, whose text is made on the next
// pulling. No answer clears the label but keeps the earlier date.
void VMIVORefreshTableHeaderView::refreshLastUpdatedDate() {
  auto d = delegate();
  std::optional<platform::foundation::Date> answer;
  if (d) answer = d->ivoRefreshTableHeaderDataSourceLastUpdated(*this);
  if (!answer) {
    if (m_last_updated) m_last_updated->set_text("");
    return;
  }
  m_last_date = answer;
  if (m_last_updated) {
    auto& defaults = platform::foundation::UserDefaults::standard();
    defaults.set(kLastRefreshKey, m_last_updated->text());
    defaults.synchronize();
  }
}

std::string VMIVORefreshTableHeaderView::getTimeString(const platform::foundation::Date& date) {
  const auto now = platform::Clock::current()->wall_now();
  // A date in the future gives a negative count and so falls into the first case, "just now".
  const auto n = static_cast<long long>(std::trunc(now.seconds_since(date)));
  char buf[64];
  if (n <= 59) return "刚刚";
  // The limits are the last second of each range: 60 to 3599 seconds read as 1 to 59 minutes, 3600
  // to 86399 as 1 to 23 hours, and from 86400 on the date itself is printed.
  if (n <= 3599) {
    std::snprintf(buf, sizeof buf, "%d分钟前", static_cast<int>(n / 60));
    return buf;
  }
  if (n <= 86399) {
    std::snprintf(buf, sizeof buf, "%d小时前", static_cast<int>(n / 3600));
    return buf;
  }
  const std::time_t t = static_cast<std::time_t>(std::floor(date.seconds_since_1970));
  std::tm tm{};
  localtime_r(&t, &tm);
  std::strftime(buf, sizeof buf, "%Y/%m/%d %I:%M", &tm);
  return buf;
}

void VMIVORefreshTableHeaderView::showRefreshStatusLabel(bool show) { m_status->set_hidden(!show); }

// A delegate that is unset or already destroyed counts as not loading.
bool VMIVORefreshTableHeaderView::delegateIsLoading() {
  auto d = delegate();
  return d && d->ivoRefreshTableHeaderDataSourceIsLoading(*this);
}

void VMIVORefreshTableHeaderView::setInset(platform::ui::ScrollView& s, const EdgeInsets& inset, double) {
  // Insets are not animatable here; a resting content moves back within
  // them at once (a dragged one settles when the finger lifts).
  s.set_content_inset(inset);
  if (s.dragging()) return;
  const auto off = s.content_offset();
  // std::clamp needs its lower bound not to exceed the upper one, so the upper is raised to the
  // minimum offset in case short content puts the maximum below it.
  const double y = std::clamp(off.y, s.min_content_offset().y, std::max(s.min_content_offset().y, s.max_content_offset().y));
  if (y != off.y) s.set_content_offset({off.x, y});
}

void VMIVORefreshTableHeaderView::ivoRefreshScrollViewDidScroll(platform::ui::ScrollView& s) {
  const double o = s.content_offset().y;
  const double p = std::max(-o, 0.0);
  // While loading, a header's inset follows the pull up to 60 points. With topDistance 0, an
  // offset of -40 gives 40, -90 gives 60, and an offset down among the rows gives 0, so the band
  // leaves no gap there.
  if (m_state == kLoading) {
    if (m_mode == 1)
      s.set_content_inset({m_top_distance, 0, kFooterThreshold, 0}); // keep the loading band in sight
    else
      s.set_content_inset({m_top_distance + std::min(p, kHeaderLoadingBand), 0, 0, 0});
    return;
  }
  // Movement without a finger, such as coasting or a programmed scroll, does not change the state.
  if (!s.dragging()) return;
  const bool loading = delegateIsLoading();
  if (m_mode == 1) {
    // b is the lower edge of the visible part and c the end of the content plus 44. For a frame of
    // 400 and content of 1000, c is 1044: offset 650 gives 1050 and starts pulling, 630 gives 1030
    // and takes it back.
    const double b = o + s.frame().size.height;
    const double c = s.content_size().height + kFooterThreshold;
    if (m_state == kPulling && b < c && o > 0 && !loading) {
      setState(kNormal);
      return;
    }
    if (m_state == kNormal && b > c && !loading) setState(kPulling);
    return;
  }
  // Offsets are negative when pulled down. With topDistance 0 the threshold is -65: -70 starts
  // pulling, and -50 returns to normal.
  const double t = -(m_top_distance + kHeaderThreshold);
  if (m_state == kPulling && o > t && o < 0 && !loading)
    setState(kNormal);
  else if (m_state == kNormal && o < t && !loading)
    setState(kPulling);
  // Restores the resting inset if loading left a different one.
  if (s.content_inset().top != m_top_distance) s.set_content_inset({m_top_distance, 0, 0, 0});
}

void VMIVORefreshTableHeaderView::ivoRefreshScrollViewDidEndDragging(platform::ui::ScrollView& s) {
  const double o = s.content_offset().y;
  // Sampled before the delegate is told, because that call may itself start the loading.
  const bool loading = delegateIsLoading();
  if (m_mode == 1) {
    if (o + s.frame().size.height > s.content_size().height + kFooterThreshold && !loading) {
      if (auto d = delegate()) d->ivoRefreshTableHeaderDidTriggerRefresh(*this);
      // The delegate may have set kNoMore during the call; that state must not be overwritten by
      // loading.
      if (m_state != kNoMore) {
        setState(kLoading);
        setInset(s, {m_top_distance, 0, kFooterThreshold, 0}, 0.2);
      }
    }
    return;
  }
  if (o <= -(m_top_distance + kHeaderThreshold) && !loading) {
    if (auto d = delegate()) d->ivoRefreshTableHeaderDidTriggerRefresh(*this);
    // Loading is entered after the delegate returns, so the end of loading has to be reported
    // after this point for the header to come back to normal.
    setState(kLoading);
    setInset(s, {m_top_distance + kHeaderLoadingBand, 0, 0, 0}, 0.2);
  }
}

void VMIVORefreshTableHeaderView::ivoRefreshScrollViewDataSourceDidFinishedLoading(platform::ui::ScrollView& s) {
  if (m_mode == 1) {
    // Puts the footer below the new content, or below the visible area if the content is shorter:
    // with a frame of 400, content of 250 gives y = 400 and 900 gives 900. The content size must
    // therefore be up to date before this call.
    set_frame({0, std::max(s.frame().size.height, s.content_size().height), s.frame().size.width,
               s.bounds().size.height});
    setInset(s, {m_top_distance, 0, 0, 0}, 0.3);
    setState(kNormal);
  } else if (m_mode == 0) {
    setInset(s, {m_top_distance, 0, 0, 0}, 0.3);
    // Comes before setState, which would otherwise ask the delegate itself while no date is known.
    refreshLastUpdatedDate();
    setState(kNormal);
  }
}

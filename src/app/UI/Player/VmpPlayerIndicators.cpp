/*
 * Builds the views laid over the video: progress sliders with a time text, the box of a drag seek,
 * and a layer of loading, buffering, toast, message and prompt views. Static make() functions
 * build a view's children before other methods touch them. The layer's show calls clear what else
 * is up through removeSubViewsWithout(); the loading, buffering and toast calls keep their own
 * view, so a repeated call reuses it, while showBufferTip() leaves the current view in place.
 * Speed and title updates reach whichever labels exist at that moment, and one-shot timers take
 * the toast and the prompt away.
 */
#include "app/UI/Player/VmpPlayerIndicators.h"

#include "app/UI/Player/VmpPlayerPictures.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/TextLayout.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace pui = platform::ui;
namespace prl = platform::runloop;

namespace {

const pui::Font kFont20{"HelveticaNeue", 20};

// Labels take no touches, so a text lying over the video or over a control does not catch the
// finger.
std::shared_ptr<pui::Label> label(const pui::Rect& frame, const std::string& text, double size,
                                  pui::TextAlignment align = pui::TextAlignment::kLeft,
                                  const pui::Color& color = pui::Color::white()) {
  auto l = std::make_shared<pui::Label>(frame, text);
  l->set_font(pui::Font("HelveticaNeue", size));
  l->set_text_color(color);
  l->set_text_alignment(align);
  l->set_user_interaction_enabled(false);
  return l;
}

// Centres in the full landscape size, not in the parent's bounds. With a landscape size of 1024 by
// 768, a box of 180 by 80 lands at x 422, y 344.
pui::Rect centred(pui::Size size) {
  const pui::Size s = VmpPlayerUITool::landscapeSize();
  return {(s.width - size.width) / 2, (s.height - size.height) / 2, size.width, size.height};
}

// The white activity wheel of the buffering box.
class Spinner : public pui::View {
public:
  using View::View;
  std::string class_name() const override { return "ActivityIndicatorView"; }
  void draw_rect(pui::GraphicsContext& ctx, const pui::Rect&) override {
    cairo_t* cr = ctx.native();
    const double c = bounds().size.width / 2;
    cairo_set_line_width(cr, 3);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    // Twelve spokes, 30 degrees apart, run from 0.45 to 0.9 of the half width: in the 28 point
    // view that is from 6.3 to 12.6 points off the centre. Opacity climbs from 0.25 at spoke 0 to
    // 1.0 at spoke 11, which gives the wheel its tail.
    for (int i = 0; i < 12; ++i) {
      const double a = i * M_PI / 6;
      cairo_set_source_rgba(cr, 1, 1, 1, 0.25 + 0.75 * i / 11.0);
      cairo_move_to(cr, c + c * 0.45 * std::cos(a), c + c * 0.45 * std::sin(a));
      cairo_line_to(cr, c + c * 0.9 * std::cos(a), c + c * 0.9 * std::sin(a));
      cairo_stroke(cr);
    }
  }
};

} // namespace

std::string VmpPlayerTimeText(double seconds) {
  // Written as a negated test because every comparison with NaN is false: NaN lands here along
  // with zero and negatives, before the cast to long, which would be undefined for it.
  if (!(seconds > 0)) seconds = 0;
  const long t = static_cast<long>(seconds);
  char buf[32];
  // The fraction is cut, not rounded: 3725.9 becomes 3725 and prints as "01:02:05". Hours are not
  // wrapped, so 100 hours or more simply take a third digit.
  std::snprintf(buf, sizeof buf, "%02ld:%02ld:%02ld", t / 3600, (t / 60) % 60, t % 60);
  return buf;
}

// ---- slider views

std::shared_ptr<VmpBigPlayerSliderView> VmpBigPlayerSliderView::make(const pui::Rect& frame) {
  // The slider has to exist before resetStatus(), which writes to it without a null test. The time
  // label may come later through setTimeLabel(), as the tool bar does it.
  auto v = std::make_shared<VmpBigPlayerSliderView>(frame);
  v->addSlider(frame.size.width, true, "playerSlider");
  v->resetStatus();
  return v;
}

std::shared_ptr<VmpSmallPlayerSliderView> VmpSmallPlayerSliderView::make(const pui::Rect& frame,
                                                                         long enterType) {
  auto v = std::make_shared<VmpSmallPlayerSliderView>(frame);
  // Type 4 gives the slider the whole width; the other types leave 90 points at the right end for
  // the time text. A frame 445 wide gives a slider of 355 and a label starting at 355.
  v->addSlider(frame.size.width - (enterType == 4 ? 0 : 90), false, "smallPlayerSlider");
  if (enterType != 4) {
    auto time = label({frame.size.width - 90, 0, 90, frame.size.height}, "", 10,
                      pui::TextAlignment::kRight);
    v->add_subview(time);
    v->setTimeLabel(time);
  }
  v->resetStatus();
  return v;
}

void VmpBigPlayerSliderView::addSlider(double width, bool isExtern, const std::string& name) {
  m_slider = VmpSlider::make({0, 0, width, frame().size.height}, "pui_sliderblock.png",
                             "pui_sliderblock_press.png", false, {0, 10, 0, 10}, isExtern);
  m_slider->set_identifier(name);
  add_subview(m_slider);
  // Every value change, the player's or the finger's, shows in the time text.
  std::weak_ptr<VmpBigPlayerSliderView> weak = self<VmpBigPlayerSliderView>();
  // The view owns the slider and the slider owns this action, so a strong capture would keep all
  // of them alive in a circle.
  m_slider->add_action(pui::ControlEvent::kValueChanged, [weak](pui::Control& c) {
    if (auto me = weak.lock()) me->setCurTime(static_cast<VmpSlider&>(c).value());
  });
}

// Writes the text at once, so a label attached after the times were set does not stay blank until
// the next change.
void VmpBigPlayerSliderView::setTimeLabel(std::shared_ptr<pui::Label> label) {
  m_timeLabel = std::move(label);
  updateTimeLabel();
}

// Clears range, position and buffered mark as well as both texts, so nothing of the previous item
// shows before the new duration arrives.
void VmpBigPlayerSliderView::resetStatus() {
  m_slider->setValue(0);
  m_slider->setValueCache(0);
  m_slider->setMaximumValue(0);
  m_slider->setMinimumValue(0);
  setCurTime(0);
  setTotalTimeText(0);
}

void VmpBigPlayerSliderView::setCurTime(double seconds) {
  m_curTime = VmpPlayerTimeText(seconds);
  updateTimeLabel();
}

void VmpBigPlayerSliderView::setTotalTimeText(double seconds) {
  // A new total also puts the elapsed text back to "00:00:00"; it shows the real position again
  // with the next value change.
  setCurTime(0);
  m_totalTime = VmpPlayerTimeText(seconds);
  updateTimeLabel();
}

void VmpBigPlayerSliderView::updateTimeLabel() {
  // The times are kept in strings even without a label, so they are ready when one is attached.
  if (!m_timeLabel) return;
  m_timeLabel->set_text(m_curTime + "/" + m_totalTime);
}

// ---- seek overlay

std::shared_ptr<VmpFFandREWView> VmpFFandREWView::make(const pui::Rect& frame) {
  auto v = std::make_shared<VmpFFandREWView>(frame);
  v->set_user_interaction_enabled(false);
  v->set_identifier("seekOverlay");
  v->m_bg = VmpBoxView::make(pui::Rect{0, 0, 244, 162});
  v->add_subview(v->m_bg);
  // The two labels meet at x 122, the middle of the 244 wide box: the elapsed time is
  // right-aligned up to it, the total starts there with its slash, and together they read as one
  // text such as "00:01:05/00:42:00".
  v->m_currentLabel = label({0, 120, 122, 23}, "", 22, pui::TextAlignment::kRight,
                            pui::Color::rgba(247 / 255.0, 98 / 255.0, 0));
  v->m_totalLabel = label({122, 120, 122, 23}, "", 22);
  v->m_rightTip = std::make_shared<pui::ImageView>(VmpPlayerPictures::named("player_touch_right"));
  v->m_rightTip->set_frame({0, 0, 244, 120});
  v->m_rightTip->set_content_mode(pui::ContentMode::kCenter);
  v->m_leftTip = std::make_shared<pui::ImageView>(VmpPlayerPictures::named("player_touch_right"));
  v->m_leftTip->set_frame({0, 0, 244, 120});
  v->m_leftTip->set_content_mode(pui::ContentMode::kCenter);
  // Both arrows use the same right-pointing picture; half a turn makes this one point left.
  v->m_leftTip->set_transform(pui::AffineTransform::rotation(M_PI));
  for (auto& s : std::initializer_list<std::shared_ptr<pui::View>>{
           v->m_currentLabel, v->m_totalLabel, v->m_rightTip, v->m_leftTip})
    v->m_bg->add_subview(s);
  // Sizes the overlay for full screen, the initial mode, and hides its content. The overlay itself
  // stays in place afterwards; only the box and the arrows are switched.
  v->updateUIFrame();
  v->hideMaskView();
  return v;
}

void VmpFFandREWView::showMaskViewWithCurrent(double current, double total, bool right) {
  m_bg->set_hidden(false);
  // A duration the player does not know yet is NaN: converted to a whole
  // number as it stands it is undefined (garbage in the total text).
  m_currentLabel->set_text(formatTime(static_cast<long>(std::max(0.0, current))));
  // The argument order matters: std::max returns its first argument unless 0.0 < total holds, so
  // NaN gives 0.0. With the arguments swapped NaN would come back and reach the cast.
  m_totalLabel->set_text("/" + formatTime(static_cast<long>(std::max(0.0, total))));
  m_rightTip->set_hidden(!right);
  m_leftTip->set_hidden(right);
}

void VmpFFandREWView::hideMaskView() {
  m_bg->set_hidden(true);
  m_rightTip->set_hidden(true);
  m_leftTip->set_hidden(true);
}

void VmpFFandREWView::setCurShowSmall(bool small) {
  if (small == m_curShowSmall) return;
  m_curShowSmall = small;
  updateUIFrame();
}

std::string VmpFFandREWView::formatTime(long n) {
  if (n <= 0) return "00:00:00";
  char buf[40];
  // Minutes are the whole minutes less those already counted as hours. For 3725 that is 62 - 60 =
  // 2, giving "01:02:05".
  std::snprintf(buf, sizeof buf, "%02ld:%02ld:%02ld", n / 3600, n / 60 - (n / 3600) * 60, n % 60);
  return buf;
}

void VmpFFandREWView::updateUIFrame() {
  const pui::Size s = VmpPlayerUITool::landscapeSize();
  if (m_curShowSmall) {
    set_frame({0, 0, VmpPlayerUITool::kSmallWidth, VmpPlayerUITool::kSmallHeight});
    // The small view shrinks the box by a transform instead of laying its children out again: 244
    // by 162 is drawn as about 195 by 130.
    m_bg->set_transform(pui::AffineTransform::scale(0.800000011920929, 0.800000011920929));
  } else {
    set_frame({0, 0, s.width, s.height});
    m_bg->set_transform(pui::AffineTransform::identity());
  }
  // Must follow set_frame(), since the centre is taken from the new bounds.
  m_bg->set_center({bounds().size.width / 2, bounds().size.height / 2});
}

// ---- message box

std::shared_ptr<VmpPlayerMessageBox> VmpPlayerMessageBox::make(const std::string& text,
                                                               std::function<void()> callback) {
  auto logoImage = VmpPlayerPictures::named("pui_message_logo.png");
  // A missing logo picture counts as height 0, and the text then moves up to the top of the box.
  const double logoH = logoImage ? logoImage->height() : 0;
  auto box = std::make_shared<VmpPlayerMessageBox>(pui::Rect{0, 0, 500, 0});
  box->set_identifier("messageBox");
  auto logo = std::make_shared<pui::ImageView>(logoImage);
  logo->set_frame({0, 0, 500, logoH});
  logo->set_content_mode(pui::ContentMode::kCenter);
  logo->set_user_interaction_enabled(false);
  box->add_subview(logo);
  box->m_infoLabel = label({0, logoH, 500, 100}, text, 20, pui::TextAlignment::kCenter);
  box->m_infoLabel->set_number_of_lines(2);
  box->add_subview(box->m_infoLabel);
  // The box was made with height 0; its real height is summed up here. Without a logo and with the
  // fallback button size it is 0 + 100 + 44 = 144, and only then can the box be centred.
  double height = logoH + 100;
  // Without a callback there is nothing to retry, so the box holds just the logo and the text.
  if (callback) {
    box->m_callback = std::move(callback);
    auto normal = VmpPlayerPictures::named("pui_message_retrybtn.png");
    const double bw = normal ? normal->width() : 140, bh = normal ? normal->height() : 44;
    box->m_retryBtn = std::make_shared<pui::Button>();
    box->m_retryBtn->set_frame({(500 - bw) / 2, height, bw - 1, bh - 1});
    box->m_retryBtn->set_background_image(normal);
    box->m_retryBtn->set_background_image(
        VmpPlayerPictures::named("pui_message_retrybtn_press.png"),
        pui::ControlState::kHighlighted);
    box->m_retryBtn->set_identifier("retryBtn");
    std::weak_ptr<VmpPlayerMessageBox> weak = box;
    box->m_retryBtn->add_action(pui::ControlEvent::kTouchUpInside, [weak](pui::Control&) {
      if (auto me = weak.lock()) me->retryBtnClicked();
    });
    box->add_subview(box->m_retryBtn);
    height += bh;
  }
  const pui::Rect f = centred({500, height});
  box->set_frame(f);
  return box;
}

void VmpPlayerMessageBox::retryBtnClicked() {
  // Removing the box, or a callback that shows another view on the layer, can drop the last
  // outside reference. This one keeps the box and the running m_callback alive until the call
  // returns.
  auto keep = self<VmpPlayerMessageBox>();
  // Removed before the callback runs, so whatever the callback shows is not covered by the old
  // message.
  remove_from_superview();
  if (m_callback) m_callback();
}

// ---- next-episode prompt

std::shared_ptr<VmpNextEpisodePrompt> VmpNextEpisodePrompt::make(const pui::Rect& frame) {
  auto p = std::make_shared<VmpNextEpisodePrompt>(frame);
  p->set_user_interaction_enabled(false);
  const pui::Size s = VmpPlayerUITool::landscapeSize();
  // The bottom offset adds up the 70 point tool bar, the box's own 50 and a gap of 10: with a
  // height of 768 the box starts at y 638.
  p->m_box = VmpBoxView::make(
      pui::Rect{(frame.size.width - 500) / 2, s.height - 70 - 50 - 10, 500, 50});
  p->add_subview(p->m_box);
  p->m_episodeNameLabel = label({0, 0, 500, 50}, "", 24, pui::TextAlignment::kCenter);
  p->m_episodeNameLabel->set_line_break_mode(pui::LineBreakMode::kTruncateTail);
  p->m_box->add_subview(p->m_episodeNameLabel);
  std::weak_ptr<VmpNextEpisodePrompt> weak = p;
  // The two seconds count from here, not from setText(). The locked pointer keeps the prompt alive
  // after its parent lets go of it, so stop() still runs on a living object.
  p->m_timer = prl::Timer::scheduled_seconds(2.0, prl::Repeat::kOnce, [weak](prl::Timer&) {
    if (auto me = weak.lock()) {
      me->remove_from_superview();
      me->stop();
    }
  });
  return p;
}

VmpNextEpisodePrompt::~VmpNextEpisodePrompt() { stop(); }

void VmpNextEpisodePrompt::stop() {
  if (m_timer) m_timer->invalidate();
}

void VmpNextEpisodePrompt::setEpisodeName(const std::string& name) { setText("即将播放 " + name); }

void VmpNextEpisodePrompt::setText(const std::string& text) {
  m_episodeNameLabel->set_text(text);
  updateTextFrame();
}

void VmpNextEpisodePrompt::updateTextFrame() {
  const pui::Size s = VmpPlayerUITool::landscapeSize();
  // Measures the text on one line with a practically unlimited width, to get its natural size
  // before any cut.
  const auto layout = pui::TextLayout::make(m_episodeNameLabel->text(), m_episodeNameLabel->font(),
                                            1e6, 1, pui::LineBreakMode::kTruncateTail);
  // Adds 15 points on each side and stops at 80 percent of the screen. On a width of 1024, a text
  // of 200 gives a box of 230 at x 397; a text of 1000 is held at 819.2 and loses its tail.
  const double width = std::min(layout.size().width + 30, 0.8 * s.width);
  pui::Rect f = m_box->frame();
  f.origin.x = (s.width - width) / 2;
  f.size.width = width;
  m_box->set_frame(f);
  m_episodeNameLabel->set_frame({0, 0, width, f.size.height});
}

// ---- indicator layer

std::shared_ptr<VmpPlayerUIIndicatorView> VmpPlayerUIIndicatorView::make(const pui::Rect& frame) {
  auto v = std::make_shared<VmpPlayerUIIndicatorView>(frame);
  v->set_identifier("indicator");
  return v;
}

VmpPlayerUIIndicatorView::~VmpPlayerUIIndicatorView() {
  // The timer's block holds the layer weakly, so a late firing would find nothing; this takes the
  // pending timer away as well.
  if (m_dataLackTimer) m_dataLackTimer->invalidate();
}

std::string VmpPlayerUIIndicatorView::speedText(float kb) {
  // A negative speed gives an empty text, which blanks the label.
  if (kb < 0) return "";
  char buf[48];
  // The step is 1000, not 1024: 850 prints "850KB/s", 1000 prints "1.0MB/s" and 1536 prints
  // "1.5MB/s".
  if (kb < 1000)
    std::snprintf(buf, sizeof buf, "%.fKB/s", static_cast<double>(kb));
  else
    std::snprintf(buf, sizeof buf, "%.1fMB/s", static_cast<double>(kb) / 1000);
  return buf;
}

// Clears the layer except for `keep`, which callers take from the member they are about to show;
// null clears everything. The message box and the prompt go in either case.
void VmpPlayerUIIndicatorView::removeSubViewsWithout(const pui::View* keep) {
  for (auto* v : {&m_logoView, &m_bufferView, &m_dataLackView}) {
    if (*v && v->get() != keep) {
      (*v)->remove_from_superview();
      v->reset();
    }
  }
  // The labels and the line belong to the views just dropped. Resetting them with their parent
  // keeps setTitle(), startAnimation() and setBuffingSpeedKB() from writing to views no longer on
  // screen.
  if (!m_logoView) m_lineAnimation.reset(), m_logoTitle.reset(), m_logoSpeed.reset();
  if (!m_bufferView) m_bufferSpeed.reset();
  if (!m_dataLackView && m_dataLackTimer) m_dataLackTimer->invalidate();
  if (m_messageBox) m_messageBox->remove_from_superview(), m_messageBox.reset();
  if (m_nextEpisodePrompt)
    m_nextEpisodePrompt->remove_from_superview(), m_nextEpisodePrompt->stop(),
        m_nextEpisodePrompt.reset();
}

void VmpPlayerUIIndicatorView::showFirstBuffingWithLocal(bool local) {
  m_isLocal = local;
  removeSubViewsWithout(m_logoView.get());
  set_hidden(false);
  // A loading screen that is already up is kept as it is, so a repeated call does not restart its
  // line animation.
  if (m_logoView) return;
  const pui::Size s = VmpPlayerUITool::landscapeSize();
  m_logoView = std::make_shared<pui::View>(pui::Rect{0, 0, s.width, s.height});
  m_logoView->set_background_color(pui::Color::black());
  m_logoView->set_user_interaction_enabled(false);
  m_logoView->set_identifier("firstLoading");
  auto logoImage = VmpPlayerPictures::named("pui_message_logo");
  const double lw = logoImage->width(), lh = logoImage->height();
  auto logo = std::make_shared<pui::ImageView>(logoImage);
  // The logo sits 32 points above the middle to make room for the rows below. With a height of 768
  // and a logo of 100 it starts at 302, the line at 422, the title at 444 and the speed at 476.
  const double top = (s.height - lh) / 2 - 32;
  logo->set_frame({(s.width - lw) / 2, top, lw, lh});
  m_logoView->add_subview(logo);
  m_lineAnimation =
      VmpLineAnimationView::make(pui::Rect{(s.width - 500) / 2, top + lh + 20, 500, 2});
  m_logoView->add_subview(m_lineAnimation);
  m_logoTitle = label({(s.width - 500) / 2, top + lh + 42, 500, 30}, m_title, 24,
                      pui::TextAlignment::kCenter);
  m_logoView->add_subview(m_logoTitle);
  m_logoSpeed =
      label({(s.width - 500) / 2, top + lh + 74, 500, 30}, "", 24, pui::TextAlignment::kCenter);
  m_logoView->add_subview(m_logoSpeed);
  add_subview(m_logoView);
}

void VmpPlayerUIIndicatorView::startAnimation() {
  // Has an effect only while the first-loading screen is up, so showFirstBuffingWithLocal() comes
  // first.
  if (m_lineAnimation) m_lineAnimation->startAnimation();
}

void VmpPlayerUIIndicatorView::showBuffingWithLocal(bool local) {
  m_isLocal = local;
  removeSubViewsWithout(m_bufferView.get());
  set_hidden(false);
  if (m_bufferView) return;
  m_bufferView = VmpBoxView::make(centred({180, 80}));
  m_bufferView->set_identifier("bufferView");
  m_bufferView->set_user_interaction_enabled(false);
  // Centres the content in the 80 point box: one row of 28 starts at 26, two rows of 28 start at
  // 12.
  const double y = local ? 26 : 12;
  m_bufferView->add_subview(std::make_shared<Spinner>(pui::Rect{24, y, 28, 28}));
  m_bufferView->add_subview(label({62, y, 100, 28}, kBufferingText, 20));
  if (!local) {
    m_bufferSpeed = label({62, y + 28, 100, 28}, speedText(0), 20);
    m_bufferView->add_subview(m_bufferSpeed);
  }
  // A box made while buffering display is disabled starts hidden; disableBufferView(false) then
  // brings it up.
  m_bufferView->set_hidden(m_bufferViewDisable);
  add_subview(m_bufferView);
}

void VmpPlayerUIIndicatorView::setBuffingSpeedKB(float kb) {
  // Local media has no download speed to show, so updates are dropped.
  if (m_isLocal) return;
  if (m_logoSpeed) m_logoSpeed->set_text(speedText(kb));
  if (m_bufferSpeed) m_bufferSpeed->set_text(speedText(kb));
}

void VmpPlayerUIIndicatorView::showDataLackPrompt() {
  removeSubViewsWithout(m_dataLackView.get());
  set_hidden(false);
  if (!m_dataLackView) {
    m_dataLackView = VmpBoxView::make(centred({200, 80}));
    m_dataLackView->set_identifier("dataLack");
    auto text = label({15, 15, 170, 50}, kDataLackText, 20);
    text->set_number_of_lines(2);
    m_dataLackView->add_subview(text);
    add_subview(m_dataLackView);
  }
  // Each call starts the three seconds anew. If the old timer stayed, a second call after two
  // seconds would lose its toast one second later.
  if (m_dataLackTimer) m_dataLackTimer->invalidate();
  std::weak_ptr<VmpPlayerUIIndicatorView> weak = self<VmpPlayerUIIndicatorView>();
  m_dataLackTimer = prl::Timer::scheduled_seconds(3.0, prl::Repeat::kOnce, [weak](prl::Timer&) {
    auto me = weak.lock();
    if (me && me->m_dataLackView)
      me->m_dataLackView->remove_from_superview(), me->m_dataLackView.reset();
  });
}

void VmpPlayerUIIndicatorView::showMessage(const std::string& text,
                                           std::function<void()> callback) {
  removeSubViewsWithout(nullptr);
  set_hidden(false);
  m_messageBox = VmpPlayerMessageBox::make(text, std::move(callback));
  add_subview(m_messageBox);
}

void VmpPlayerUIIndicatorView::showNextEpisodePrompt(const std::string& name) {
  removeSubViewsWithout(nullptr);
  set_hidden(false);
  m_nextEpisodePrompt = VmpNextEpisodePrompt::make(bounds());
  m_nextEpisodePrompt->setEpisodeName(name);
  // The prompt is made in the small view too, only hidden, and its two seconds run all the same.
  m_nextEpisodePrompt->set_hidden(m_curShowSmall);
  add_subview(m_nextEpisodePrompt);
}

void VmpPlayerUIIndicatorView::showBufferTip(long enterType) {
  // Types 2, 3 and 4 get no tip. Type 0 alone is advised to download, in line with the full-screen
  // panel, which has a download button for that type only.
  if (enterType == 2 || enterType == 3 || enterType == 4) return;
  if (m_nextEpisodePrompt)
    m_nextEpisodePrompt->remove_from_superview(), m_nextEpisodePrompt->stop();
  set_hidden(false);
  m_nextEpisodePrompt = VmpNextEpisodePrompt::make(bounds());
  m_nextEpisodePrompt->setText(enterType == 1 ? "当前网络环境不佳，建议您切换清晰度后观看"
                               : enterType == 0 ? "当前网络环境不佳，建议您切换清晰度或下载后观看"
                                                : "当前网络环境不佳");
  m_nextEpisodePrompt->set_hidden(m_curShowSmall);
  add_subview(m_nextEpisodePrompt);
}

void VmpPlayerUIIndicatorView::setTitle(const std::string& title) {
  // Kept for the next loading screen, since the title can arrive before that screen is built.
  m_title = title;
  if (m_logoTitle) m_logoTitle->set_text(title);
}

void VmpPlayerUIIndicatorView::setCurShowSmall(bool small) {
  VmpPlayerUITool::scaleAspectFill(*this, small);
  m_curShowSmall = small;
  if (m_nextEpisodePrompt) m_nextEpisodePrompt->set_hidden(small);
}

void VmpPlayerUIIndicatorView::disableBufferView(bool disable) {
  if (disable == m_bufferViewDisable) return;
  // Remembered as well as applied, so it also holds for a buffering box made later.
  m_bufferViewDisable = disable;
  if (m_bufferView) m_bufferView->set_hidden(disable);
}

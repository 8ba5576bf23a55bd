/*
 * Shows a modal alert with one or two buttons, over a dimming view, with a bouncing scale on the
 * way in and out. create is the way to a usable alert: the constructor only measures the text, and
 * the steps after it build, place and connect the subviews. The dimming view is a sibling of the
 * alert in the window's root view, so the two are added, animated and removed separately. Both
 * scale animations share one flag, m_keyframes, through which a later run switches off an earlier
 * one. A button tap goes to the delegate if it still lives, otherwise the alert closes itself.
 */
#include "app/UI/Widgets/VMAlertView.h"

#include "app/UI/Widgets/VmpColor.h"
#include "app/UI/Widgets/VmpImageNamed.h"
#include "platform/ui/Animator.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/Window.h"

#include <functional>
#include <vector>

using platform::ui::AffineTransform;
using platform::ui::Animator;
using platform::ui::Color;
using platform::ui::Rect;

namespace {

// A scale key-frame animation: `values[i]` is reached at `keyTimes[i]` (a
// fraction of `duration`), each segment eased in and out; the first value
// holds from the start until its key time and the last one until the end.
struct ScaleKeyframes {
  // Seconds for the whole run. Both lists need the same length and at least one entry, and the key
  // times must rise within 0..1, because differences between neighbours become segment lengths.
  double duration;
  std::vector<double> keyTimes;
  std::vector<double> values;
};

// The state that the chained completions of one run pass along. The view is held weakly, so a
// pending step does not keep it alive; if it is gone, the chain just stops.
struct KeyframeRun {
  std::weak_ptr<platform::ui::View> view;
  ScaleKeyframes frames;
  std::function<void()> done;
  std::shared_ptr<bool> live; // false once a later run took the view over
};

AffineTransform uniformScale(double s) { return AffineTransform::scale(s, s); }

// Animates from value i - 1 to value i and calls itself with i + 1 on completion. It starts at i =
// 1, as the first value is set without animation.
void runKeyframeSegment(const std::shared_ptr<KeyframeRun>& run, std::size_t i) {
  auto view = run->view.lock();
  if (!view || !*run->live) return;
  const auto& k = run->frames;
  if (i == k.values.size()) {
    // Kept at the last value until the whole duration is over.
    const double rest = (1.0 - k.keyTimes.back()) * k.duration;
    Animator::animate(rest, {}, [run](bool finished) {
      if (finished && *run->live && run->done) run->done();
    });
    return;
  }
  const double span = (k.keyTimes[i] - k.keyTimes[i - 1]) * k.duration;
  const double value = k.values[i];
  // The animation block refers to locals of this call, so it counts on being run before animate
  // returns; the completion comes later and therefore copies what it needs.
  Animator::animate(span, [&] { view->set_transform(uniformScale(value)); }, [run, i](bool finished) {
    // A replaced run neither goes on nor calls its done, so a new animation is not cut short by
    // the old one's end.
    if (!*run->live) return;
    if (finished) {
      runKeyframeSegment(run, i + 1);
    } else if (run->done) {
      run->done(); // stopped from outside: the end still comes
    }
  });
}

// Ends the run that `live` belongs to (its view's transform animations
// included) and starts this one; `live` then belongs to the new run.
void runScaleKeyframes(const std::shared_ptr<platform::ui::View>& view, std::shared_ptr<bool>& live,
                       ScaleKeyframes frames, std::function<void()> done = {}) {
  // The old flag is cleared before the animations are removed, so completions set off by the
  // removal already find their run dead. The new run gets a flag of its own, which leaves the old
  // one false for good.
  if (live) *live = false;
  live = std::make_shared<bool>(true);
  view->remove_all_animations();
  // Jumps to the first value; animated, it would add a movement that is not in the key frames.
  Animator::perform_without_animation([&] { view->set_transform(uniformScale(frames.values.front())); });
  auto run = std::make_shared<KeyframeRun>(KeyframeRun{view, std::move(frames), std::move(done), live});
  // The first value holds until its key time.
  Animator::animate(run->frames.keyTimes.front() * run->frames.duration, {}, [run](bool finished) {
    if (finished) runKeyframeSegment(run, 1);
  });
}

// Scale 0 cannot be inverted (hit tests); the smallest visible scale stands for it.
constexpr double kFolded = 0.0001;

} // namespace

// Only the heights are worked out here. The 126 points beside the text are 60 for the title, 44
// for the buttons and 22 between text and buttons: a text 40 high gives an alert of 166. From
// kMaxTextHeight on, the text is cut to that height and the alert stays at 552.
VMAlertView::VMAlertView(std::string title, std::string message, const std::shared_ptr<VMAlertViewProtocol>& delegate,
                         std::string okButtonTitle, std::optional<std::string> cancelButtonTitle,
                         platform::ui::Size screenSize, double shadowViewTop)
    : m_shadow_top(shadowViewTop), m_screen(screenSize), m_title(std::move(title)), m_message(std::move(message)),
      m_delegate(delegate), m_ok_text(std::move(okButtonTitle)),
      m_cancel_text(std::move(cancelButtonTitle)) {
  m_text_height = heightForTextView(m_message);
  if (m_text_height >= kMaxTextHeight) {
    m_text_height = static_cast<float>(kMaxTextHeight);
    m_alert_height = 552;
  } else {
    m_alert_height = m_text_height + 126;
  }
}

std::shared_ptr<VMAlertView> VMAlertView::create(std::string title, std::string message,
                                                 const std::shared_ptr<VMAlertViewProtocol>& delegate,
                                                 std::string okButtonTitle, std::optional<std::string> cancelButtonTitle,
                                                 platform::ui::Size screenSize, double shadowViewTop) {
  auto alert = std::make_shared<VMAlertView>(std::move(title), std::move(message), delegate, std::move(okButtonTitle),
                                             std::move(cancelButtonTitle), screenSize, shadowViewTop);
  // The order matters: initFrames places the views made by initAll, and createSeperateLine reads
  // the cancel button's frame set by initFrames.
  alert->initAll();
  alert->initFrames();
  alert->createSeperateLine();
  // The alert owns its buttons, and they own these handlers; a strong pointer here would keep the
  // alert alive for ever.
  std::weak_ptr<VMAlertView> weak = alert;
  for (const auto& b : {alert->m_ok, alert->m_cancel})
    b->add_action(platform::ui::ControlEvent::kTouchUpInside, [weak](platform::ui::Control& c) {
      if (auto me = weak.lock()) me->btnAction(static_cast<platform::ui::Button&>(c));
    });
  return alert;
}

// Measures with the message label's own font, wrapped at 234 points, which is 16 less than the
// label's width, and adds 16 to the height.
float VMAlertView::heightForTextView(const std::string& text) {
  const auto layout =
      platform::ui::TextLayout::make(text, messageTextFont(), 234, 0, platform::ui::LineBreakMode::kWordWrap);
  return static_cast<float>(layout.size().height + 16);
}

void VMAlertView::initAll() {
  set_background_color(Color::clear());
  set_corner_radius(6);
  set_border_width(2);
  set_border_color(Color::clear());
  set_clips_to_bounds(true);
  set_user_interaction_enabled(true);
  if (auto bg = VmpImageNamed("vm_alert_bg.png")) set_image(std::make_shared<const platform::ui::Image>(bg->stretchable(5, 5)));
  // Kept outside the alert, which clips its children and is scaled while it moves. It starts
  // transparent so that showing can fade it in.
  m_shadow = std::make_shared<platform::ui::View>(Rect{0, m_shadow_top, m_screen.width, m_screen.height});
  m_shadow->set_background_color(Color::black());
  m_shadow->set_alpha(0);

  m_title_label = std::make_shared<platform::ui::Label>(Rect{}, m_title);
  m_title_label->set_background_color(Color::clear());
  m_title_label->set_text_alignment(platform::ui::TextAlignment::kCenter);
  m_title_label->set_text_color(Color::white(35.0 / 255));
  m_title_label->set_font(platform::ui::Font("HelveticaNeue", 17, platform::ui::FontWeight::kBold));

  m_msg_label = std::make_shared<platform::ui::Label>(Rect{}, m_message);
  m_msg_label->set_background_color(Color::clear());
  m_msg_label->set_number_of_lines(0);
  m_msg_label->set_line_break_mode(platform::ui::LineBreakMode::kClip);
  m_msg_label->set_text_color(Color::white(58.0 / 255));
  m_msg_label->set_font(messageTextFont());
  m_msg_label->set_clips_to_bounds(true);
  m_msg_label->set_exclusive_touch(true);

  auto makeButton = [&](int tag, const std::string& title, const char* pressed) {
    auto b = std::make_shared<platform::ui::Button>(platform::ui::ButtonType::kCustom);
    b->set_tag(tag);
    b->set_background_color(Color::clear());
    b->set_title(title);
    b->set_title_color(VmpRGB(9, 125, 253), platform::ui::ControlState::kNormal);
    b->set_title_color(VmpRGB(9, 125, 253), platform::ui::ControlState::kHighlighted);
    b->set_background_image(VmpImageNamed(pressed), platform::ui::ControlState::kHighlighted);
    b->set_clips_to_bounds(true);
    b->set_exclusive_touch(true);
    return b;
  };
  // The tag is the button's identity: the delegate receives it and buttonTitleAtIndex accepts it.
  m_ok = makeButton(kOkTag, m_ok_text, "ok_btn_press.png");
  // Made even without a cancel title, so the other methods can use m_cancel without a null check.
  m_cancel = makeButton(kCancelTag, m_cancel_text.value_or(""), "cancel_btn_press.png");
  add_subview(m_title_label);
  add_subview(m_msg_label);
  add_subview(m_ok);
  add_subview(m_cancel);
}

void VMAlertView::initFrames() {
  const double h = m_alert_height;
  set_frame({(m_screen.width - kWidth) / 2, (m_screen.height - h) / 2, kWidth, h});
  m_title_label->set_frame({10, 0, 250, 60});
  m_msg_label->set_frame({10, 60, 250, m_text_height});
  // The presence of the title decides, not its content: an empty string still gives the layout
  // with two buttons.
  if (m_cancel_text) {
    m_ok->set_frame({135, h - 44, 134.5, 44});
    m_cancel->set_frame({0.25, h - 44, 134.5, 44});
  } else {
    m_ok->set_frame({0, h - 44, kWidth, 44});
    // An empty frame leaves the unused button without any area to show or tap.
    m_cancel->set_frame({});
  }
}

// The horizontal line fills the point just above the buttons. Both lines are added after the
// buttons and so lie over them.
void VMAlertView::createSeperateLine() {
  const double h = m_alert_height;
  auto horizontal = std::make_shared<platform::ui::View>(Rect{0, h - 45, kWidth, 1});
  horizontal->set_background_color(Color::white(186.0 / 255));
  add_subview(horizontal);
  if (m_cancel_text) {
    const Rect c = m_cancel->frame();
    // With two buttons x is 134.5 + 0.5 = 135, where the OK button begins.
    m_vertical_line = std::make_shared<platform::ui::View>(Rect{c.size.width + 0.5, c.origin.y, 1, 44});
    m_vertical_line->set_background_color(Color::white(186.0 / 255));
    add_subview(m_vertical_line);
  }
}

void VMAlertView::show() {
  // An alert that is still folding away has its superview until the end, so a show in that time is
  // ignored.
  if (superview()) return;
  showAlertAction();
}

void VMAlertView::showAlertAction() {
  auto window = platform::ui::Window::key_window();
  // Without a key window or its root controller nothing is shown, and the caller is not told.
  if (!window || !window->root_view_controller()) return;
  auto host = window->root_view_controller()->view();
  auto shadow = m_shadow;
  // Added before the alert, so the alert lies above the dimming.
  host->add_subview(shadow);
  Animator::animate(0.3, [&] { shadow->set_alpha(0.5); });
  host->add_subview(self<VMAlertView>());
  // Holds 1.1 for 0.06 s, shrinks to 0.9 in 0.165 s and settles at 1.0 in the last 0.075 s.
  runScaleKeyframes(self<VMAlertView>(), m_keyframes, {0.3, {0.2, 0.75, 1.0}, {1.1, 0.9, 1.0}});
}

void VMAlertView::hideAlertAction() {
  std::weak_ptr<VMAlertView> weak = self<VMAlertView>();
  // Holds 1.1 for 0.08 s, returns to 1.0 in 0.12 s and folds in 0.1 s; after a further 0.1 s the
  // alert leaves its superview. Taking over m_keyframes also ends a show still in progress.
  runScaleKeyframes(self<VMAlertView>(), m_keyframes, {0.4, {0.2, 0.5, 0.75}, {1.1, 1.0, kFolded}}, [weak] {
    if (auto me = weak.lock()) me->remove_from_superview();
  });
  // The dimming fades in 0.2 s, half the alert's time. Its completion owns the view, so it is
  // removed even if the alert has been destroyed by then.
  if (auto shadow = m_shadow) {
    Animator::animate(
        0.2, [&] { shadow->set_alpha(0); },
        [weak, shadow](bool) {
          shadow->remove_from_superview();
          if (auto me = weak.lock()) me->m_shadow.reset();
        });
  }
}

// Takes a button tag, not a position; other values give no title.
std::optional<std::string> VMAlertView::buttonTitleAtIndex(std::int64_t index) const {
  if (index == kOkTag) return m_ok->title(platform::ui::ControlState::kNormal);
  if (index == kCancelTag) return m_cancel->title(platform::ui::ControlState::kNormal);
  return std::nullopt;
}

// A living delegate takes over completely: the alert stays up until hideAlertAction is called.
void VMAlertView::btnAction(platform::ui::Button& button) {
  if (auto d = m_delegate.lock()) {
    d->alertView(*this, button.tag());
    return;
  }
  hideAlertAction();
}

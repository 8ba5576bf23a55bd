/*
 * Turns finger drags and values set by code into the widths of two fills and the place of a
 * button. The button's pan handler limits the finger's x, converts it to a fraction of its travel
 * and hands it to the slider through a weak delegate. Drags and setters meet in progressMoved,
 * which resizes the fills and stores the values. The button's isSliderButtonEvent flag says who is
 * in charge: while it is set, setters are ignored and redraws leave the button alone. The volume
 * bridge at the end is separate and passes volume notifications to its own delegate.
 */
#include "app/UI/Music/VMLDSlider.h"

#include "platform/NotificationCenter.h"
#include "platform/media/AudioOutput.h"
#include "platform/ui/Color.h"

#include <algorithm>

namespace pui = platform::ui;
namespace pf = platform::foundation;

namespace {

// Half the button's width, so a button centred on either end of the track still lies wholly inside
// the slider.
constexpr double kInset = VMLDSlider::kDragBtnHeight / 2; // 22
// Puts the track's middle on the button's centre line: 19.5 + 5 / 2 = 22.
constexpr double kTrackY = 19.5;
constexpr double kTrackH = 5;

// Which of a picture's axes keep their ends when it is drawn wider or higher.
enum class Stretch { kHorizontalCentre, kCentre };

// `image` stretched from its centre (horizontal only, or both ways): the
// ends keep their size and only the middle widens to the track's length.
std::shared_ptr<const pui::Image> stretched(const std::shared_ptr<const pui::Image>& image, Stretch how) {
  // A missing picture stays null, which makes fillPicture fall back to a plain coloured view.
  if (!image) return nullptr;
  return std::make_shared<const pui::Image>(
      image->stretchable(image->width() / 2, how == Stretch::kCentre ? image->height() / 2 : 0));
}

// Makes a layer as long as the whole track. The caller puts it in a clipping holder and changes
// only the holder's width, so progress uncovers the picture instead of squeezing it.
std::shared_ptr<pui::View> fillPicture(double width, const std::shared_ptr<const pui::Image>& image, const pui::Color& c,
                                       double alpha) {
  std::shared_ptr<pui::View> view;
  if (image) {
    auto iv = std::make_shared<pui::ImageView>(image);
    iv->set_content_mode(pui::ContentMode::kScaleToFill);
    view = iv;
  } else {
    view = std::make_shared<pui::View>();
  }
  view->set_frame(pui::Rect{0, 0, width, kTrackH});
  view->set_background_color(c);
  view->set_alpha(alpha);
  return view;
}

} // namespace

VMLDSliderButton::VMLDSliderButton(const pui::Rect& frame, std::shared_ptr<const pui::Image> dragImage)
    : View(frame), m_dragImage(std::move(dragImage)) {}

void VMLDSliderButton::build() {
  const pui::Rect frame = this->frame();
  const auto& dragImage = m_dragImage;
  set_background_color(pui::Color::clear());
  auto picture = dragImage ? std::make_shared<pui::ImageView>(dragImage) : std::make_shared<pui::ImageView>();
  picture->set_frame(pui::Rect{0, 0, frame.size.width, frame.size.height});
  picture->set_content_mode(pui::ContentMode::kCenter);
  if (!dragImage) {
    // Without a picture a 16-point square stands in, centred in the 44-point button: 14 + 16 / 2 =
    // 22.
    auto knob = std::make_shared<pui::View>(pui::Rect{14, 14, 16, 16});
    knob->set_background_color(pui::Color::white(0.9));
    picture->add_subview(knob);
  }
  // Touches must land on the button itself, which holds the gesture recogniser.
  picture->set_user_interaction_enabled(false);
  add_subview(picture);
}

void VMLDSliderButton::attachDrag() {
  // A second recogniser would report each finger movement twice.
  if (m_pan) return;
  m_pan = std::make_shared<pui::PanGestureRecognizer>();
  // Weak, because the button owns the recogniser and the recogniser owns this action; a strong
  // pointer would keep the button alive for good.
  std::weak_ptr<VMLDSliderButton> weak = std::static_pointer_cast<VMLDSliderButton>(shared_from_this());
  m_pan->add_action([weak](pui::GestureRecognizer& g) {
    auto self = weak.lock();
    auto slider = self ? self->superview() : nullptr;
    if (!slider) return;
    // Measured in the slider, since the button moves with the finger and its own co-ordinates
    // would shift at each step.
    const double x = g.location_in_view(slider.get()).x;
    switch (g.state()) {
    case pui::GestureState::kBegan:
      // The flag goes up before the first move, so the redraw that move causes does not place the
      // button a second time.
      self->touchBegan();
      self->touchMoved(x);
      break;
    case pui::GestureState::kChanged:
      self->touchMoved(x);
      break;
    case pui::GestureState::kEnded:
      self->touchEnded(x);
      break;
    case pui::GestureState::kCancelled:
    case pui::GestureState::kFailed:
      self->touchCancelled();
      break;
    default:
      break;
    }
  });
  add_gesture_recognizer(m_pan);
}

// std::clamp needs its low bound not above its high one. A slider 40 wide has centerMaxX 18 and
// centerMinX 22; the inner max makes both 22.
double VMLDSliderButton::limited(double x) const { return std::clamp(x, centerMinX, std::max(centerMinX, centerMaxX)); }

void VMLDSliderButton::touchBegan() { isSliderButtonEvent = true; }

// In a slider 344 wide the centre runs from 22 to 322, a range of 300: a finger at 172 gives 0.5,
// and one at 400 is held at 322 and gives 1. An empty range gives 0 instead of a division by zero.
void VMLDSliderButton::touchMoved(double x) {
  pui::Point c = center();
  c.x = limited(x);
  set_center(c);
  const double range = centerMaxX - centerMinX;
  if (auto d = delegate.lock()) {
    d->SliderButtonMoved(0, range > 0 ? static_cast<float>((c.x - centerMinX) / range) : 0.f);
    d->SliderButtonCenterChanger(c);
  }
}

void VMLDSliderButton::touchEnded(double x) {
  // Cleared before the delegate is told, so the final centre is reported as no longer dragging and
  // setters work again by the time the end value arrives.
  isSliderButtonEvent = false;
  pui::Point c = center();
  c.x = limited(x);
  set_center(c);
  const double range = centerMaxX - centerMinX;
  if (auto d = delegate.lock()) {
    d->SliderButtonCenterChanger(c);
    d->SliderButtonMoveEnd(range > 0 ? static_cast<float>((c.x - centerMinX) / range) : 0.f);
  }
}

// The end value is not announced here; clearing the flag is still needed, or setProgress would go
// on ignoring values.
void VMLDSliderButton::touchCancelled() { isSliderButtonEvent = false; }

std::shared_ptr<VMLDSlider> VMLDSlider::create(const pui::Rect& frame, std::shared_ptr<const pui::Image> dragImage,
                                               std::shared_ptr<const pui::Image> bgImage,
                                               std::shared_ptr<const pui::Image> barImage, bool isAllowOperation) {
  // The constructor is private, so std::make_shared could not call it.
  auto s = std::shared_ptr<VMLDSlider>(new VMLDSlider(frame));
  s->set_background_color(pui::Color::clear());
  s->set_clips_to_bounds(true);
  const double w = s->trackWidth();
  auto holder = std::make_shared<pui::View>(pui::Rect{kInset, kTrackY, w, kTrackH});
  holder->set_tag(kTrackHolderTag);
  holder->set_clips_to_bounds(true);
  auto track = fillPicture(w, stretched(bgImage, Stretch::kHorizontalCentre), bgImage ? pui::Color::clear() : pui::Color::white(0.35), 1);
  track->set_tag(kTrackTag);
  holder->add_subview(track);
  s->add_subview(holder);
  // Zero width matches the initial progress of 0. progressMoved skips unchanged values, so the
  // first frames must already agree with the fields.
  s->m_firstFill = std::make_shared<pui::View>(pui::Rect{kInset, kTrackY, 0, kTrackH});
  s->m_firstFill->set_tag(kFirstFillTag);
  s->m_firstFill->set_clips_to_bounds(true);
  const auto fill = stretched(barImage, Stretch::kCentre);
  s->m_firstFill->add_subview(fillPicture(w, fill, barImage ? pui::Color::clear() : pui::Color::rgba(0.97, 0.43, 0), 0.35));
  s->add_subview(s->m_firstFill);
  s->m_secondFill = std::make_shared<pui::View>(pui::Rect{kInset, kTrackY, 0, kTrackH});
  s->m_secondFill->set_tag(kSecondFillTag);
  s->m_secondFill->set_clips_to_bounds(true);
  s->m_secondFill->add_subview(fillPicture(w, fill, barImage ? pui::Color::clear() : pui::Color::rgba(0.97, 0.43, 0), 1));
  s->add_subview(s->m_secondFill);
  s->m_button = std::make_shared<VMLDSliderButton>(pui::Rect{0, 0, kDragBtnHeight, kDragBtnHeight}, dragImage);
  s->m_button->build();
  s->m_button->set_tag(kButtonTag);
  s->m_button->set_center(pui::Point{kInset, kInset});
  s->m_button->centerMinX = kInset;
  s->m_button->centerMaxX = frame.size.width - kInset;
  // Held weakly, so the slider and its button do not own each other.
  s->m_button->delegate = std::static_pointer_cast<VMLDSlider>(s->shared_from_this());
  // The button exists even when dragging is not allowed, because setProgress and redrawSecond read
  // it; it is then just not shown.
  if (isAllowOperation) {
    s->add_subview(s->m_button);
    s->m_button->attachDrag();
  }
  return s;
}

void VMLDSlider::setProgress1(float value) {
  if (!m_progress1Enabled || value == m_progress1) return;
  setProgress(std::max(0.f, value), m_progress2);
}

void VMLDSlider::setProgress2(float value) {
  if (value == m_progress2) return;
  setProgress(m_progress1Enabled ? m_progress1 : 0.f, std::max(0.f, value));
}

void VMLDSlider::setProgress(float first, float second) {
  // Drag steps call progressMoved directly, which is how they get past this check.
  if (m_button->isSliderButtonEvent) return;
  progressMoved(m_progress1Enabled ? first : 0.f, second);
}

// Redraws only what changed: with 0.2 and 0.5 stored, a call with 0.2 and 0.6 resizes the second
// fill alone and counts one redraw. While the first value is disabled its stored number is left as
// it was.
void VMLDSlider::progressMoved(float first, float second) {
  const bool firstChanged = m_progress1Enabled && first != m_progress1;
  const bool secondChanged = second != m_progress2;
  if (!firstChanged && !secondChanged) return;
  ++m_redraws;
  const double w = trackWidth();
  if (firstChanged) m_firstFill->set_frame(pui::Rect{kInset, kTrackY, w * first, kTrackH});
  if (secondChanged) redrawSecond(second);
  if (m_progress1Enabled) m_progress1 = first;
  m_progress2 = second;
}

void VMLDSlider::redrawSecond(float second) {
  const double w = trackWidth();
  m_secondFill->set_frame(pui::Rect{kInset, kTrackY, w * second, kTrackH});
  // With a track of 300, progress 0.5 puts the centre at 22 + 150 = 172, while 1.2 would give 382
  // and is held at 322.
  if (!m_button->isSliderButtonEvent) {
    const double x = std::clamp(kInset + w * second, m_button->centerMinX, m_button->centerMaxX);
    m_button->set_center(pui::Point{x, kInset});
  }
}

void VMLDSlider::SliderButtonMoved(float, float newProgress2) {
  // The dragged value is the slider's value from here on, so a cancelled
  // drag leaves the fill and progress2 agreeing.
  progressMoved(m_progress1, newProgress2);
}

// The last move has often stored this value already, so progressMoved may do nothing; the delegate
// is told all the same.
void VMLDSlider::SliderButtonMoveEnd(float progress) {
  progressMoved(m_progress1, progress);
  if (auto d = delegate.lock()) d->progressChanged(*this, progress);
}

void VMLDSlider::SliderButtonCenterChanger(pui::Point center) {
  if (auto d = delegate.lock()) d->SliderButtonCenterChanger(center, *this, m_button->isSliderButtonEvent);
}

std::shared_ptr<VMMusicVolumeSlider> VMMusicVolumeSlider::create() {
  auto v = std::shared_ptr<VMMusicVolumeSlider>(new VMMusicVolumeSlider());
  std::weak_ptr<VMMusicVolumeSlider> weak = v;
  pf::NotificationCenter::default_center().add_observer(
      std::static_pointer_cast<const void>(v), kVolumeNotification, [weak](const pf::Notification& n) {
        auto self = weak.lock();
        if (!self) return;
        // A notification without the volume key is passed on as 0.
        const float volume = static_cast<float>(n.user_info.count(kVolumeKey) ? n.user_info.at(kVolumeKey).to_double() : 0);
        if (auto d = self->delegate.lock()) d->mediaVolume(*self, volume);
      });
  return v;
}

// create() registered the observer under this object's address, so the same address removes it.
VMMusicVolumeSlider::~VMMusicVolumeSlider() { pf::NotificationCenter::default_center().remove_observer(this); }

float VMMusicVolumeSlider::volume() const { return platform::media::AudioOutput::shared().volume(); }

void VMMusicVolumeSlider::setVolume(float value) {
  // Written as a negated comparison so that NaN is refused as well as negative values.
  if (!(value >= 0)) return;
  // The device's sound output posts the change to every listener, this
  // bridge included.
  platform::media::AudioOutput::shared().set_volume(value);
}

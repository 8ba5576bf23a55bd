/*
 * Keeps a value and a buffered value within a range and draws both as lengths along one line, with
 * a thumb centred at the end of the played part. Setters and drags both end in updateUI(), which
 * recomputes the geometry from the stored numbers, so no view position is a source of truth. A
 * drag enters through the pan recogniser built in make(): beginTracking() decides whether the
 * touch counts, trackTo() turns each position into a value, and endTracking() gives control back
 * to code. Tracks and thumb live in m_container, so touch points in slider co-ordinates are
 * shifted by its origin first.
 */
#include "app/UI/Player/VmpSlider.h"

#include "app/UI/Player/VmpPlayerPictures.h"
#include "platform/ui/PanGestureRecognizer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace pui = platform::ui;

namespace {
// Track and buffered tones are translucent, so where the buffered line lies over the track the two
// blend into a lighter one.
const pui::Color kTrack = pui::Color::rgba(1, 1, 1, 0.3);
const pui::Color kBuffered = pui::Color::rgba(1, 1, 1, 0.5);
const pui::Color kPlayed = pui::Color::rgba(1.0, 99 / 255.0, 0);
} // namespace

VmpSlider::VmpSlider(const pui::Rect& frame) : Control(frame) {}

std::shared_ptr<VmpSlider> VmpSlider::make(const pui::Rect& frame, const std::string& blockImage,
                                           const std::string& blockPressedImage, bool portrait, pui::EdgeInsets edge,
                                           bool isExtern, int lineWeight) {
  auto s = std::make_shared<VmpSlider>(frame);
  s->m_blockImage = blockImage;
  s->m_blockPressedImage = blockPressedImage;
  s->m_portrait = portrait;
  s->m_edge = edge;
  // The coloured extensions into the edge insets exist for the horizontal layout alone; a portrait
  // slider drops the request here.
  s->m_isExtern = isExtern && !portrait;
  s->m_lineWeight = std::max(1, lineWeight);
  // initUI() reads the pictures, insets, direction and line weight, so it has to follow the
  // assignments above.
  s->initUI();
  // The drag: a pan on the slider, tracked only when it starts on the thumb.
  auto pan = std::make_shared<pui::PanGestureRecognizer>();
  // The slider owns the recogniser and the recogniser owns these callbacks; a strong capture would
  // form a cycle and keep the slider alive for good.
  std::weak_ptr<VmpSlider> weak = s;
  pan->should_receive_touch = [weak](pui::Point p) {
    auto me = weak.lock();
    return me && me->enabled() && me->m_max > me->m_min && me->beginTracking(p);
  };
  pan->add_action([weak](pui::GestureRecognizer& g) {
    auto me = weak.lock();
    if (!me) return;
    const pui::Point p = g.location_in_view(me.get());
    switch (g.state()) {
    case pui::GestureState::kBegan:
      // Set before the first trackTo(), so a setValue() made by a handler of the events below is
      // already ignored.
      me->m_touching = true;
      if (auto img = VmpPlayerPictures::named(me->m_blockPressedImage)) me->m_block->set_image(img);
      me->send_actions(pui::ControlEvent::kTouchDown);
      me->trackTo(p);
      break;
    case pui::GestureState::kChanged:
      me->trackTo(p);
      break;
    case pui::GestureState::kEnded:
      me->trackTo(p);
      // Tracking ends before the event goes out, so its handlers find isTouching() false and may
      // call setValue() again.
      me->endTracking();
      me->send_actions(pui::ControlEvent::kTouchUpInside);
      break;
    case pui::GestureState::kCancelled:
      me->endTracking();
      me->send_actions(pui::ControlEvent::kTouchCancel);
      break;
    default:
      break;
    }
  });
  s->add_gesture_recognizer(pan);
  return s;
}

void VmpSlider::initUI() {
  const pui::Rect f = frame();
  const pui::Rect track{m_edge.left, m_edge.top, f.size.width - m_edge.left - m_edge.right,
                        f.size.height - m_edge.top - m_edge.bottom};
  m_container = std::make_shared<pui::View>(track);
  m_container->set_user_interaction_enabled(false);
  add_subview(m_container);
  auto pressed = VmpPlayerPictures::named(m_blockPressedImage);
  auto normal = VmpPlayerPictures::named(m_blockImage);
  // The thumb's frame is fixed here from the pressed picture, else the normal one, else empty.
  // Later picture swaps change the image and leave this frame alone.
  const pui::Size thumb = pressed ? pui::Size{double(pressed->width()), double(pressed->height())}
                                  : (normal ? pui::Size{double(normal->width()), double(normal->height())} : pui::Size{});
  m_block = std::make_shared<pui::ImageView>(normal);
  m_block->set_content_mode(pui::ContentMode::kCenter);
  m_block->set_frame({0, 0, thumb.width, thumb.height});
  const double w = m_lineWeight;
  // Centres the line across the track on a whole point: a track 30 high with a line of 1 gives
  // 14.5, floored to 14.
  const double across = std::floor(((m_portrait ? track.size.width : track.size.height) - w) * 0.5);
  auto line = [&](const pui::Color& c, double length) {
    auto v = std::make_shared<pui::View>(m_portrait ? pui::Rect{across, 0, w, length} : pui::Rect{0, across, length, w});
    v->set_background_color(c);
    m_container->add_subview(v);
    return v;
  };
  if (m_isExtern) {
    // The extensions are children of the slider, not of the container, hence the added top inset.
    // Index 0 puts them behind the container.
    auto left = std::make_shared<pui::View>(pui::Rect{0, m_edge.top + across, m_edge.left, w});
    left->set_background_color(kPlayed);
    insert_subview(left, 0);
    auto right = std::make_shared<pui::View>(pui::Rect{f.size.width - m_edge.right, m_edge.top + across, m_edge.right, w});
    right->set_background_color(kTrack);
    insert_subview(right, 0);
  }
  // Creation order is stacking order: track, buffered part, played part, then the thumb on top.
  m_bg = line(kTrack, m_portrait ? track.size.height : track.size.width);
  m_temp = line(kBuffered, 0);
  m_cur = line(kPlayed, 0);
  m_container->add_subview(m_block);
  updateUI();
}

double VmpSlider::trackLength() const {
  return m_portrait ? m_bg->frame().size.height : m_bg->frame().size.width;
}

// With a range of 0 to 100, a value of 25 and a track 200 long, r is 0.25: the played part becomes
// 50 long and the thumb's centre sits at 50. Clamping the ratios keeps both lengths on the track
// even when a stored value exceeds a maximum lowered later.
void VmpSlider::updateUI() {
  const double range = m_max - m_min;
  double r = 0, rc = 0;
  // Nothing sensible to draw without a range: the thumb rests at the start.
  if (range > 0) {
    r = std::clamp(static_cast<double>(static_cast<float>(m_value / range)), 0.0, 1.0);
    rc = std::clamp(static_cast<double>(static_cast<float>(m_valueCache / range)), 0.0, 1.0);
  }
  const double L = trackLength();
  const pui::Rect c = m_container->bounds();
  auto setLen = [&](const std::shared_ptr<pui::View>& v, double len) {
    pui::Rect f = v->frame();
    (m_portrait ? f.size.height : f.size.width) = len;
    v->set_frame(f);
  };
  setLen(m_cur, r * L);
  setLen(m_temp, rc * L);
  m_block->set_center(m_portrait ? pui::Point{c.size.width * 0.5, r * L} : pui::Point{r * L, c.size.height * 0.5});
}

pui::Point VmpSlider::thumbCenter() const {
  const pui::Point c = m_block->center();
  const pui::Point o = m_container->frame().origin;
  return {c.x + o.x, c.y + o.y};
}

// A pure hit test that changes no state. With the container at x 10 and a thumb 20 wide at 40
// inside it, x from 44 to 76 is accepted.
bool VmpSlider::beginTracking(pui::Point p) {
  const pui::Rect b = m_block->frame();
  const pui::Point o = m_container->frame().origin;
  const double x = p.x - o.x - b.origin.x, y = p.y - o.y - b.origin.y;
  return x >= -6 && x <= b.size.width + 6 && y >= -6 && y <= b.size.height + 6;
}

void VmpSlider::trackTo(pui::Point p) {
  const double L = trackLength();
  if (L <= 0 || m_max <= m_min) return;
  const pui::Point o = m_container->frame().origin;
  const double along = std::clamp(m_portrait ? p.y - o.y : p.x - o.x, 0.0, L);
  // Written directly rather than through setValue(), which returns early while m_touching is set.
  // The thumb's centre jumps to the finger, as no grab offset is kept.
  m_value = along / L * (m_max - m_min);
  updateUI();
  send_actions(pui::ControlEvent::kValueChanged);
}

void VmpSlider::endTracking() {
  m_block->set_image(VmpPlayerPictures::named(m_blockImage));
  m_touching = false;
}

void VmpSlider::setValue(double value) {
  if (m_touching || std::isnan(value)) return;
  // std::clamp needs its lower bound not above its upper one, so an inverted range collapses to
  // m_min.
  value = std::clamp(value, m_min, std::max(m_min, m_max));
  // An unchanged value sends no event, which also stops a handler that sets the same value again
  // from recursing.
  if (value == m_value) return;
  m_value = value;
  updateUI();
  send_actions(pui::ControlEvent::kValueChanged);
}

// Unlike the play value, the buffered part may move during a drag, and it sends no event.
void VmpSlider::setValueCache(double value) {
  if (std::isnan(value)) return;
  value = std::clamp(value, m_min, std::max(m_min, m_max));
  if (value == m_valueCache) return;
  m_valueCache = value;
  updateUI();
}

void VmpSlider::setMinimumValue(double value) {
  if (value == m_min) return;
  m_min = value;
  updateUI();
}

void VmpSlider::setMaximumValue(double value) {
  if (value == m_max || std::isnan(value)) return;
  m_max = value;
  updateUI();
}

void VmpSlider::dump_attributes(std::vector<std::string>& out) const {
  Control::dump_attributes(out);
  char buf[96];
  std::snprintf(buf, sizeof buf, "value=%.2f/%.2f cache=%.2f", m_value, m_max, m_valueCache);
  out.push_back(buf);
}

#include "app/UI/Player/VmpPlayerTouchControl.h"

#include "platform/media/AudioOutput.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/PinchGestureRecognizer.h"
#include "platform/ui/TapGestureRecognizer.h"

#include <algorithm>
#include <cmath>

namespace pui = platform::ui;
namespace prl = platform::runloop;

VmpPlayerTouchControl::VmpPlayerTouchControl(const pui::Rect& frame) : Control(frame) {
  set_identifier("touchControl");
}

VmpPlayerTouchControl::~VmpPlayerTouchControl() {
  for (auto* t : {&m_tapTimer, &m_panTimer, &m_pinchTimer})
    if (*t) (*t)->invalidate();
}

std::shared_ptr<VmpPlayerTouchControl> VmpPlayerTouchControl::make(const pui::Rect& frame) {
  auto c = std::make_shared<VmpPlayerTouchControl>(frame);
  auto tap = std::make_shared<pui::TapGestureRecognizer>();
  std::weak_ptr<VmpPlayerTouchControl> weak = c;
  tap->add_action([weak](pui::GestureRecognizer& g) {
    auto me = weak.lock();
    if (me && g.state() == pui::GestureState::kEnded && g.number_of_touches() <= 1) me->tapped();
  });
  c->add_gesture_recognizer(tap);
  c->addPan();
  c->addPinch();
  return c;
}

void VmpPlayerTouchControl::tapped() {
  // A tap waits kDoubleTapSeconds for a second one: two make a double tap,
  // one alone is a single tap.
  auto d = m_delegate.lock();
  if (m_tapTimer && m_tapTimer->is_valid()) {
    m_tapTimer->invalidate();
    m_tapTimer.reset();
    if (d && enableDoubleTap) d->touchControlDoubleTaped();
    return;
  }
  if (!enableDoubleTap) {
    if (d && enableSingleTap) d->touchControlSingleTaped();
    return;
  }
  std::weak_ptr<VmpPlayerTouchControl> weak = self<VmpPlayerTouchControl>();
  m_tapTimer = prl::Timer::scheduled_seconds(kDoubleTapSeconds, prl::Repeat::kOnce, [weak](prl::Timer&) {
    auto me = weak.lock();
    if (!me) return;
    me->m_tapTimer.reset();
    auto del = me->m_delegate.lock();
    if (del && me->enableSingleTap) del->touchControlSingleTaped();
  });
}

void VmpPlayerTouchControl::setUIStage(long stage) {
  if (stage < 1 || stage > 3) return;
  enableLeftSwipe = enableRightSwipe = stage == 3;
}

void VmpPlayerTouchControl::changePlayerVolume(double delta) {
  auto& output = platform::media::AudioOutput::shared();
  output.set_volume(float(std::max(0.0, double(output.volume()) + delta)));
}

double VmpPlayerTouchControl::playerVolume() { return platform::media::AudioOutput::shared().volume(); }

void VmpPlayerTouchControl::addPan() {
  m_panHandleType = 0;
  m_preLocateX = 0;
  m_prePanY = 0;
  m_pan = std::make_shared<pui::PanGestureRecognizer>();
  m_pan->set_minimum_number_of_touches(1);
  // One finger only: two fingers are a pinch, and a pan that took them
  // reported their centroid as a seek (a pinch left a seek box standing and
  // never switched the picture).
  m_pan->set_maximum_number_of_touches(1);
  std::weak_ptr<VmpPlayerTouchControl> weak = self<VmpPlayerTouchControl>();
  m_pan->add_action([weak](pui::GestureRecognizer& g) {
    if (auto me = weak.lock()) me->handlePan(static_cast<pui::PanGestureRecognizer&>(g));
  });
  add_gesture_recognizer(m_pan);
}

void VmpPlayerTouchControl::addPinch() {
  m_pinch = std::make_shared<pui::PinchGestureRecognizer>();
  m_pinch->set_scale(0.5);
  std::weak_ptr<VmpPlayerTouchControl> weak = self<VmpPlayerTouchControl>();
  m_pinch->add_action([weak](pui::GestureRecognizer& g) {
    auto me = weak.lock();
    if (!me || g.state() != pui::GestureState::kBegan) return;
    auto& pinch = static_cast<pui::PinchGestureRecognizer&>(g);
    if (auto d = me->m_delegate.lock()) {
      pinch.scale() < 1.0 ? d->touchControlPinchedClose() : d->touchControlPinchedOpen();
    }
    // One event a pinch: the recogniser goes and a new one comes 0.1 s later.
    me->remove_gesture_recognizer(pinch);
    if (me->m_pinchTimer) me->m_pinchTimer->invalidate();
    me->m_pinchTimer = prl::Timer::scheduled_seconds(0.1, prl::Repeat::kOnce, [weak](prl::Timer&) {
      if (auto again = weak.lock()) again->addPinch();
    });
  });
  add_gesture_recognizer(m_pinch);
}

void VmpPlayerTouchControl::handlePan(pui::PanGestureRecognizer& pan) {
  const pui::GestureState state = pan.state();
  const bool moving = state == pui::GestureState::kBegan || state == pui::GestureState::kChanged;
  const pui::Point t = pan.translation_in_view(this);
  if (m_panHandleType == 0 && moving) {
    if (std::fabs(t.x) >= 5 && std::fabs(t.y) < 5 && enableLeftSwipe && enableRightSwipe)
      m_panHandleType = 1;
    else if (std::fabs(t.x) < 5 && std::fabs(t.y) >= 5)
      m_panHandleType = 2;
    else
      return;
  }
  const double width = bounds().size.width, height = bounds().size.height;
  if (m_panHandleType == 1) {
    // Seeking stops with both seek directions off (a play preparing or
    // buffering clears them mid-drag): no more progress, and no seek when
    // the finger lifts.
    if (!enableLeftSwipe && !enableRightSwipe) {
      if (!moving) handlePanCompleted();
      return;
    }
    if (moving) {
      m_preLocateX += t.x;
      if (auto d = m_delegate.lock(); d && width > 0) d->touchPlaybackProgressChanged(m_preLocateX / width);
      pan.set_translation({0, 0}, this);
      return;
    }
    if (m_preLocateX != 0 && width > 0) {
      if (auto d = m_delegate.lock()) d->touchPlayBackSeek(m_preLocateX / width);
    }
    handlePanCompleted();
    return;
  }
  if (m_panHandleType == 2) {
    if (moving && height > 0) {
      const float threshold = static_cast<float>(height * 0.01) * 0.5f;
      double ty = t.y;
      // A turn starts the count afresh; the step just read still counts
      // (zeroing it too would swallow every first step upwards).
      if ((m_prePanY >= 0 && ty < m_prePanY) || (m_prePanY < 0 && ty > m_prePanY)) pan.set_translation({0, 0}, this);
      if (std::fabs(static_cast<float>(ty)) >= threshold) {
        changePlayerVolume(ty / height * -2);
        pan.set_translation({0, 0}, this);
      }
      m_prePanY = ty;
      return;
    }
    if (!moving) handlePanCompleted();
    return;
  }
  if (!moving) handlePanCompleted();
}

void VmpPlayerTouchControl::handlePanCompleted() {
  // A new recogniser 0.1 s later starts the next drag from a clean state.
  remove_gesture_recognizer(*m_pan);
  if (m_panTimer) m_panTimer->invalidate();
  std::weak_ptr<VmpPlayerTouchControl> weak = self<VmpPlayerTouchControl>();
  m_panHandleType = 0;
  m_panTimer = prl::Timer::scheduled_seconds(0.1, prl::Repeat::kOnce, [weak](prl::Timer&) {
    if (auto me = weak.lock()) me->addPan();
  });
}

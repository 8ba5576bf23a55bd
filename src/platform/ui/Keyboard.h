#pragma once
// The device's on-screen keyboard as the application sees it. It rises when
// a text field becomes the focused field while none was, and goes down when
// the focused field resigns without another taking its place (moving the
// focus from one field to another leaves it up). Each move is told through
// the default notification center as the device tells it: the "will"
// notification at once, the "did" one when the keyboard's slide has ended
// on the platform run-loop clock (kAnimationSeconds later). A move reversed
// before its slide ended posts no "did" of its own.
//
// The user info of all four notifications holds the keyboard's frame at the
// start and at the end of the slide (RectValue, screen co-ordinates), the
// slide's duration in seconds and its curve. Main thread.

#include "platform/Notification.h"
#include "platform/Object.h"
#include "platform/ui/Geometry.h"

#include <optional>
#include <string>
#include <string_view>

namespace platform::ui {

// A rectangle carried in a notification's user info.
class RectValue : public foundation::Object {
public:
  explicit RectValue(const Rect& rect) : m_rect(rect) {}
  std::string class_name() const override { return "RectValue"; }
  const Rect& rect() const { return m_rect; }

private:
  const Rect m_rect;
};

class Keyboard {
public:
  static constexpr const char* kWillShowNotification = "UIKeyboardWillShowNotification";
  static constexpr const char* kDidShowNotification = "UIKeyboardDidShowNotification";
  static constexpr const char* kWillHideNotification = "UIKeyboardWillHideNotification";
  static constexpr const char* kDidHideNotification = "UIKeyboardDidHideNotification";
  static constexpr const char* kFrameBeginKey = "UIKeyboardFrameBeginUserInfoKey";
  static constexpr const char* kFrameEndKey = "UIKeyboardFrameEndUserInfoKey";
  static constexpr const char* kAnimationDurationKey = "UIKeyboardAnimationDurationUserInfoKey";
  static constexpr const char* kAnimationCurveKey = "UIKeyboardAnimationCurveUserInfoKey";
  static constexpr double kAnimationSeconds = 0.25;
  // The curve the device reports for the keyboard's slide.
  static constexpr int kAnimationCurve = 7;
  // The keyboard's height on a tablet screen held wide and held tall.
  static constexpr double kLandscapeHeight = 352;
  static constexpr double kPortraitHeight = 264;

  // The keyboard's frame when up, along the bottom of the device's screen.
  static Rect frame();
  // Up or rising.
  static bool visible();
  // The rectangle `notification` carries under `key`, if any.
  static std::optional<Rect> rect_in(const foundation::Notification& notification,
                                     std::string_view key);

  // Moves the keyboard up (down); nothing when it is already up (down).
  // The text fields call these as their focus changes.
  static void show();
  static void hide();
};

} // namespace platform::ui

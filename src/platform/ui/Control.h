#pragma once
// A view that sends actions on events (the platform's target/action): an
// action is a callback registered for a set of events; a target held weakly
// is skipped once it is gone. Disabled controls send nothing. Main thread.

#include "platform/ui/View.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace platform::ui {

enum class ControlEvent : unsigned {
  kTouchDown = 1 << 0,
  kTouchUpInside = 1 << 6,
  // The touch was taken by a gesture recogniser or a scroll view, or cancelled.
  kTouchCancel = 1 << 8,
  kValueChanged = 1 << 12,
  // Text fields: focus gained, text changed, focus lost, return key.
  kEditingDidBegin = 1 << 16,
  kEditingChanged = 1 << 17,
  kEditingDidEnd = 1 << 18,
  kEditingDidEndOnExit = 1 << 19,
};
constexpr ControlEvent operator|(ControlEvent a, ControlEvent b) {
  return static_cast<ControlEvent>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

enum class ControlState { kNormal, kHighlighted, kDisabled, kSelected };

// Where a control's content (a button's image and title) sits in its bounds.
enum class ContentHorizontalAlignment { kCenter, kLeft, kRight };
enum class ContentVerticalAlignment { kCenter, kTop, kBottom };

class Control : public View {
public:
  using Action = std::function<void(Control&)>;
  using Token = std::uint64_t;

  using View::View;
  std::string class_name() const override { return "Control"; }

  // Runs `action` for every event in `events`; the token removes it.
  Token add_action(ControlEvent events, Action action);
  // Calls (target->*method)(control) while the target lives.
  template <class T>
  Token add_target(const std::weak_ptr<T>& target, void (T::*method)(Control&),
                   ControlEvent events) {
    return add_action(events, [target, method](Control& c) {
      if (auto t = target.lock()) ((*t).*method)(c);
    });
  }
  void remove_action(Token token);
  // Runs the actions registered for any of `events`, in registration order.
  void send_actions(ControlEvent events);

  // A control tracks its own touches (through the window): the phases stop
  // here, so the views behind it do not take a press of the control for
  // their own.
  void touches_began(const std::vector<TouchPoint>&) override {}
  void touches_moved(const std::vector<TouchPoint>&) override {}
  void touches_ended(const std::vector<TouchPoint>&) override {}
  void touches_cancelled(const std::vector<TouchPoint>&) override {}

  bool enabled() const { return m_enabled; }
  void set_enabled(bool on) { m_enabled = on; }
  bool selected() const { return m_selected; }
  void set_selected(bool on) { m_selected = on; }
  bool highlighted() const { return m_highlighted; }
  void set_highlighted(bool on) { m_highlighted = on; }
  // Disabled before selected before highlighted before normal.
  ControlState state() const;
  // Centred both ways by default.
  ContentHorizontalAlignment content_horizontal_alignment() const { return m_content_h; }
  void set_content_horizontal_alignment(ContentHorizontalAlignment a) { m_content_h = a; }
  ContentVerticalAlignment content_vertical_alignment() const { return m_content_v; }
  void set_content_vertical_alignment(ContentVerticalAlignment a) { m_content_v = a; }

  void dump_attributes(std::vector<std::string>& out) const override;

private:
  struct Entry {
    Token token;
    unsigned events;
    Action action;
  };
  std::vector<Entry> m_actions;
  Token m_next_token = 1;
  bool m_enabled = true;
  bool m_selected = false;
  bool m_highlighted = false;
  ContentHorizontalAlignment m_content_h = ContentHorizontalAlignment::kCenter;
  ContentVerticalAlignment m_content_v = ContentVerticalAlignment::kCenter;
};

} // namespace platform::ui

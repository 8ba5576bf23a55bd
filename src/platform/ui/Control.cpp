/*
 * Keeps a control's registered actions and runs those whose event bits overlap the ones sent.
 */
#include "platform/ui/Control.h"

#include <algorithm>

namespace platform::ui {

Control::Token Control::add_action(ControlEvent events, Action action) {
  // Tokens count up and are not handed out again, so removing one twice cannot take out a newer
  // action.
  const Token token = m_next_token++;
  m_actions.push_back({token, static_cast<unsigned>(events), std::move(action)});
  return token;
}

void Control::remove_action(Token token) {
  std::erase_if(m_actions, [&](const Entry& e) { return e.token == token; });
}

void Control::send_actions(ControlEvent events) {
  // Checked once per send, so an action that disables the control does not stop those after it.
  if (!m_enabled) return;
  auto keep = self<Control>();  // an action may drop the last reference
  // A copy: actions may add or remove actions.
  const std::vector<Entry> actions = m_actions;
  for (const Entry& e : actions) {
    // An entry runs at most once per send, however many of its bits match.
    if (e.events & static_cast<unsigned>(events)) e.action(*this);
  }
}

ControlState Control::state() const {
  if (!m_enabled) return ControlState::kDisabled;
  if (m_selected) return ControlState::kSelected;
  if (m_highlighted) return ControlState::kHighlighted;
  return ControlState::kNormal;
}

void Control::dump_attributes(std::vector<std::string>& out) const {
  if (!m_enabled) out.push_back("disabled");
  if (m_selected) out.push_back("selected");
}

}  // namespace platform::ui

/*
 * Reaches the shell through one process-wide set of hooks; each wrapper tests its hook before
 * calling it, so callers need no checks.
 */
#include "app/UI/PersonCenter/VMUserCenterHooks.h"

VMUserCenterHooks& VMUserCenterHooks::shared() {
  static VMUserCenterHooks hooks;
  return hooks;
}

void VMUserCenterHooks::prompt(std::int32_t type, const std::string& text) {
  if (shared().showPrompt) shared().showPrompt(type, text);
}

void VMUserCenterHooks::hide(std::int32_t type) {
  if (shared().hidePrompt) shared().hidePrompt(type);
}

void VMUserCenterHooks::promptOn(std::int32_t type, std::shared_ptr<platform::ui::View> view, float offset) {
  if (shared().showPromptOnView) shared().showPromptOnView(type, std::move(view), offset);
}

// Without a monitor installed this is true, so callers go ahead as if online.
bool VMUserCenterHooks::netAvailable() { return !shared().isNetAvailable || shared().isNetAvailable(); }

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

bool VMUserCenterHooks::netAvailable() { return !shared().isNetAvailable || shared().isNetAvailable(); }

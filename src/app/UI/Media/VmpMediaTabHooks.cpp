/*
 * Keeps one process-wide hooks object, filled on first use with a maker that returns null; reset()
 * assigns those defaults into it.
 */
#include "app/UI/Media/VmpMediaTabHooks.h"

namespace {

VmpMediaTabHooks defaults() {
  VmpMediaTabHooks h;
  h.makeLoginPage = [](bool) { return std::shared_ptr<platform::ui::ViewController>(); };
  return h;
}

} // namespace

VmpMediaTabHooks& VmpMediaTabHooks::shared() {
  static VmpMediaTabHooks hooks = defaults();
  return hooks;
}

void VmpMediaTabHooks::reset() { shared() = defaults(); }

/*
 * Drives the prompt from two flags: show() marks loading, didDisappear() marks the tab off screen,
 * and willAppear() reads both to choose between retrying and showing again.
 */
#include "app/UI/Media/VmpMediaTabLoading.h"

#include "app/UI/Media/VMMediaPageHooks.h"

namespace {
constexpr std::int32_t kLoadingPrompt = 0;
} // namespace

void VmpMediaTabLoading::show(const std::shared_ptr<platform::ui::View>& over) {
  if (m_didDisappear) return;
  m_isLoading = true;
  if (m_offset != 0)
    VMMediaPageHooks::shared().showWaitingPromptWithOffset(over, m_offset);
  else
    VMMediaPageHooks::shared().showPrompt(kLoadingPrompt, over);
}

void VmpMediaTabLoading::hide() { VMMediaPageHooks::shared().hidePrompt(kLoadingPrompt); }

void VmpMediaTabLoading::willAppear(const std::shared_ptr<platform::ui::View>& over,
                                    const std::function<void()>& retry) {
  if (!m_isLoading) {
    if (retry) retry();
  } else if (m_didDisappear) {
    // show() returns at once while this flag is set, so it has to be cleared first.
    m_didDisappear = false;
    show(over);
  }
  m_didDisappear = false;
}

void VmpMediaTabLoading::didDisappear() {
  if (m_isLoading) hide();
  m_didDisappear = true;
}

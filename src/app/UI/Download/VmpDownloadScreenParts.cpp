/*
 * Serves both download screens with a button maker, a guarded start of playback and a delayed
 * deletion. deleteAfterPrompt returns before anything is removed; the removal runs later on the
 * main queue, so whatever the callback captures has to live until then.
 */
#include "app/UI/Download/VmpDownloadScreenParts.h"

#include "app/Download/VmpTaskEntity.h"
#include "app/UI/Download/VmpDownloadTileText.h"
#include "app/UI/Music/VMMusicPlayControl.h"
#include "app/UI/PersonCenter/VMUserCenterHooks.h"
#include "app/UI/Player/VmpLocalMediaViewController.h"
#include "platform/Dispatch.h"

namespace pui = platform::ui;

namespace vmdl {

namespace {
constexpr std::int32_t kBusyPrompt = 0;
constexpr double kDeleteDelaySeconds = 0.5;
} // namespace

std::shared_ptr<pui::Button> titleButton(const pui::Rect& frame, const std::string& title,
                                         const pui::Color& color, const std::string& name,
                                         std::function<void()> action) {
  auto b = std::make_shared<pui::Button>(frame, title, pui::ButtonType::kCustom);
  b->set_identifier(name);
  b->set_font(pui::Font::system(17));
  b->set_title_color(color);
  // Calling an empty std::function throws, so the test lets a button without an action ignore
  // taps.
  b->add_action(pui::ControlEvent::kTouchUpInside, [action = std::move(action)](pui::Control&) {
    if (action) action();
  });
  return b;
}

bool playDownloaded(const std::shared_ptr<VmpTaskEntity>& task) {
  // Exactly kPlayableSeconds is refused. The check precedes the music stop, so a refused tap
  // leaves the music playing.
  if (!task || !(task->playAbleDuration() > kPlayableSeconds)) return false;
  if (auto music = VMMusicPlayControl::defaultService()) music->Stop();
  return VmpLocalMediaViewController::presentAndPlay(task) != nullptr;
}

void deleteAfterPrompt(std::function<void()> remove) {
  VMUserCenterHooks::prompt(kBusyPrompt);
  platform::dispatch::after_seconds(kDeleteDelaySeconds, platform::dispatch::main_queue(),
                                    [remove = std::move(remove)] {
                                      // The prompt is hidden even when remove is empty, and
                                      // otherwise only after it has returned.
                                      if (remove) remove();
                                      VMUserCenterHooks::hide(kBusyPrompt);
                                    });
}

} // namespace vmdl

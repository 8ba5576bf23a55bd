#pragma once
// What the two download screens share: their title-bar buttons, playing a
// finished download in the local-media screen, and the deletion that shows
// the busy prompt, waits half a second and deletes while it shows. Main
// thread.

#include "platform/ui/Button.h"

#include <functional>
#include <memory>
#include <string>

class VmpTaskEntity;

namespace vmdl {

inline constexpr double kScreenWidth = 772;
inline constexpr double kScreenHeight = 646;
inline constexpr double kTitleBarHeight = 67;
inline constexpr double kTableHeight = 646;

// A title-bar button (system font 17) named `name` for scripts.
std::shared_ptr<platform::ui::Button> titleButton(const platform::ui::Rect& frame,
                                                  const std::string& title,
                                                  const platform::ui::Color& color,
                                                  const std::string& name,
                                                  std::function<void()> action);
// Plays `task` full screen when more than 10 seconds of it are playable
// (stopping the music player first); false when it did nothing.
bool playDownloaded(const std::shared_ptr<VmpTaskEntity>& task);
// Shows the busy prompt (type 0), runs `remove` 0.5 s later on the main
// queue and hides the prompt after it.
void deleteAfterPrompt(std::function<void()> remove);

} // namespace vmdl

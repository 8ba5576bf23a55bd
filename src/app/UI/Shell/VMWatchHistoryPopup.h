#pragma once
// The navigation bar's history button opens the pop-up watch history over
// the root view, its pointer under the button; a tap on the backdrop closes
// it and the next opening replaces it. Installed once by the application's
// services. Main thread.

#include "platform/ui/Geometry.h"

#include <memory>

class VMWatchHistoryViewController;

void VMInstallWatchHistoryPopup();
// Opens the pop-up under `anchor` (a rectangle in the root view's
// co-ordinates) and answers it.
std::shared_ptr<VMWatchHistoryViewController> VMShowWatchHistoryPopup(const platform::ui::Rect& anchor);

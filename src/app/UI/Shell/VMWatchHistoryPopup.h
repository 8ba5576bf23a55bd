#pragma once
// The navigation bar's history button opens the pop-up watch history over
// the shown tab's page (the tab bar stays free), its pointer under the
// button; a tap on the backdrop or opening a record closes it and the next
// opening replaces it. Installed once by the application's
// services. Main thread.

#include "platform/ui/Geometry.h"
#include "platform/ui/View.h"

#include <memory>

class VMWatchHistoryViewController;

void VMInstallWatchHistoryPopup();
// Opens the pop-up under `anchor` (a rectangle in the root view's
// co-ordinates) on the shown tab's page that holds `control` (the root view
// without one), and answers it.
std::shared_ptr<VMWatchHistoryViewController>
VMShowWatchHistoryPopup(const platform::ui::Rect& anchor,
                        const std::shared_ptr<platform::ui::View>& control = nullptr);

#pragma once
// The user centre joined to the shell: the page the root controller shows
// for the "PersonCenter" channel, with the hooks its pages need of the
// shell installed first. Main thread.

#include "platform/ui/ViewController.h"

#include <memory>

// The user centre opened on a page type (0 guess-you-like .. 4 settings).
std::shared_ptr<platform::ui::ViewController> VMMakeUserCenterPage(int type);

// The download management of the user centre's downloads row.
std::shared_ptr<platform::ui::ViewController> VMUserCenterDownloadPage();

// Installs the user centre's shell hooks (idempotent).
void VMInstallUserCenterHooks();

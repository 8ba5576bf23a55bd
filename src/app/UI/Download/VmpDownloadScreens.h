#pragma once
// What the shell calls to reach the download screens: the collection screen
// the user centre's downloads row shows (the user centre keeps it).

#include "platform/ui/ViewController.h"

#include <memory>

std::shared_ptr<platform::ui::ViewController> VmpMakeDownloadCollectionPage();

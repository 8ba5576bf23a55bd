#pragma once
// Installs the ad screens' hooks (VmpAdScreenHooks): the network monitor,
// the no-network toast, the ad's video in the application's player, the ad
// web page presented over the application, the system browser for outer
// links. Main thread, once at start-up (again is harmless).

#include <string>

void VMInstallAdScreenHooks();

// Presents the in-app web page of `link` over the whole application (the
// presented kind), closing itself when the application leaves when asked;
// answers whether it showed. Main thread.
bool VMShowAdvtWebPage(const std::string& link, bool hideInBackground);

#pragma once
// Installs the ad screens' hooks (VmpAdScreenHooks): the network monitor,
// the no-network toast, the ad web page presented over the screen that
// opened it, the system browser for outer links. The ad's video has no
// opener yet. Main thread, once at start-up (again is harmless).
void VMInstallAdScreenHooks();

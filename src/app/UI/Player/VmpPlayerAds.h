#pragma once
// Joins the ads to playback: every play task gets the pre-roll block and
// the pause ad (through VmpPlayTaskDeps), both driving the player UI the
// play manager holds, and the play manager plays a clicked ad's video
// (VmpPlayAdVideo). Called once at start-up by the shell, after the ad
// module has started. Main thread.

void VmpInstallPlayerAds();

#pragma once
// Test access to the media page's shared model, which lives for the whole
// run: a case puts it back to its state at creation before and after it
// runs. In the test-only library vm_app_ui_media_testing, which no program
// links.

class VmpMediaPageSharedData;

struct VmpMediaPageTestAccess {
  // clear() and the page's settings: no media id, the media template, no
  // resume, no player and no favourites store.
  static void reset(VmpMediaPageSharedData& model);
};

/*
 * Holds the one set of hooks for the process, filled with defaults on the first call to shared().
 * Callers get a reference, so a hook assigned through it replaces the default for later callers.
 */
#include "app/UI/Media/VMMediaPageHooks.h"

#include "app/CommonService/Database/VMCollectItemDataBaseEntity.h"
#include "app/CommonService/Database/VmpCollectManager.h"

VMMediaPageHooks& VMMediaPageHooks::shared() {
  static VMMediaPageHooks h = [] {
    VMMediaPageHooks d;
    d.showPrompt = [](std::int32_t, const std::shared_ptr<platform::ui::View>&) {};
    d.hidePrompt = [](std::int32_t) {};
    d.showWaitingPromptWithOffset = [](const std::shared_ptr<platform::ui::View>& superView,
                                       float) {
      // Looks showPrompt up at call time, so a replacement installed later is used. By then the
      // static is built; calling shared() while it is being initialised would re-enter it.
      if (const auto& show = VMMediaPageHooks::shared().showPrompt) show(0, superView);
    };
    d.isNetAvailable = [] { return true; };
    d.navigation = [] { return std::shared_ptr<platform::ui::NavigationController>(); };
    d.resetMessageId = [] {};
    d.stopMusic = [] {};
    // These three defaults do real work: they pass straight to VmpCollectManager.
    d.addCollect = [](const VMCollectItemDataBaseEntity& row) { VmpCollectManager::sharedInstance()->addCollect(row); };
    d.removeCollect = [](const std::string& mid) { VmpCollectManager::sharedInstance()->deleteCollect(mid); };
    d.updateCollectIsEnd = [](const std::string& mid, bool isEnd) {
      VmpCollectManager::sharedInstance()->updateCollectWithMidIsEnd(mid, isEnd);
    };
    return d;
  }();
  return h;
}

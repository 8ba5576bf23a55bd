/*
 * Gives the media tabs a maker that builds a new login page on each call, marked for commenting or
 * not.
 */
#include "app/UI/Shell/VMMediaTabPages.h"

#include "app/UI/Media/VmpMediaTabHooks.h"
#include "app/UI/PersonCenter/VelmorinLoginViewController.h"

void VMInstallMediaTabHooks() {
  VmpMediaTabHooks::shared().makeLoginPage = [](bool forComment) {
    auto page = std::make_shared<VelmorinLoginViewController>();
    page->setIsLoginForComment(forComment);
    return std::static_pointer_cast<platform::ui::ViewController>(page);
  };
}

#pragma once
// What the user centre's pages need of the shell, which sits above them:
// toasts, the media and download pages, web pages and the upgrade check.
// The shell installs the hooks before it makes the user centre; an empty
// hook does nothing (a page it would make is not opened). Main thread.

#include "platform/ui/Button.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WebLoader.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct VMUserCenterHooks {
  using PagePtr = std::shared_ptr<platform::ui::ViewController>;

  // Prompt types of the shell's toast; `text` is read by the custom-text
  // type 10005 only.
  std::function<void(std::int32_t type, const std::string& text)> showPrompt;
  std::function<void(std::int32_t type)> hidePrompt;
  // The prompt over `view`, `offset` points from its centre; this form
  // hides itself after 2 s, the waiting spinner (type 0) included.
  std::function<void(std::int32_t type, std::shared_ptr<platform::ui::View> view, float offset)>
      showPromptOnView;
  // Default (empty): the network monitor says the network is there.
  std::function<bool()> isNetAvailable;
  // The media page of a media or short video, with its channel id; `name`
  // is shown as its title until the profile arrives.
  std::function<PagePtr(const std::string& mid, const std::string& videoType, const std::string& channelId,
                        const std::string& name)>
      makeMediaPage;
  // The album list ("mtopic") and live programme ("lplay") pages of an item,
  // by its id and its name (the album page's title, the channel's name).
  std::function<PagePtr(const std::string& mid, const std::string& name)> makeAlbumPage;
  std::function<PagePtr(const std::string& mid, const std::string& name)> makeLivePage;
  // The download management shown by the user centre's downloads row.
  std::function<PagePtr()> makeDownloadPage;
  // The presented web page of an address (frequent questions, web items).
  std::function<void(const std::string& url)> showWebPage;
  // Starts an upgrade check for the about page; `done` gets whether a newer
  // version exists. The checker's alert is hidden by hideUpgradeAlert.
  std::function<void(std::function<void(bool)> done)> checkUpgradeForAbout;
  std::function<void()> hideUpgradeAlert;
  // Makes the feedback form's debug-file sender: it reads `description` and
  // adds its own action to `submit`; the form keeps what it answers for as
  // long as it lives.
  std::function<std::shared_ptr<void>(const std::shared_ptr<platform::ui::TextField>& description,
                                      platform::ui::Button& submit)>
      attachDebugSender;
  // The P2P-task overlay of the feedback page's access code (true: show).
  std::function<void(bool show)> showTaskCurtain;
  // Fetches the account pages of the login web views (none: they load
  // through the platform's default loader).
  std::shared_ptr<platform::ui::WebLoader> webLoader;

  static VMUserCenterHooks& shared();

  // Conveniences over the hooks.
  static void prompt(std::int32_t type, const std::string& text = {});
  static void hide(std::int32_t type);
  static void promptOn(std::int32_t type, std::shared_ptr<platform::ui::View> view, float offset);
  static bool netAvailable();
};

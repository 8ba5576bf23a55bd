#pragma once
// What the channel pages need of the world around them: the web API, the
// shell's toasts, the network state, the device id, the behaviour log and the
// pages other parts build (media, live, in-app web, music player). The shell
// installs the navigation targets at start-up; tests install fakes. Main
// thread.

#include "app/CommonService/VMDisToUIDelegateEntity.h"
#include "app/CommonService/VmpMusicListEntity.h"
#include "app/Utility/VmpFoundation.h"
#include "platform/ui/View.h"
#include "platform/ui/WebLoader.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct VMChannelHooks {
  using Completion = std::function<void(const VMDisToUIDelegateEntity&)>;

  // Sends a web-API request (query parameters, other parameters); default:
  // the shared network interface. The completion may run on any queue.
  std::function<void(std::uint64_t key, pf::Dictionary query, pf::Dictionary other, Completion done)> request;
  // Toasts: 0 the waiting prompt (on `superView` when given), 2 no network, 3 no data.
  std::function<void(std::int32_t type, const std::shared_ptr<platform::ui::View>& superView)> showPrompt;
  std::function<void(std::int32_t type)> hidePrompt;
  std::function<bool()> isNetAvailable;
  std::function<std::string()> udid;
  // The address of the music list (the review service's music information).
  std::function<std::string()> musicListUrl;
  // The template word of the channel page made last (the channel hub's).
  std::function<std::string()> curTemplateType;
  std::function<void(const std::string& line)> behaviourLog;
  // How many pages lie above the tabs on the page navigation.
  std::function<std::size_t()> pagesAboveTabs;
  // Where the web channel's page fetches its pages (when the application
  // installed no default loader); default: the application's page loader.
  std::shared_ptr<platform::ui::WebLoader> webLoader;

  // Pages of other parts, pushed on the page navigation by the hook.
  std::function<void(const std::string& mid, const std::string& videoType, const std::string& channelId,
                      const std::string& name, const std::string& releaseDate, const std::string& vv)>
      openMediaPage;
  std::function<void(const std::string& liveId, const std::string& name, const std::string& channelId)> openLivePage;
  // The in-app web page with the address as given.
  std::function<void(const std::string& url)> openWebPage;
  std::function<void(const std::vector<std::shared_ptr<VmpMusicItemEntity>>& list, std::int64_t index)>
      openMusicPlayer;
  // An ad's video in the application's player (music stopped first) and an
  // ad's link in the system browser; each answers whether it opened.
  std::function<bool(const std::string& link, const std::string& title)> openAdPlayer;
  std::function<bool(const std::string& link)> showInSafari;

  static VMChannelHooks& shared();
};

#pragma once
// What the ad screens need of the rest of the application, installed by the
// shell at start-up (tests install fakes): the network monitor's answer, the
// no-network toast, and the pages an ad opens (its video in the player, its
// link in the in-app ad web page or in the system browser). Each opener
// answers whether a page opened; an empty hook opens nothing. Main thread.

#include <functional>
#include <memory>
#include <string>

struct VmpAdScreenHooks {
  std::function<bool()> isNetAvailable;
  std::function<void()> showNoNetworkPrompt;
  // The ad's video by link and title.
  std::function<bool(const std::string& link, const std::string& title)> openPlayer;
  // The ad web page presented over the application; `hideInBackground`:
  // the page closes when the application leaves.
  std::function<bool(const std::string& link, bool hideInBackground)> openInnerWeb;
  std::function<bool(const std::string& link)> showInSafari;

  static VmpAdScreenHooks& shared();
  bool netAvailable() const { return !isNetAvailable || isNetAvailable(); }
};

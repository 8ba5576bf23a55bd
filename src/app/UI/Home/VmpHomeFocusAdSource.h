#pragma once
// What the home page uses of the delivery of the home-focus banner ads, the
// pictures and the videos: the ad controllers of the advertising code
// implement it and call the page's requestFoucesAdDeliverFinished() (the
// pictures) or requestFouceVideoAdDeliverFinished() (the videos) on the main
// queue when a delivery attempt ends, successfully or not.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct VmpHomeFocusAd {
  std::int64_t location = 0; // the 1-based banner position asked for
  std::string material;      // picture address
  std::string click_link;
  std::string title;
  std::string desc;
  // What a tap does (the ad's open type): 2 the player, 3 the system
  // browser, 4 the in-app web page; any other value opens nothing.
  std::uint64_t openType = 4;
  std::function<void()> viewReport = {};  // the item came into sight (may be empty)
  std::function<void()> clickReport = {}; // the item was opened (may be empty)
  std::string video = {};                  // a video ad: the address it plays (it has no picture)
};

class VmpHomeFocusAdSource {
public:
  virtual ~VmpHomeFocusAdSource() = default;
  virtual bool shouldRequestDeliver() = 0;
  virtual void requestDeliver() = 0;
  virtual std::vector<VmpHomeFocusAd> adInfos() const = 0;
};

#pragma once
// What a touch on the home page opens: a tile or a banner item by its
// template word ("mtopic" the album list, "mplay"/"vplay"/"vtopic" the
// media page, "lplay" the live page, "web" the in-app web page with
// "?vmcli=iphone&vmver=2.0.9.2" appended as it stands), a block title its
// channel's tab, an ad item by its ad's open type with a click report. Touches on catalogue items write one
// behaviour-log line. While the page's selectedId is set, tile touches are
// held off; a touch that opens nothing clears it. Main thread.

#include "app/UI/Home/VmpHomePageViewController.h"

#include <memory>
#include <string>

class VmpHomePageClicks {
public:
  static constexpr const char* kAppVersion = "2.0.9.2";

  // Routes the page's tile, title and banner touches through this class.
  static void attach(const std::shared_ptr<VmpHomePageViewController>& page);

  static void clickPageViewItem(VmpHomePageViewController& page, std::int64_t section, std::int64_t index);
  static void clickPageViewItemHeader(VmpHomePageViewController& page, std::int64_t section);
  static void didselectIndex(VmpHomePageViewController& page, std::int64_t position);
  static void reportAdInfo(VmpHomePageViewController& page, std::int64_t index);

  // The address the in-app web page loads for `url`; empty for none.
  static std::string webPageUrl(const std::string& url);
  // Opens a catalogue item by its template; false when nothing opens.
  static bool openTemplate(const std::string& templ, const std::string& mid, const std::string& name,
                           const std::string& url, const std::string& channelId, bool fromBanner);
};

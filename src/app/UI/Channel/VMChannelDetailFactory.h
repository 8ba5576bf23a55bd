#pragma once
// Picks a channel page by its channel's template word: "cmedia" the media
// channel, "cstill" the still channel, "cvideo" the short-video channel,
// "cmusic" the music channel, "clive" the live channel (whose page lives in
// a library above this one: the application installs its maker at start-up,
// and without one the word gives no page); any other word (also "cvariety")
// gives no page. showChannelDetailsView also records the word as the
// channel hub's current template. Main thread, but for the shared
// instance's making and dropping, which hold a lock of their own.

#include "platform/ui/ViewController.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class VMChannelDetailFactory {
public:
  // Template word, channel code, channel identifier, title.
  using PageMaker = std::function<std::shared_ptr<platform::ui::ViewController>(
      const std::string&, const std::string&, const std::string&, const std::string&)>;

  // The one factory, made on first use.
  static std::shared_ptr<VMChannelDetailFactory> sharedInstance();
  // Drops the shared instance (and the live page's maker installed in it);
  // the next sharedInstance() makes a new one. No caller in this build: the
  // application keeps its factory for the life of the process.
  static void releaseInstance();
  // 2 "cmedia", 3 "cvariety", 4 "cstill", 5 "cvideo", 7 "cmusic", 8 "clive", else 0.
  static std::int32_t getTemplateType(const std::string& word);
  std::shared_ptr<platform::ui::ViewController>
  createChannelDetailViewWithTemplteType(const std::string& templateType,
                                         const std::string& channelType,
                                         const std::string& channelId, const std::string& title);
  void setLiveChannelPageMaker(PageMaker maker) { m_liveChannelPageMaker = std::move(maker); }
  // The hub's operation: records the template word, then asks the factory.
  static std::shared_ptr<platform::ui::ViewController>
  showChannelDetailsView(const std::string& templateType, const std::string& channelType,
                         const std::string& channelId, const std::string& title);

private:
  VMChannelDetailFactory() = default;
  PageMaker m_liveChannelPageMaker;
};

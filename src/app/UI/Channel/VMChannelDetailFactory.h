#pragma once
// Picks a channel page by its channel's template word: "cmedia" the media
// channel, "cstill" the still channel, "cvideo" the short-video channel,
// "cmusic" the music channel; any other word (also "cvariety") gives no
// page. showChannelDetailsView also records the word as the channel hub's
// current template. Main thread.

#include "platform/ui/ViewController.h"

#include <memory>
#include <string>

class VMChannelDetailFactory {
public:
  static VMChannelDetailFactory& sharedInstance();
  // 2 "cmedia", 3 "cvariety", 4 "cstill", 5 "cvideo", 7 "cmusic", 8 "clive", else 0.
  static std::int32_t getTemplateType(const std::string& word);
  std::shared_ptr<platform::ui::ViewController> createChannelDetailViewWithTemplteType(const std::string& templateType,
                                                                                       const std::string& channelType,
                                                                                       const std::string& channelId,
                                                                                       const std::string& title);
  // The hub's operation: records the template word, then asks the factory.
  static std::shared_ptr<platform::ui::ViewController> showChannelDetailsView(const std::string& templateType,
                                                                              const std::string& channelType,
                                                                              const std::string& channelId,
                                                                              const std::string& title);
};

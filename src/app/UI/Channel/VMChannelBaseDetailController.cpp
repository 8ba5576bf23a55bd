#include "app/UI/Channel/VMChannelBaseDetailController.h"

#include "app/UI/Channel/VMChannelHooks.h"
#include "platform/ui/Color.h"
#include "platform/ui/NavigationController.h"

#include <map>

namespace ui = platform::ui;

std::int32_t VMChannelListAssist::getTemplateType(const std::string& word) {
  static const std::map<std::string, std::int32_t> kTypes = {
      {"cmedia", 2}, {"cvariety", 3}, {"cstill", 4}, {"cvideo", 5}, {"cmusic", 7}};
  auto it = kTypes.find(word);
  return it == kTypes.end() ? 6 : it->second;
}

std::int32_t VMChannelListAssist::getChannelType(const std::string& code) {
  static const std::map<std::string, std::int32_t> kTypes = {
      {"select", 1}, {"movie", 2}, {"tv", 3},     {"cartoon", 4},       {"variety", 5},
      {"ent", 6},    {"sport", 7}, {"news", 8},   {"ugc", 9},           {"music", 10},
      {"dych1_hotapp", 11},        {"live", 12},  {"dychl_wpage", 13},  {"dychl_progr", 14}};
  auto it = kTypes.find(code);
  return it == kTypes.end() ? 13 : it->second;
}

VMChannelBaseDetailController::VMChannelBaseDetailController(const std::string& templateType, std::string channelType,
                                                             std::string channelId, std::string title)
    : m_channel(std::move(channelType)), m_channelId(std::move(channelId)),
      m_templateType(VMChannelListAssist::getTemplateType(templateType)),
      m_channelType(VMChannelListAssist::getChannelType(m_channel)), m_channelTitle(std::move(title)),
      m_homeNavigationBar(VmpHomePageNavigationBar::create()) {
  set_title(m_channelTitle);
}

void VMChannelBaseDetailController::view_did_load() {
  VMBaseViewController::view_did_load();
  view()->set_frame(ui::Rect(0, 0, 1024, 724));
  view()->set_background_color(ui::Color::white());
  view()->set_identifier("channel:" + m_channel);
}

void VMChannelBaseDetailController::view_will_appear(bool animated) {
  VMBaseViewController::view_will_appear(animated);
  if (m_navigationBarAdded) return;
  if (auto nav = navigation_controller()) {
    m_homeNavigationBar->addNavigationBar(*nav->navigation_bar());
    m_navigationBarAdded = true;
  }
}

std::shared_ptr<VMChannelDetailControllerProtocol> VMChannelBaseDetailController::selfAsDelegate() {
  auto self = std::static_pointer_cast<VMChannelBaseDetailController>(shared_from_this());
  return std::shared_ptr<VMChannelDetailControllerProtocol>(self, self.get());
}

bool VMChannelBaseDetailController::navigationToMediaPageWithType(const std::string& type, const std::string& mid,
                                                                  const std::string& name,
                                                                  const std::string& releaseDate, const std::string& vv) {
  VMChannelHooks::shared().openMediaPage(mid, type, m_channelId, name, releaseDate, vv);
  return true;
}

void VMChannelEmptyPage::view_did_load() {
  VMBaseViewController::view_did_load();
  view()->set_background_color(ui::Color::white());
  view()->set_identifier("channel:empty");
}

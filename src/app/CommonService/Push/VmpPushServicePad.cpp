/*
 * Specialises the push facade for the tablet application and keeps one shared instance of it. On
 * first use the instance is filled with registration values and subscribed to the
 * download-finished notice, so a finished download runs through downloadCompleted to
 * sendLocalPush. For a tapped push, the two fetch hooks bracket the request: one fills the
 * receiver and shows the prompt, the other hides it, checks the message and picks the page.
 */
#include "app/CommonService/Push/VmpPushServicePad.h"

#include "app/Utility/IdentifierAddition.h"
#include "app/Utility/VMUtility_SystemInfo.h"
#include "app/Utility/VmpClientConfigManager.h"
#include "app/Utility/VmpAppStores.h"

#include <mutex>

namespace pf = platform::foundation;

namespace {

std::mutex g_mutex;
std::shared_ptr<VmpPushServicePad> g_instance; // guarded by g_mutex

bool nonEmpty(const std::optional<std::string>& v) { return v && !v->empty(); }

} // namespace

std::shared_ptr<VmpPushServicePad> VmpPushServicePad::sharedInstance() {
  std::lock_guard lock(g_mutex);
  if (!g_instance) {
    g_instance = std::shared_ptr<VmpPushServicePad>(new VmpPushServicePad());
    g_instance->ow_loadRegisterServiceParameters();
    // The observer holds the facade weakly, so the subscription does not keep it alive once
    // releaseInstance drops the shared pointer.
    std::weak_ptr<VmpPushServicePad> weak = g_instance;
    g_instance->m_downloadFinished = VmpAppStores::center().observe(
        kDownloadFinishedNotification, [weak](const pf::Notification& n) {
          if (auto self = weak.lock()) self->downloadCompleted(n);
        });
  }
  return g_instance;
}

void VmpPushServicePad::releaseInstance() {
  std::lock_guard lock(g_mutex);
  g_instance.reset();
}

void VmpPushServicePad::downloadCompleted(const pf::Notification& notification) {
  const auto it = notification.user_info.find(kDownloadFinishedNameKey);
  // A notice without a name is still passed on, with the empty text as its name.
  sendLocalPush(it == notification.user_info.end() ? std::string() : it->second.to_string());
}

void VmpPushServicePad::ow_loadRegisterServiceParameters() {
  registerService()->setClientVer(VMUtility_SystemInfo::appVersion());
  registerService()->setPushType(0);
  registerService()->setOsType(std::string(kOsType));
}

void VmpPushServicePad::ow_willAskForMoreInfo() {
  auto& r = *receiverService();
  r.setClientType(kClientType);
  // The fetch needs every value; an unreadable MAC address goes as the empty text.
  r.setMac(IdentifierAddition::macaddress().value_or(std::string()));
  r.setVersion(VMUtility_SystemInfo::appVersion());
  r.setLocation(VmpClientConfigManager::sharedInstance()->userLocate());
  r.setChannel("0");
  if (m_pages.showWaitingPrompt) m_pages.showWaitingPrompt();
}

bool VmpPushServicePad::isContentValid(const VMEntityPush& message) {
  const std::string type = message.mtype.value_or("");
  // "web" is decided before the mid check because it needs only a url; a web message without a mid
  // passes.
  if (type == "web") return nonEmpty(message.url);
  if (type == "lplay") return nonEmpty(message.mid) && nonEmpty(message.title);
  if (!nonEmpty(message.mid)) return false;
  for (const char* known : {"media", "mplay", "video", "vplay", "vtopic", "lplay", "web"})
    if (type == known) return true;
  return false;
}

void VmpPushServicePad::ow_didReceiveMoreInfo(bool valid, const std::shared_ptr<VMEntityPush>& message) {
  // The prompt is hidden before any check, so a failed or incomplete fetch does not leave it on
  // screen.
  if (m_pages.hideWaitingPrompt) m_pages.hideWaitingPrompt();
  if (!valid || !message || !isContentValid(*message)) return;
  const std::string type = message->mtype.value_or("");
  if (type == "lplay") {
    // isContentValid has already made sure that the optionals dereferenced in these branches hold
    // text.
    if (m_pages.openLivePage) m_pages.openLivePage(*message->mid, *message->title);
  } else if (type == "web") {
    if (m_pages.openWebPage) m_pages.openWebPage(*message->url);
  } else if (m_pages.openMediaPage) {
    m_pages.openMediaPage(*message->mid, type, message->msgid.value_or(""));
  }
}

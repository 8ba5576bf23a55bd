#pragma once
// The application's push facade (one per process): registers as the tablet
// ("velmorinTV", the application's version, push type 0), announces every
// finished download ("__DownloadTaskFinishedNotification__", its "name_key")
// as a download notice, and opens a fetched push message through the pages
// the shell installs: the waiting prompt is shown during the fetch and hidden
// after it; a valid, complete message opens the live page ("lplay"), the web
// page ("web") or, after storing its message id for the media page, the media
// page ("mplay", "vplay").
//
// Created on first use (thread-safe); used on the main thread.

#include "app/CommonService/Push/VmpPushService.h"
#include "platform/NotificationCenter.h"

#include <functional>
#include <memory>

// What the facade opens; installed by the application shell. Empty members
// are skipped.
struct VmpPushPages {
  std::function<void()> showWaitingPrompt;
  std::function<void()> hideWaitingPrompt;
  std::function<void(const std::string& liveId, const std::string& liveName)> openLivePage;
  std::function<void(const std::string& url)> openWebPage;
  // Stores the message id with the media page model, then opens the page.
  std::function<void(const std::string& mid, const std::string& videoType, const std::string& messageId)> openMediaPage;
};

class VmpPushServicePad : public VmpPushService {
public:
  static constexpr const char* kOsType = "velmorinTV";
  static constexpr const char* kClientType = "ipad";
  // Posted by the download manager when a download finishes (main queue).
  static constexpr const char* kDownloadFinishedNotification = "__DownloadTaskFinishedNotification__";
  static constexpr const char* kDownloadFinishedNameKey = "name_key";

  static std::shared_ptr<VmpPushServicePad> sharedInstance();
  // Drops the shared facade (tests).
  static void releaseInstance();

  void setPages(VmpPushPages pages) { m_pages = std::move(pages); }
  void downloadCompleted(const platform::foundation::Notification& notification);

  // The media page model's check of a message: "web" needs a url, "lplay" a
  // mid and a title, the others a mid and a type among "media", "mplay",
  // "video", "vplay", "vtopic", "lplay", "web".
  static bool isContentValid(const VMEntityPush& message);

protected:
  void ow_loadRegisterServiceParameters() override;
  void ow_willAskForMoreInfo() override;
  void ow_didReceiveMoreInfo(bool valid, const std::shared_ptr<VMEntityPush>& message) override;

private:
  VmpPushServicePad() = default;

  VmpPushPages m_pages;
  platform::foundation::Observation m_downloadFinished;
};

#pragma once
// The items of the navigation bar of the home page, the personal channel and
// the channel pages: on the left the application's icon and name with the
// current tab's name; on the right favourites, downloads, history and search
// (slots of 47 points), with count badges on favourites and downloads. In
// review mode the downloads button is hidden and history and search move one
// slot left, until "RefreshNavigationBarNotification" (the channel list has
// arrived) brings it back outside review mode.
//
// What the bar needs of the shell (opening a right-side page, the current
// tab's name, the download count) comes through hooks(). A plain object made
// by create(); main thread.

#include "app/CommonService/Database/VmpCollectManager.h"
#include "app/UI/Widgets/VMCIVOImageButton.h"
#include "app/UI/Widgets/VMRemindBudge.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class VmpHomePageNavigationBar : public VmpCollectUIdelegate,
                                 public std::enable_shared_from_this<VmpHomePageNavigationBar> {
public:
  static constexpr int kCollectionTag = 1092;
  static constexpr int kDownloadTag = 1090;
  static constexpr int kHistoryTag = 1091;
  static constexpr int kSearchTag = 1093;
  static constexpr double kSlotWidth = 47;
  static constexpr const char* kRefreshNotification = "RefreshNavigationBarNotification";
  static constexpr const char* kDownloadRefreshNotification = "__RefreshUINotification__";
  static constexpr const char* kProductName = "Velmorin";
  static constexpr const char* kHomeTitle = "首页";

  struct Hooks {
    // (root controller page type, the button): opens a right-side page.
    std::function<void(std::int32_t type, platform::ui::Button& button)> openRightView;
    std::function<std::string()> currentChannelTitle;
    std::function<std::uint64_t()> downloadTaskNums;
    // Default: the review-status service's switch.
    std::function<bool()> auditIsOpened;
    // Default: the behaviour log.
    std::function<void(const std::string&)> addUBLog;
  };
  static Hooks& hooks();

  static std::shared_ptr<VmpHomePageNavigationBar> create();
  VmpHomePageNavigationBar() = default;
  ~VmpHomePageNavigationBar() override;

  // Adds the left and right items to `bar` and becomes the favourites
  // manager's UI delegate (which answers with the count at once).
  void addNavigationBar(platform::ui::View& bar);

  void updateCollectNum(std::int64_t count) override { updateCollectNumber(count); }
  void updateCollectNumber(std::int64_t count);
  void updateDownloadTaskNumber(std::int64_t count);
  void updateDownloadBudge();
  void refreshNavigationBar();
  void OpenRightView(platform::ui::Button& button);

  const std::shared_ptr<platform::ui::View>& rightView() const { return m_rightView; }
  const std::shared_ptr<VMCIVOImageButton>& collectionButton() const { return m_collectionButton; }
  const std::shared_ptr<VMCIVOImageButton>& downloadButton() const { return m_downloadButton; }
  const std::shared_ptr<VMCIVOImageButton>& historyButton() const { return m_historyButton; }
  const std::shared_ptr<VMCIVOImageButton>& searchButton() const { return m_searchButton; }
  const std::shared_ptr<VMRemindBudge>& collectionBudge() const { return m_collectionBudge; }
  const std::shared_ptr<VMRemindBudge>& downloadBudge() const { return m_downloadBudge; }
  const std::shared_ptr<platform::ui::Label>& channelLabel() const { return m_channelLabel; }
  const std::shared_ptr<platform::ui::Label>& separatorLabel() const { return m_separator; }
  std::int64_t collectCount() const { return m_collectCount; }
  std::int64_t downloadCount() const { return m_downloadCount; }

private:
  void addLeftBarItem(platform::ui::View& bar);
  static std::shared_ptr<platform::ui::Label> createLabelWithFrame(const platform::ui::Rect& frame);
  void addRightBarItem(platform::ui::View& bar);
  std::shared_ptr<VMCIVOImageButton> createRightBarButton(int slot, int tag, const std::string& title,
                                                          const std::string& normal, const std::string& light);

  std::shared_ptr<platform::ui::View> m_rightView;
  std::shared_ptr<VMCIVOImageButton> m_collectionButton;
  std::shared_ptr<VMCIVOImageButton> m_downloadButton;
  std::shared_ptr<VMCIVOImageButton> m_historyButton;
  std::shared_ptr<VMCIVOImageButton> m_searchButton;
  std::shared_ptr<VMRemindBudge> m_collectionBudge;
  std::shared_ptr<VMRemindBudge> m_downloadBudge;
  std::shared_ptr<platform::ui::Label> m_channelLabel;
  std::shared_ptr<platform::ui::Label> m_separator;
  std::int64_t m_collectCount = 0;
  std::int64_t m_downloadCount = 0;
  std::vector<platform::foundation::Observation> m_observers;
};

#pragma once
// The base of every channel page: the channel's identity (code, identifier,
// template and channel numbers, title), the navigation-bar items (added
// once, at the first appearance) and the navigation contract as the channel
// pages answer it: the media page, the album lists ("mspec" on the media
// channel, "still" on the still channel), and, on the short-video channel,
// every template word ("mtopic" album list, "lplay" live page, "web" page).
// Main thread; std::make_shared.

#include "app/UI/Channel/VMChannelDetailControllerProtocol.h"
#include "app/UI/Home/VmpHomePageNavigationBar.h"
#include "app/UI/Widgets/VMBaseViewController.h"

#include <cstdint>
#include <memory>
#include <string>

// The two code tables of the channel list.
struct VMChannelListAssist {
  // "cmedia" 2, "cvariety" 3, "cstill" 4, "cvideo" 5, "cmusic" 7, any other 6.
  static std::int32_t getTemplateType(const std::string& word);
  // "select" 1 … "dychl_progr" 14, any other 13.
  static std::int32_t getChannelType(const std::string& code);
};

class VMChannelBaseDetailController : public VMBaseViewController, public VMChannelDetailControllerProtocol {
public:
  VMChannelBaseDetailController(const std::string& templateType, std::string channelType, std::string channelId,
                                std::string title);
  std::string class_name() const override { return "VMChannelBaseDetailController"; }

  const std::string& channel() const { return m_channel; }
  const std::string& channelId() const { return m_channelId; }
  std::int32_t templateType() const { return m_templateType; }
  std::int32_t channelType() const { return m_channelType; }
  std::int32_t curPageType() const { return m_curPageType; }
  const std::string& channelTitle() const { return m_channelTitle; }
  bool isFilteShow() const { return m_isFilteShow; }
  const std::shared_ptr<VmpHomePageNavigationBar>& homeNavigationBar() const { return m_homeNavigationBar; }
  bool navigationBarAdded() const { return m_navigationBarAdded; }

  bool navigationToMediaPageWithType(const std::string& type, const std::string& mid, const std::string& name,
                                     const std::string& releaseDate, const std::string& vv) override;

protected:
  void view_did_load() override;
  void view_will_appear(bool animated) override;
  std::shared_ptr<VMChannelDetailControllerProtocol> selfAsDelegate();

  std::string m_channel;
  std::string m_channelId;
  std::int32_t m_templateType;
  std::int32_t m_channelType;
  std::int32_t m_curPageType = 0;
  std::string m_channelTitle;
  bool m_isFilteShow = false;
  std::uint64_t m_defaultSelectedSortIndex = 0;
  bool m_navigationBarAdded = false;
  std::shared_ptr<VmpHomePageNavigationBar> m_homeNavigationBar;
};

// The page of a tab whose template has no page ("cvariety", "capp", ...).
class VMChannelEmptyPage : public VMBaseViewController {
public:
  explicit VMChannelEmptyPage(std::string title) { set_title(std::move(title)); }
  std::string class_name() const override { return "VMChannelEmptyPage"; }

protected:
  void view_did_load() override;
};

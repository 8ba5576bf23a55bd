#pragma once
// The base of every channel page: the channel's identity (code, identifier,
// template and channel numbers, title), the navigation-bar items (added
// once, at the first appearance) and the navigation contract as the channel
// pages answer it: the media page, the album lists ("mspec" on the media
// channel, "still" on the still channel), and, on the short-video channel,
// every template word ("mtopic" album list, "lplay" live page, "web" page).
// It also makes the buttons of a page's sort segments (a segmented control
// tagged kSortSegmentTag): one 80 by 29 button per entry of `segmentData`,
// orange titles turning white on the orange pressed picture, cut for the
// first, middle or last place. Main thread; std::make_shared.

#include "app/CommonService/VmpFilteListEntity.h"
#include "app/UI/Channel/VMChannelDetailControllerProtocol.h"
#include "app/UI/Home/VmpHomePageNavigationBar.h"
#include "app/UI/Widgets/VMBaseViewController.h"
#include "app/UI/Widgets/VMCustomSegmentedControl.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The two code tables of the channel list.
struct VMChannelListAssist {
  // "cmedia" 2, "cvariety" 3, "cstill" 4, "cvideo" 5, "cmusic" 7, any other 6.
  static std::int32_t getTemplateType(const std::string& word);
  // "select" 1 … "dychl_progr" 14, any other 13.
  static std::int32_t getChannelType(const std::string& code);
};

class VMChannelBaseDetailController : public VMBaseViewController,
                                      public VMChannelDetailControllerProtocol,
                                      public CustomSegmentedControlDelegate {
public:
  static constexpr int kSortSegmentTag = 1002;
  static constexpr double kSortSegmentWidth = 80;
  static constexpr double kSortSegmentHeight = 29;
  // How a pressed picture is cut for its segment's place.
  enum class SegmentCap : int { kFirst = 0, kMiddle = 1, kLast = 2 };
  // A picture whose `leftCap` columns keep their width when it is drawn
  // wider or narrower; the rest stretches.
  struct StretchableImage {
    std::shared_ptr<const platform::ui::Image> image;
    int leftCap = 0;
    int topCap = 0;
  };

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

  const std::vector<std::shared_ptr<VmpFilteItemEntity>>& segmentData() const { return m_segmentData; }
  std::uint64_t defaultSelectedSortIndex() const { return m_defaultSelectedSortIndex; }
  // Sort segments only: a control tagged kSortSegmentTag becomes the framed
  // kind (type 2) and gets buttonForSortSegmentedAtIndex; others get none.
  std::shared_ptr<platform::ui::Button> buttonFor(VMCustomSegmentedControl& control, std::size_t index) override;
  // Named "sortSegment:<index>"; the first starts selected.
  std::shared_ptr<platform::ui::Button> buttonForSortSegmentedAtIndex(std::size_t index) const;
  // "segment_pressed.png" stretched and cut for segment `index` of `count`.
  static std::shared_ptr<const platform::ui::Image> createButtonPressedImage(std::size_t index, std::size_t count,
                                                                             platform::ui::Size size);
  // The picture drawn into a new one `buttonWidth` wide (as high as the
  // picture) at the place of `cap`; null for an empty picture.
  static std::shared_ptr<const platform::ui::Image> image(const StretchableImage& image, SegmentCap cap, int capWidth,
                                                          int buttonWidth);
  static std::shared_ptr<platform::ui::Button> createButtonWithFrame(
      const platform::ui::Rect& frame, const std::string& title, std::shared_ptr<const platform::ui::Image> normalImage,
      std::shared_ptr<const platform::ui::Image> pressedImage);
  static StretchableImage stretchImage(std::shared_ptr<const platform::ui::Image> image);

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
  std::vector<std::shared_ptr<VmpFilteItemEntity>> m_segmentData; // filled by the pages that have sort segments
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

#pragma once
// The sub-channel bars under a channel page's navigation bar: a row of
// titles in a scroll view with an orange mark under the chosen one. The
// long-video bar adds the filter button "筛选" and the period chooser
// (VmpRankView, shown only on "排行"); the short-video bar adds "更多",
// reported as index -1. Choosing the chosen title again does nothing.
// Main thread; made with create().

#include "platform/ui/Button.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class VmpSubChannelBarDelegate {
public:
  virtual ~VmpSubChannelBarDelegate() = default;
  // A title was chosen (-1: the short-video bar's "更多").
  virtual void videoSubChannelBarClicked(std::int64_t index) = 0;
  virtual void filteButtonAction() {}
  virtual void rankButtonAction(const std::string& /*title*/) {}
};

class VmpSubChannelBar : public platform::ui::View {
public:
  static constexpr std::uint64_t kNone = UINT64_MAX;

  VmpSubChannelBar(const platform::ui::Rect& frame, std::vector<std::string> titles, std::uint64_t defaultIndex);
  template <class T>
  static std::shared_ptr<T> create(const platform::ui::Rect& frame, std::vector<std::string> titles,
                                   std::uint64_t defaultIndex, const std::shared_ptr<VmpSubChannelBarDelegate>& d) {
    auto bar = std::make_shared<T>(frame, std::move(titles), defaultIndex);
    bar->setDelegate(d);
    static_cast<VmpSubChannelBar&>(*bar).build();
    return bar;
  }
  std::string class_name() const override { return "VmpSubChannelBar"; }

  void itemButtonSelected(std::uint64_t index);
  std::uint64_t curSelectedIndex() const { return m_curSelectedIndex; }
  std::uint64_t preSelectedIndex() const { return m_preSelectedIndex; }
  const std::vector<std::shared_ptr<platform::ui::Button>>& itemButtons() const { return m_itemButtons; }
  const std::shared_ptr<platform::ui::ScrollView>& scrollView() const { return m_scrollView; }
  const std::shared_ptr<platform::ui::View>& markView() const { return m_markView; }
  void setDelegate(const std::shared_ptr<VmpSubChannelBarDelegate>& d) { m_delegate = d; }
  std::shared_ptr<VmpSubChannelBarDelegate> delegate() const { return m_delegate.lock(); }

protected:
  virtual void build();
  virtual void extendOperation() {}
  void markViewMoveToSelectedItemButton(std::uint64_t index);
  void adjustScrollContentPosition();
  std::shared_ptr<platform::ui::Button> buttonAt(std::uint64_t index) const;
  void addBottomLine();

  std::uint64_t m_defaultSelectedIndex;
  std::uint64_t m_curSelectedIndex;
  std::uint64_t m_preSelectedIndex;
  std::vector<std::string> m_itemTitles;
  std::vector<std::shared_ptr<platform::ui::Button>> m_itemButtons;
  std::shared_ptr<platform::ui::ScrollView> m_scrollView;
  std::shared_ptr<platform::ui::View> m_markView;
  std::weak_ptr<VmpSubChannelBarDelegate> m_delegate;
};

// The period chooser: "今日", "本周", "总排行"; touching the chosen one again sends it again.
class VmpRankView : public platform::ui::View {
public:
  VmpRankView(const platform::ui::Rect& frame, std::vector<std::string> titles, std::uint64_t defaultIndex);
  std::string class_name() const override { return "VmpRankView"; }
  void createItems();
  void itemButtonTouched(std::uint64_t index);
  std::uint64_t curSelectedIndex() const { return m_curSelectedIndex; }
  std::function<void(const std::string&)> onClicked;

private:
  std::vector<std::string> m_titleArray;
  std::vector<std::shared_ptr<platform::ui::Button>> m_itemButtons;
  std::uint64_t m_curSelectedIndex;
  std::uint64_t m_preSelectedIndex;
};

class VmpLongVideoSubChannelBar : public VmpSubChannelBar {
public:
  using VmpSubChannelBar::VmpSubChannelBar;
  std::string class_name() const override { return "VmpLongVideoSubChannelBar"; }
  const std::shared_ptr<platform::ui::Button>& filteButton() const { return m_filteButton; }
  const std::shared_ptr<VmpRankView>& rankView() const { return m_rankView; }
  void filteButtonTouched();

protected:
  void build() override;
  void extendOperation() override;

private:
  std::shared_ptr<platform::ui::Button> m_filteButton;
  std::shared_ptr<VmpRankView> m_rankView;
};

class VmpShortVideoSubChannelBar : public VmpSubChannelBar {
public:
  using VmpSubChannelBar::VmpSubChannelBar;
  std::string class_name() const override { return "VmpShortVideoSubChannelBar"; }
  const std::shared_ptr<platform::ui::Button>& moreButton() const { return m_moreButton; }
  void moreButtonTouched();
  void resetSelectedState();

protected:
  void build() override;
  void extendOperation() override;

private:
  std::shared_ptr<platform::ui::Button> m_moreButton;
};

#pragma once
// The pop-up panel of the tab bar's "more" tab: a full-screen button (a tap
// outside the panel closes it) holding a 330 x 250 panel (rounded corners,
// a soft shadow) with the surplus channels as picture buttons titled with
// their names (the channel's icon2, icon3 when selected), four to a row
// (item j: tag 207898 + j), in a scroll view, and an arrow below the panel
// aimed at the "more" tab. It fades in and out in 0.2 s. Choosing an item
// other than the selected one tells the delegate. Main thread.

#include "app/CommonService/VMChannelListItemEntity.h"
#include "app/UI/Widgets/VMCIVOImageButton.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ScrollView.h"

#include <cstdint>
#include <memory>
#include <vector>

class VmpMoreSubItemDelegate {
public:
  virtual ~VmpMoreSubItemDelegate() = default;
  virtual void onSelectedSubItemWithIndex(std::int64_t index) = 0;
};

// The visible panel: its layer's corner radius and shadow, drawn by the view
// itself (background, then the items over it).
class VmpMoreSubItemsPanel : public platform::ui::View {
public:
  static constexpr double kCornerRadius = 5;
  static constexpr double kShadowOpacity = 0.4;
  static constexpr platform::ui::Size kShadowOffset{0, 1};

  using View::View;
  std::string class_name() const override { return "VmpMoreSubItemsPanel"; }
  void setFillColor(const platform::ui::Color& c) { m_fill = c; }
  const platform::ui::Color& fillColor() const { return m_fill; }
  void draw_rect(platform::ui::GraphicsContext& ctx, const platform::ui::Rect& rect) override;

private:
  platform::ui::Color m_fill = platform::ui::Color::white();
};

class VmpMoreSubItemsView : public platform::ui::Button {
public:
  static constexpr int kItemTagBase = 207898;
  static constexpr double kFade = 0.2;

  VmpMoreSubItemsView() : Button(platform::ui::ButtonType::kCustom) {}
  std::string class_name() const override { return "VmpMoreSubItemsView"; }

  void initUIWithItemsArray(std::vector<VMChannelListItemEntity> items, std::int64_t selectedIndex);
  void showWithSelectedIndex(std::int64_t index, platform::ui::Point arrowCenter);
  void hideView();
  void refreshSubItemStateWithOldIndex(std::int64_t oldIndex, std::int64_t newIndex);
  void tabSubBarButtonClicked(platform::ui::Control& button);
  void tabBarButtonDown(platform::ui::Control& button);

  void setDelegate(std::weak_ptr<VmpMoreSubItemDelegate> d) { m_delegate = std::move(d); }
  std::int64_t curSelIndex() const { return m_curSelIndex; }
  const std::shared_ptr<VmpMoreSubItemsPanel>& containerView() const { return m_containerView; }
  const std::shared_ptr<platform::ui::ScrollView>& scrollView() const { return m_scrollView; }
  const std::shared_ptr<platform::ui::ImageView>& arrowImageView() const { return m_arrowImageView; }
  const std::vector<VMChannelListItemEntity>& subItemsArray() const { return m_subItemsArray; }
  std::shared_ptr<VMCIVOImageButton> itemButton(std::int64_t index) const;

private:
  std::weak_ptr<VmpMoreSubItemDelegate> m_delegate;
  std::shared_ptr<VmpMoreSubItemsPanel> m_containerView;
  std::shared_ptr<platform::ui::ScrollView> m_scrollView;
  std::shared_ptr<platform::ui::ImageView> m_arrowImageView;
  std::vector<VMChannelListItemEntity> m_subItemsArray;
  std::int64_t m_curSelIndex = -1;
  // Bumped by every show and hide: a fade-out hides the panel at its end
  // only when nothing showed it again meanwhile.
  std::uint64_t m_fadeGeneration = 0;
};

#pragma once
// A row of title tabs above a horizontally paged scroll view holding the
// views of its child controllers, one page per tab. A tab touch or a swipe
// selects a page; the selected tab takes its own title colour and a line
// slides under it. The children are not platform children: they hear
// will/did-move-to-parent, and, with two or more of them, the page left
// hears its disappearance at once and the page chosen its appearance on the
// next run-loop pass (also when it was already chosen). While the pages
// move by hand they refuse touches. Main thread; make it with create().
#include "app/UI/Widgets/VMKPPagesContainerTopBar.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ScrollViewDelegate.h"
#include "platform/ui/ViewController.h"

#include <cstdint>
#include <memory>
#include <vector>

class VMKPPagesContainer : public platform::ui::ViewController,
                           public KPPagesContainerTopBarDelegate,
                           public platform::ui::ScrollViewDelegate {
public:
  static std::shared_ptr<VMKPPagesContainer> create(const platform::ui::Rect& frame);
  std::string class_name() const override { return "VMKPPagesContainer"; }

  void setViewControllers(const std::vector<std::shared_ptr<platform::ui::ViewController>>& controllers);
  const std::vector<std::shared_ptr<platform::ui::ViewController>>& viewControllers() const { return m_pages; }
  void setSelectedIndex(std::size_t index, bool animated = false);
  std::size_t selectedIndex() const { return m_selected; }
  std::int64_t currentSelectedIndex() const { return m_current; }
  void setPageItemsTitleColor(const platform::ui::Color& c);
  void setSelectedPageItemTitleColor(const platform::ui::Color& c);
  const platform::ui::Color& pageItemsTitleColor() const { return m_item_color; }
  const platform::ui::Color& selectedPageItemTitleColor() const { return m_selected_color; }
  void setTopBarHeight(std::size_t h) { m_top_bar_height = h; }
  std::size_t topBarHeight() const { return m_top_bar_height; }
  // Places the pages side by side and scrolls to the selected one.
  void layoutSubviews();

  const std::shared_ptr<VMKPPagesContainerTopBar>& topBar() const { return m_bar; }
  const std::shared_ptr<platform::ui::ScrollView>& scrollView() const { return m_scroll; }
  double scrollWidth() const;
  double scrollHeight() const;

  void itemAtIndex(std::size_t index, VMKPPagesContainerTopBar& bar) override;
  void scroll_view_did_scroll(platform::ui::ScrollView&) override;
  void scroll_view_did_end_dragging(platform::ui::ScrollView&, bool decelerate) override;
  void scroll_view_did_end_decelerating(platform::ui::ScrollView&) override;

protected:
  void view_did_load() override;
  void view_will_appear(bool animated) override;

private:
  void setUp();
  std::shared_ptr<platform::ui::Button> tab(std::size_t i) const;

  platform::ui::Rect m_view_frame;
  std::vector<std::shared_ptr<platform::ui::ViewController>> m_pages;
  std::size_t m_selected = 0;
  std::int64_t m_current = -1;
  std::size_t m_top_bar_height = 54;
  platform::ui::Color m_item_color;
  platform::ui::Color m_selected_color;
  std::shared_ptr<VMKPPagesContainerTopBar> m_bar;
  std::shared_ptr<platform::ui::ScrollView> m_scroll;
};

#pragma once
// The row of equal-width title tabs of VMKPPagesContainer, with a thin
// separator along its bottom and an indicator line under the selected tab.
// Tabs are made once per new title list (tabs of an earlier list stay).
// Main thread; make it with create().
#include "platform/ui/Button.h"
#include "platform/ui/ScrollView.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class VMKPPagesContainerTopBar;

class KPPagesContainerTopBarDelegate {
public:
  virtual ~KPPagesContainerTopBarDelegate() = default;
  virtual void itemAtIndex(std::size_t index, VMKPPagesContainerTopBar& bar) = 0;
};

class VMKPPagesContainerTopBar : public platform::ui::View {
public:
  static std::shared_ptr<VMKPPagesContainerTopBar> create(const platform::ui::Rect& frame);
  using View::View;
  std::string class_name() const override { return "VMKPPagesContainerTopBar"; }

  void setItemTitles(const std::vector<std::string>& titles);
  const std::vector<std::string>& itemTitles() const { return m_titles; }
  const std::vector<std::shared_ptr<platform::ui::Button>>& itemViews() const { return m_items; }
  void itemViewTapped(platform::ui::Button& button);

  const platform::ui::Font& font() const { return m_font; }
  void setFont(const platform::ui::Font& f) { m_font = f; }
  const platform::ui::Color& itemTitleColor() const { return m_item_color; }
  void setItemTitleColor(const platform::ui::Color& c) { m_item_color = c; }
  const std::shared_ptr<platform::ui::View>& indicatorview() const { return m_indicator; }
  const std::shared_ptr<platform::ui::ScrollView>& scrollView() const { return m_scroll; }
  void setDelegate(const std::shared_ptr<KPPagesContainerTopBarDelegate>& d) { m_delegate = d; }

private:
  std::vector<std::string> m_titles;
  std::vector<std::shared_ptr<platform::ui::Button>> m_items;
  platform::ui::Font m_font{"HelveticaNeue", 20};
  platform::ui::Color m_item_color;
  std::shared_ptr<platform::ui::ScrollView> m_scroll;
  std::shared_ptr<platform::ui::View> m_indicator;
  std::weak_ptr<KPPagesContainerTopBarDelegate> m_delegate;
};

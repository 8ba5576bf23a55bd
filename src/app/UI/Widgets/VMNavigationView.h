#pragma once
// The plain 1024-point bar that screens with their own navigation bar draw:
// a stretched background picture, a back button and a centred title.
// Main thread; create(), then initBackButton / setTitle.
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

#include <functional>
#include <memory>
#include <string>

class VMNavigationView : public platform::ui::View {
public:
  // Frame (0, 20, 1024, 50) with the named background picture.
  static std::shared_ptr<VMNavigationView> create(const std::string& bkImage);
  VMNavigationView() : View(platform::ui::Rect{0, 20, 1024, 50}) {}
  std::string class_name() const override { return "VMNavigationView"; }

  void changeFrame(const platform::ui::Rect& rect);
  void initBackButton(const platform::ui::Rect& rect, const std::string& btnImg, const std::string& btnPressImg);
  void addBackBtnAction(std::function<void()> action);
  void setTitle(const std::string& text, const platform::ui::Color& color);

  const std::shared_ptr<platform::ui::Label>& labelTitle() const { return m_title; }
  const std::shared_ptr<platform::ui::Button>& btnBack() const { return m_back; }
  const std::shared_ptr<platform::ui::ImageView>& backgroundView() const { return m_background; }
  double systemVersion() const { return m_system_version; }

private:
  void initTitle();

  std::shared_ptr<platform::ui::ImageView> m_background;
  std::shared_ptr<platform::ui::Label> m_title;
  std::shared_ptr<platform::ui::Button> m_back;
  double m_system_version = 0;
};

#pragma once
// The 66-point bar under the player on a media page: the title (tag 1091),
// the download button (tag 1090, hidden in review mode) and the two
// favourite buttons at one place, "收藏" (1092) and "已收藏" (1094), of
// which the page shows one. Every button reports to the page's action with
// itself. Main thread.

#include "platform/ui/Control.h"
#include "platform/ui/View.h"

#include <functional>
#include <memory>
#include <string>

namespace platform::ui {
class Button;
class Label;
} // namespace platform::ui

class VmpUIViewMediaCenter : public platform::ui::View {
public:
  using Action = std::function<void(platform::ui::Button&)>;
  static constexpr double kDownloadRight = 691;
  static constexpr double kFavouriteRight = 581;

  static std::shared_ptr<VmpUIViewMediaCenter> create(const platform::ui::Rect& frame, Action action);
  std::string class_name() const override { return "VmpUIViewMediaCenter"; }
  void setTitle(const std::string& title);
  const std::string& title() const;
  void enableDownloadButton(bool on);
  void enableCollectButton(bool on);
  void enalbeButton(bool on);
  void hiddenButton(bool hidden);
  // YES shows "已收藏" and hides "收藏"; NO the other way round.
  void setButtonImg(bool collected);
  std::shared_ptr<platform::ui::Button> getButton(int tag);

private:
  using View::View;
  std::shared_ptr<platform::ui::Button> createImgTextButton(const std::string& image, const std::string& title,
                                                            const platform::ui::Rect& frame,
                                                            const platform::ui::Color& color,
                                                            platform::ui::ControlState state, int tag,
                                                            const std::string& simage,
                                                            const platform::ui::Color* scolor,
                                                            platform::ui::ControlState sstate);
  Action m_action;
  std::shared_ptr<platform::ui::Label> m_title;
};

#pragma once
// The video block under the player on short-video and topic pages: title,
// publish date ("发布：…") and play count ("播放：…"), "暂无" for what is
// missing. Main thread.

#include "platform/ui/View.h"

#include <memory>
#include <optional>
#include <string>

namespace platform::ui {
class Label;
}
class VmpEntityVideoBaseInfo;

class VMVideoDetailView : public platform::ui::View {
public:
  static std::shared_ptr<VMVideoDetailView> create(const platform::ui::Rect& frame);
  std::string class_name() const override { return "VMVideoDetailView"; }
  // Shows the item's name, release date and play count; nullptr empties it.
  void refreshDetailView(const std::shared_ptr<VmpEntityVideoBaseInfo>& item);
  static std::string getDateString(const std::optional<std::string>& date);
  const std::shared_ptr<platform::ui::Label>& titleLabel() const { return m_title; }
  const std::shared_ptr<platform::ui::Label>& dateLabel() const { return m_date; }
  const std::shared_ptr<platform::ui::Label>& countLabel() const { return m_count; }

private:
  using View::View;
  std::shared_ptr<platform::ui::Label> m_title, m_date, m_count;
  std::shared_ptr<platform::ui::View> m_line;
};

#pragma once
// The media profile block of the media detail panel (show type 1): the
// score at the right ("9" when the profile has none), director, actors,
// category and premiere, "暂无" for each that is missing (written back into
// the profile, as the panel's other readers expect). Main thread.

#include "platform/ui/View.h"

#include <memory>
#include <string>

namespace platform::ui {
class Label;
}
class VmpEntityMediaProfile;

class VMMediaDetailView : public platform::ui::View {
public:
  static std::shared_ptr<VMMediaDetailView> create(const platform::ui::Rect& frame, int showType);
  std::string class_name() const override { return "VMMediaDetailView"; }
  void refreshMediaDetailView(const std::shared_ptr<VmpEntityMediaProfile>& profile);
  int showType() const { return m_showType; }
  const std::shared_ptr<VmpEntityMediaProfile>& mediaDetail() const { return m_mediaDetail; }
  const std::shared_ptr<platform::ui::Label>& scoreLabel() const { return m_score; }
  const std::shared_ptr<platform::ui::Label>& directorLabel() const { return m_director; }
  const std::shared_ptr<platform::ui::Label>& actorLabel() const { return m_actor; }
  const std::shared_ptr<platform::ui::Label>& categoryLabel() const { return m_category; }
  const std::shared_ptr<platform::ui::Label>& premiereLabel() const { return m_premiere; }

private:
  using View::View;
  void createOtherInfoView();
  int m_showType = 1;
  std::shared_ptr<VmpEntityMediaProfile> m_mediaDetail;
  std::shared_ptr<platform::ui::Label> m_score, m_director, m_actor, m_category, m_premiere;
};

#pragma once
// The launch ad's countdown ring: a label showing the remaining seconds in
// a white disc, with an orange arc that grows as the seconds pass. Its
// owner sets the text; setupTimeProgress() also redraws. Main thread.

#include "platform/ui/Label.h"

#include <cstdint>

class VmpAdvtTimeCounter : public platform::ui::Label {
public:
  explicit VmpAdvtTimeCounter(const platform::ui::Rect& frame);
  std::string class_name() const override { return "VmpAdvtTimeCounter"; }

  void setupTotalTiem(std::uint64_t total) { m_totalTime = total; }
  // Remaining seconds.
  void setupTimeProgress(std::uint64_t current) { m_currentTime = current; }
  std::uint64_t currentTime() const { return m_currentTime; }
  std::uint64_t totalTime() const { return m_totalTime; }

  // The arc's share of the full circle (0 when there is no total): the
  // seconds already shown plus the one under way.
  double progressFraction() const;

  void draw_rect(platform::ui::GraphicsContext& ctx, const platform::ui::Rect& rect) override;

private:
  std::uint64_t m_currentTime = 0;
  std::uint64_t m_totalTime = 0;
};

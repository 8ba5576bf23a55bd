#pragma once
// The façade of the layout-code language: fills the view placeholders {N}
// of a format from a comma-separated name list and adds the constraints to
// a superview in one step; also the picture sizes and scales the catalogue
// measures against a 320-point design width (computed once, then cached).
// Shared instance; main thread.
#include "app/UI/Widgets/VmpLayoutConstraintGenerating.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/View.h"

#include <string>
#include <vector>

class VmpFastAutoLayouting {
public:
  static VmpFastAutoLayouting& sharedInstance();

  // False when a line was refused (its message in `errors`); the other
  // lines are added.
  bool fastAddLayoutConstraintsToSuperView(platform::ui::View* superview, const std::string& format,
                                           const VmpLayoutConstraintGenerating::Metrics& metrics,
                                           const VmpLayoutConstraintGenerating::Views& views,
                                           const std::string& viewsStr, std::vector<std::string>* errors = nullptr);
  bool addLayoutConstraintsToSuperView(platform::ui::View* superview, const std::string& format,
                                       const VmpLayoutConstraintGenerating::Metrics& metrics,
                                       const VmpLayoutConstraintGenerating::Views& views,
                                       std::vector<std::string>* errors = nullptr);
  bool addLayoutConstraintsToSuperView(platform::ui::View* superview, const std::vector<std::string>& lines,
                                       const VmpLayoutConstraintGenerating::Metrics& metrics,
                                       const VmpLayoutConstraintGenerating::Views& views,
                                       std::vector<std::string>* errors = nullptr);
  // {N} of `format` replaced by the N-th trimmed name of `viewsStr`.
  static std::string fillViewPlaceholders(const std::string& format, const std::string& viewsStr);

  // 1 still, 2 poster, 3 hot-app icon, 4 focus; other types the zero size.
  platform::ui::Size getImageViewSize(int imageType);
  // 0 single, 1 stills, 2 posters: the rate times `value`, rounded up;
  // other types `value` unchanged.
  double getRealValue(double value, int rateType);
  double getRateValue(int count, double width) const;

  double imageSpace() const { return m_image_space; }
  // Forgets the cached sizes and rates (tests change the screen).
  void resetCaches();

private:
  VmpFastAutoLayouting() = default;
  double screenWidth() const;

  double m_single_rate = 0;
  double m_stills_rate = 0;
  double m_posters_rate = 0;
  platform::ui::Size m_still_size;
  platform::ui::Size m_poster_size;
  platform::ui::Size m_hotapp_size;
  platform::ui::Size m_focus_size;
  double m_image_space = 10.0;
  double m_still_rate_wh = 145.0 / 82.0;
  double m_poster_rate_wh = 47.0 / 62.0;
  double m_focus_rate_wh = 2.0;
};

// The plain-function form of fastAddLayoutConstraintsToSuperView.
bool VmpFastAddLayoutConstraints(platform::ui::View* superview, const std::string& format,
                                 const VmpLayoutConstraintGenerating::Metrics& metrics,
                                 const VmpLayoutConstraintGenerating::Views& views, const std::string& viewsStr,
                                 std::vector<std::string>* errors = nullptr);

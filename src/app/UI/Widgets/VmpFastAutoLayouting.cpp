/*
 * Turns layout formats into constraints on a superview and works out picture sizes and scales from
 * the screen width. A format passes through fillViewPlaceholders() and the generator; the lines
 * that parse become constraints, while refused ones come back as messages and a false result.
 * Sizes and rates are kept in the shared instance from the first request on, with zero meaning not
 * yet computed, so resetCaches() must run before a changed screen width can show.
 */
#include "app/UI/Widgets/VmpFastAutoLayouting.h"

#include "app/Utility/VMUtility_SystemInfo.h"

#include <cmath>
#include <regex>

namespace {

// Through float first, which drops the tiny error of double arithmetic: 82.00000000000001 becomes
// 82, where a plain ceil would give 83.
double roundUp(double v) { return std::ceil(static_cast<double>(static_cast<float>(v))); }

std::string trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  const auto last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

} // namespace

VmpFastAutoLayouting& VmpFastAutoLayouting::sharedInstance() {
  // Never deleted, so it stays usable while other statics are destroyed at exit.
  static VmpFastAutoLayouting* instance = new VmpFastAutoLayouting();
  return *instance;
}

std::string VmpFastAutoLayouting::fillViewPlaceholders(const std::string& format, const std::string& viewsStr) {
  std::string out = format;
  size_t start = 0;
  int i = 1;
  while (true) {
    const auto comma = viewsStr.find(',', start);
    const std::string piece = trim(viewsStr.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    // The braces are part of the pattern, so {1} does not touch {10}. A number beyond the end of
    // the list finds no name and stays in the format.
    const std::regex pattern("\\{" + std::to_string(i) + "\\}", std::regex::icase);
    out = std::regex_replace(out, pattern, piece);
    // The last name has no comma after it, so the loop ends only after replacing it; an empty list
    // still makes one pass and replaces {1} with nothing.
    if (comma == std::string::npos) break;
    start = comma + 1;
    ++i;
  }
  return out;
}

bool VmpFastAutoLayouting::fastAddLayoutConstraintsToSuperView(platform::ui::View* superview, const std::string& format,
                                                               const VmpLayoutConstraintGenerating::Metrics& metrics,
                                                               const VmpLayoutConstraintGenerating::Views& views,
                                                               const std::string& viewsStr,
                                                               std::vector<std::string>* errors) {
  return addLayoutConstraintsToSuperView(superview, fillViewPlaceholders(format, viewsStr), metrics, views, errors);
}

bool VmpFastAutoLayouting::addLayoutConstraintsToSuperView(platform::ui::View* superview, const std::string& format,
                                                           const VmpLayoutConstraintGenerating::Metrics& metrics,
                                                           const VmpLayoutConstraintGenerating::Views& views,
                                                           std::vector<std::string>* errors) {
  if (!superview) return true;
  // Collected apart from the caller's list, which may already hold messages, so that the result
  // speaks for this call only.
  std::vector<std::string> refused;
  auto constraints = VmpLayoutConstraintGenerating::sharedInstance().generateWithString(format, metrics, &views, &refused);
  if (constraints) superview->add_constraints(*constraints);
  if (errors) errors->insert(errors->end(), refused.begin(), refused.end());
  return refused.empty();
}

bool VmpFastAutoLayouting::addLayoutConstraintsToSuperView(platform::ui::View* superview,
                                                           const std::vector<std::string>& lines,
                                                           const VmpLayoutConstraintGenerating::Metrics& metrics,
                                                           const VmpLayoutConstraintGenerating::Views& views,
                                                           std::vector<std::string>* errors) {
  if (!superview) return true;
  std::vector<std::string> refused;
  auto constraints = VmpLayoutConstraintGenerating::sharedInstance().generateWithArray(lines, metrics, &views, &refused);
  if (constraints) superview->add_constraints(*constraints);
  if (errors) errors->insert(errors->end(), refused.begin(), refused.end());
  return refused.empty();
}

double VmpFastAutoLayouting::screenWidth() const { return VMUtility_SystemInfo::iphoneScreenBounds().size.width; }

platform::ui::Size VmpFastAutoLayouting::getImageViewSize(int type) {
  const double w = screenWidth();
  auto cached = [](platform::ui::Size& field, auto compute) {
    if (field.width == 0 && field.height == 0) field = compute();
    return field;
  };
  switch (type) {
  case 1:
    return cached(m_still_size, [&] {
      // Two across with three gaps: at 320 wide, (320 - 30) / 2 = 145, and 145 / (145 / 82) gives
      // 82.
      const double width = (w - 3 * m_image_space) * 0.5;
      return platform::ui::Size{roundUp(width), roundUp(width / m_still_rate_wh)};
    });
  case 2:
    return cached(m_poster_size, [&] {
      // Three across with four gaps: (320 - 40) / 3 = 93.33, rounded up to 94. The height comes
      // from the unrounded width, 123.12, hence 124.
      const double width = (w - 4 * m_image_space) / 3;
      return platform::ui::Size{roundUp(width), roundUp(width / m_poster_rate_wh)};
    });
  case 3:
    return cached(m_hotapp_size, [&] {
      const double side = roundUp((w - 80) * 0.25);
      return platform::ui::Size{side, side};
    });
  case 4:
    return cached(m_focus_size, [&] { return platform::ui::Size{w, roundUp(w / m_focus_rate_wh)}; });
  default:
    return {};
  }
}

double VmpFastAutoLayouting::getRateValue(int n, double width) const {
  // Gaps keep their size and only the rest scales: for n = 2 at 414 wide the gaps take 30, so the
  // rate is 384 / 290, about 1.32.
  const double gaps = (2.0 * n - 1) * m_image_space;
  return (width - gaps) / (320 - gaps);
}

double VmpFastAutoLayouting::getRealValue(double value, int type) {
  const double w = screenWidth();
  double* field = nullptr;
  double rate = 1;
  switch (type) {
  case 0:
    field = &m_single_rate;
    rate = w >= 414 ? 1.5 : 1.0;
    break;
  case 1:
    field = &m_stills_rate;
    // Exact widths: one of 390, say, keeps the rate 1.
    rate = (w == 414 || w == 375) ? getRateValue(2, w) : 1.0;
    break;
  case 2:
    field = &m_posters_rate;
    rate = (w == 414 || w == 375) ? getRateValue(3, w) : 1.0;
    break;
  default:
    return value;
  }
  if (*field == 0) *field = rate;
  // At 375 wide type 1 has the rate 345 / 290, so a value of 100 becomes 118.97 and then 119.
  return roundUp(*field * value);
}

void VmpFastAutoLayouting::resetCaches() {
  m_single_rate = m_stills_rate = m_posters_rate = 0;
  m_still_size = m_poster_size = m_hotapp_size = m_focus_size = {};
}

bool VmpFastAddLayoutConstraints(platform::ui::View* superview, const std::string& format,
                                 const VmpLayoutConstraintGenerating::Metrics& metrics,
                                 const VmpLayoutConstraintGenerating::Views& views, const std::string& viewsStr,
                                 std::vector<std::string>* errors) {
  return VmpFastAutoLayouting::sharedInstance().fastAddLayoutConstraintsToSuperView(superview, format, metrics, views,
                                                                                   viewsStr, errors);
}

/*
 * Turns layout-code text into platform constraints. generateWithString cuts the text into lines
 * and hands them to generateWithArray, which for each line splits off the options, puts in the
 * metric keys, checks the view names and calls the visual-format parser. Apart from the option
 * table, which is filled once, no state is kept between calls.
 */
#include "app/UI/Widgets/VmpLayoutConstraintGenerating.h"

#include <regex>

namespace LF = platform::ui::LayoutFormat;

VmpLayoutConstraintGenerating& VmpLayoutConstraintGenerating::sharedInstance() {
  // The instance is never deleted, so it stays usable while other static objects are being
  // destroyed at exit.
  static VmpLayoutConstraintGenerating* instance = new VmpLayoutConstraintGenerating();
  return *instance;
}

// Codes are looked up whole and by exact case: "AL" does not find "al".
VmpLayoutConstraintGenerating::VmpLayoutConstraintGenerating()
    : m_opts{{"al", LF::kAlignAllLeft},
             {"ar", LF::kAlignAllRight},
             {"at", LF::kAlignAllTop},
             {"ab", LF::kAlignAllBottom},
             {"ald", LF::kAlignAllLeading},
             {"atrl", LF::kAlignAllTrailing},
             {"acx", LF::kAlignAllCenterX},
             {"acy", LF::kAlignAllCenterY},
             {"abl", LF::kAlignAllBaseline},
             {"albl", LF::kAlignAllLastBaseline},
             {"afbl", LF::kAlignAllFirstBaseline},
             {"am", LF::kAlignmentMask},
             {"dltt", LF::kDirectionLeadingToTrailing},
             {"dltr", LF::kDirectionLeftToRight},
             {"drtl", LF::kDirectionRightToLeft},
             {"dm", LF::kDirectionMask}} {}

std::optional<platform::ui::LayoutConstraints> VmpLayoutConstraintGenerating::generateWithString(
    const std::string& format, const Metrics& metrics, const Views* views, std::vector<std::string>* errors) const {
  if (format.empty()) return std::nullopt;
  std::vector<std::string> lines;
  size_t start = 0;
  // Every comma ends a line, inside parentheses too; a line that needs a comma of its own has to
  // go through generateWithArray. "a,b," yields "a", "b" and an empty last line, which is skipped
  // later.
  for (size_t comma; (comma = format.find(',', start)) != std::string::npos; start = comma + 1)
    lines.push_back(format.substr(start, comma - start));
  lines.push_back(format.substr(start));
  return generateWithArray(lines, metrics, views, errors);
}

std::optional<platform::ui::LayoutConstraints> VmpLayoutConstraintGenerating::generateWithArray(
    const std::vector<std::string>& lines, const Metrics& metrics, const Views* views,
    std::vector<std::string>* errors) const {
  // No lines at all gives nullopt, while lines that were all skipped give an empty list, so a
  // caller can tell the two apart.
  if (lines.empty()) return std::nullopt;
  platform::ui::LayoutConstraints out;
  for (const auto& line : lines) {
    if (line.empty()) continue;
    const auto dollar = line.find('$');
    // Without a "$" the position is npos and substr takes the whole line. Only the visual part is
    // trimmed below; a space among the option codes makes that code unknown.
    std::string visual = line.substr(0, dollar);
    const std::string options = dollar == std::string::npos ? "" : line.substr(dollar + 1);
    const auto first = visual.find_first_not_of(" \t");
    const auto last = visual.find_last_not_of(" \t");
    visual = first == std::string::npos ? "" : visual.substr(first, last - first + 1);
    std::map<std::string, double> dic;
    if (!metrics.empty()) visual = stringWithReplaceMetrics(visual, metrics, dic);
    if (!checkFormatString(visual, views)) continue;
    const auto result = platform::ui::constraints_with_visual_format(visual, parseOptions(options), dic,
                                                                     views ? *views : Views{});
    if (!result.ok()) {
      // Skipped, not raised: a raise would end the application over one
      // misplaced view; the caller reports the message.
      if (errors) errors->push_back(result.error);
      continue;
    }
    out.insert(out.end(), result.constraints.begin(), result.constraints.end());
  }
  return out;
}

std::string VmpLayoutConstraintGenerating::stringWithReplaceMetrics(const std::string& line, const Metrics& metrics,
                                                                    std::map<std::string, double>& dic) const {
  dic.clear();
  std::string out = line;
  for (size_t i = 0; i < metrics.size(); ++i) {
    const auto& m = metrics[i];
    if (m.key.empty() || !m.value) continue;
    // N counts from 1 over all metrics, including those skipped for lack of a key or value. With
    // metrics gap=8 and pad=12, "|-{*2}-[a]" becomes "|-pad-[a]".
    const std::regex pattern("\\{\\*" + std::to_string(i + 1) + "\\}", std::regex::icase);
    out = std::regex_replace(out, pattern, m.key);
    // Each usable metric enters the dictionary even if no marker names it, so a line may also
    // write the key directly. For a repeated key the last value wins.
    dic[m.key] = *m.value;
  }
  return out;
}

unsigned VmpLayoutConstraintGenerating::parseOptions(const std::string& text) const {
  if (text.empty()) return 0;
  unsigned bits = 0;
  size_t start = 0;
  while (true) {
    const auto amp = text.find('&', start);
    const std::string piece = text.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    // "acx&al" gives the centre-x and left bits together; an unknown code adds nothing.
    if (auto it = m_opts.find(piece); it != m_opts.end()) bits |= it->second;
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return bits;
}

// Checks the names that follow each "[" up to "(" or "]", so "[a(50)]" looks up "a". Names inside
// the parentheses are left to the parser. Without a dictionary, a line that names a view fails.
bool VmpLayoutConstraintGenerating::checkFormatString(const std::string& line, const Views* views) const {
  size_t pos = 0;
  while ((pos = line.find('[', pos)) != std::string::npos) {
    const auto end = line.find_first_of("(]", pos + 1);
    // An unclosed bracket passes on purpose of the result: the parser then sees the line and its
    // refusal reaches the error list.
    if (end == std::string::npos) return true;
    const std::string name = line.substr(pos + 1, end - pos - 1);
    if (!views || !views->count(name)) return false;
    pos = end + 1;
  }
  return true;
}

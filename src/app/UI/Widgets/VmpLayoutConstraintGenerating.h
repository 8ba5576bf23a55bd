#pragma once
// The layout-code language over the platform's visual format: a format text
// holds lines separated by ","; a line may end in "$" and option codes
// joined by "&" ("acx&al"); {*N} stands for the key of the N-th metric.
// A line naming a view the dictionary does not bind is skipped; a line the
// visual-format parser refuses is skipped too and its message handed to the
// caller, who reports it. Raising the parser's error instead, as the
// platform's own parser does with nothing above to catch it, would stop the
// whole application over one misplaced view. Shared instance; main thread.
#include "platform/ui/LayoutConstraint.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct VmpMetric {
  std::string key;
  std::optional<double> value;
};

class VmpLayoutConstraintGenerating {
public:
  using Views = std::map<std::string, std::shared_ptr<platform::ui::View>>;
  using Metrics = std::vector<VmpMetric>;

  static VmpLayoutConstraintGenerating& sharedInstance();

  // nullopt for an empty format; `errors` (when given) receives one message
  // per refused line.
  std::optional<platform::ui::LayoutConstraints> generateWithString(const std::string& format, const Metrics& metrics,
                                                                   const Views* views,
                                                                   std::vector<std::string>* errors = nullptr) const;
  std::optional<platform::ui::LayoutConstraints> generateWithArray(const std::vector<std::string>& lines,
                                                                  const Metrics& metrics, const Views* views,
                                                                  std::vector<std::string>* errors = nullptr) const;
  std::string stringWithReplaceMetrics(const std::string& line, const Metrics& metrics,
                                       std::map<std::string, double>& dic) const;
  unsigned parseOptions(const std::string& text) const;
  bool checkFormatString(const std::string& line, const Views* views) const;
  const std::map<std::string, unsigned>& optsMap() const { return m_opts; }

private:
  VmpLayoutConstraintGenerating();
  std::map<std::string, unsigned> m_opts;
};

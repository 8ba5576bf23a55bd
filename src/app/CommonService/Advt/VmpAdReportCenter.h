#pragma once
// Routes one monitor URL by its provider: "miaozhen" and "admaster" to the
// monitoring SDK's view or click tracking; "velmorin" and "general" straight
// to the report server through the statistics sender's cookie report (the
// service's own view report gets the showing time in milliseconds as "t");
// any other provider, or none, is dropped. Providers compare exactly.
// Stateless apart from the replaceable direct sender (tests). Main thread.

#include "app/Utility/VmpFoundation.h"
#include "platform/Value.h"

#include <functional>
#include <optional>
#include <string>

class VmpAdReportCenter {
public:
  using DirectSender = std::function<void(const std::string& url, const std::optional<pf::Dictionary>& params)>;
  // Replaces the direct sender; an empty one restores the statistics sender.
  static void setDirectSender(DirectSender sender);

  static void viewReport(const std::optional<std::string>& provider, const std::optional<std::string>& url,
                         double time);
  static void clickReport(const std::optional<std::string>& provider, const std::optional<std::string>& url);

  static bool isMZMonitorURL(const std::optional<std::string>& provider);
  static bool isAdmasterURL(const std::optional<std::string>& provider);
  static bool isVelmorinURL(const std::optional<std::string>& provider);
  static bool isGeneralURL(const std::optional<std::string>& provider);

  static void mzMonitorViewReport(const std::optional<std::string>& url);
  static void mzMonitorClickReport(const std::optional<std::string>& url);
  static void admasterViewReport(const std::optional<std::string>& url) { mzMonitorViewReport(url); }
  static void admasterClickReport(const std::optional<std::string>& url) { mzMonitorClickReport(url); }
  static void velmorinViewReport(const std::optional<std::string>& url, double time);
  static void velmorinClickReport(const std::optional<std::string>& url) { directReport(url, std::nullopt); }
  static void generalViewReport(const std::optional<std::string>& url) { directReport(url, std::nullopt); }
  static void generalClickReport(const std::optional<std::string>& url) { directReport(url, std::nullopt); }
  static void directReport(const std::optional<std::string>& url, const std::optional<pf::Dictionary>& params);

  // The URL of the service's own view report: `t` = time × 1000 as a
  // 32-bit integer, set by the URL-parameter rule (a present value stays).
  static std::string velmorinViewUrl(const std::string& url, double time);
};

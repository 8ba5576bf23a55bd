/*
 * Sends one monitor URL down the path its provider string selects: the monitoring SDK, or a direct
 * path ending in a replaceable function or the statistics sender. A report passes the provider
 * test, then a per-provider function that drops a missing URL or leaves that to directReport().
 * The replaceable function is the only state kept here, and direct reports read it under one
 * mutex.
 */
#include "app/CommonService/Advt/VmpAdReportCenter.h"

#include "app/CommonService/Advt/VmpAdMonitorSdk.h"
#include "app/CommonService/VmpReportInterface.h"
#include "app/Utility/VMUtility_UrlString.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

namespace {

std::mutex g_ad_report_center_mutex;
VmpAdReportCenter::DirectSender g_sender; // guarded by g_ad_report_center_mutex

// An absent provider matches no name, and case counts: "Miaozhen" is not "miaozhen", so its report
// goes nowhere.
bool is(const std::optional<std::string>& provider, const char* name) { return provider && *provider == name; }

} // namespace

void VmpAdReportCenter::setDirectSender(DirectSender sender) {
  std::lock_guard lock(g_ad_report_center_mutex);
  g_sender = std::move(sender);
}

bool VmpAdReportCenter::isMZMonitorURL(const std::optional<std::string>& p) { return is(p, "miaozhen"); }
bool VmpAdReportCenter::isAdmasterURL(const std::optional<std::string>& p) { return is(p, "admaster"); }
bool VmpAdReportCenter::isVelmorinURL(const std::optional<std::string>& p) { return is(p, "velmorin"); }
bool VmpAdReportCenter::isGeneralURL(const std::optional<std::string>& p) { return is(p, "general"); }

void VmpAdReportCenter::viewReport(const std::optional<std::string>& provider, const std::optional<std::string>& url,
                                   double time) {
  // The names differ, so at most one branch runs. Only the velmorin branch uses the time, which is
  // in seconds.
  if (isMZMonitorURL(provider)) mzMonitorViewReport(url);
  else if (isAdmasterURL(provider)) admasterViewReport(url);
  else if (isVelmorinURL(provider)) velmorinViewReport(url, time);
  else if (isGeneralURL(provider)) generalViewReport(url);
}

void VmpAdReportCenter::clickReport(const std::optional<std::string>& provider,
                                    const std::optional<std::string>& url) {
  if (isMZMonitorURL(provider)) mzMonitorClickReport(url);
  else if (isAdmasterURL(provider)) admasterClickReport(url);
  else if (isVelmorinURL(provider)) velmorinClickReport(url);
  else if (isGeneralURL(provider)) generalClickReport(url);
}

void VmpAdReportCenter::mzMonitorViewReport(const std::optional<std::string>& url) {
  if (url) VmpAdMonitorSdk::shared()->viewTrack(*url);
}

void VmpAdReportCenter::mzMonitorClickReport(const std::optional<std::string>& url) {
  if (url) VmpAdMonitorSdk::shared()->clickTrack(*url);
}

std::string VmpAdReportCenter::velmorinViewUrl(const std::string& url, double time) {
  // Truncated toward zero and kept inside 32 bits, so a huge or broken time
  // cannot overflow the conversion.
  double ms = std::trunc(time * 1000.0);
  // NaN and infinity become 0 first, because clamp would let NaN through and casting NaN to an
  // integer is undefined.
  if (!std::isfinite(ms)) ms = 0;
  // A double holds both bounds exactly, so the cast below stays in range: 1e12 seconds is 1e15 ms
  // and comes out as 2147483647.
  ms = std::clamp(ms, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                  static_cast<double>(std::numeric_limits<std::int32_t>::max()));
  std::string out = url;
  VMUtility_UrlString::addKeyValueToURL("t", std::to_string(static_cast<std::int32_t>(ms)), out);
  return out;
}

void VmpAdReportCenter::velmorinViewReport(const std::optional<std::string>& url, double time) {
  // Checked here because the URL is read to build the new one, before directReport() makes its own
  // check.
  if (!url) return;
  directReport(velmorinViewUrl(*url, time), std::nullopt);
}

void VmpAdReportCenter::directReport(const std::optional<std::string>& url,
                                     const std::optional<pf::Dictionary>& params) {
  if (!url) return;
  DirectSender sender;
  {
    // Copied under the lock but called after it is released, so a sender may itself call
    // setDirectSender() without deadlocking on this non-recursive mutex.
    std::lock_guard lock(g_ad_report_center_mutex);
    sender = g_sender;
  }
  if (sender) sender(*url, params);
  else VmpReportInterface::sharedInstance()->directCookieReport(*url, params);
}

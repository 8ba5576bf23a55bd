/*
 * Captures what a report sender would send, with no network, and takes the captured URLs apart for
 * checks. The fixture replaces the sender's HTTP step with a function that stores each URL in a
 * list guarded by a mutex. Tests read copies of that list, and the helpers split a URL into its
 * path and query pairs so that values can be looked up by key. The sender is a shared instance, so
 * it is released both before and after a test.
 */
#pragma once
// Test support for the statistics records: a fresh context (home, defaults,
// manual clock, fake web API), a fixed provider, and the sender's HTTP step
// and kernel service captured.

#include "app/CommonService/VmpLowerReportRecorder.h"
#include "app/CommonService/VmpReportInterface.h"
#include "app/Utility/VmpTestSupport.h"
#include "foundation/VmSettings.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vmp_test {

class FixedProvider : public VmpReportInterfaceProtocol {
public:
  std::optional<std::string> getClientType() const override { return std::string("ipad"); }
  std::optional<std::string> getProductVer() const override { return std::string("3.2.1"); }
  std::optional<std::string> getChannelID() const override { return std::string("0"); }
  std::optional<std::string> getUserid() const override { return std::string(); }
  std::int64_t getCurrentNetworkStatus() const override { return status; }
  std::optional<std::string> getApptype() const override { return std::string("ipad_app_main"); }
  std::optional<std::string> getLocation() const override { return std::string(); }
  std::optional<std::string> getMessageId() const override { return std::string(); }
  // Public so that a test can change the network status the provider returns; the other answers
  // are constants.
  std::int64_t status = 1;
};

using Query = std::vector<std::pair<std::string, std::string>>;

// The path and the key/value pairs of a URL, in order (values still escaped).
inline std::pair<std::string, Query> splitUrl(const std::string& url) {
  const auto q = url.find('?');
  Query pairs;
  std::string rest = q == std::string::npos ? std::string() : url.substr(q + 1);
  size_t start = 0;
  // Each turn takes the text up to the next "&": "a=1&b" yields ("a", "1") and ("b", ""), and a
  // trailing "&" adds a pair of empty strings.
  while (!rest.empty() && start <= rest.size()) {
    size_t amp = rest.find('&', start);
    if (amp == std::string::npos) amp = rest.size();
    const std::string pair = rest.substr(start, amp - start);
    const auto eq = pair.find('=');
    pairs.emplace_back(pair.substr(0, eq), eq == std::string::npos ? "" : pair.substr(eq + 1));
    start = amp + 1;
  }
  const std::string head = url.substr(0, q);
  const auto slash = head.find('/', head.find("//") + 2);
  return {slash == std::string::npos ? "" : head.substr(slash), pairs};
}

inline std::string valueOf(const Query& q, const std::string& key) {
  for (const auto& [k, v] : q)
    if (k == key) return v;
  // Differs from an empty string, so a missing key can be told from a key sent without a value.
  return "<absent>";
}

inline std::vector<std::string> keysOf(const Query& q) {
  std::vector<std::string> keys;
  for (const auto& kv : q) keys.push_back(kv.first);
  return keys;
}

class StatsTest : public ContextTest {
protected:
  StatsTest() {
    VM::settings_set("app_stat_host", "stats.test:81");
    VM::settings_set("partner_report_host", "partner.test");
    // A sender left from before is dropped first, so the stubs below go to the one this test uses.
    VmpReportInterface::releaseInstance();
    m_sender = VmpReportInterface::sharedInstance();
    m_sender->setReportProvider(m_provider);
    m_sender->setLowerService(m_kernel);
    m_sender->setHttpSender([this](const std::string& url, VmpReportInterface::HttpKind kind) {
      // URL and kind are added under one lock, so the same index in both lists means the same
      // request.
      std::lock_guard lock(m_mutex);
      m_http.push_back(url);
      m_kinds.push_back(kind);
    });
  }
  ~StatsTest() override {
    VmpReportInterface::releaseInstance();
    VM::settings_reset();
  }
  std::vector<std::string> http() {
    std::lock_guard lock(m_mutex);
    return m_http;
  }
  // The paths of the reports sent so far, in order.
  std::vector<std::string> paths() {
    std::vector<std::string> out;
    for (const auto& url : http()) out.push_back(splitUrl(url).first);
    return out;
  }
  Query last(const std::string& path) {
    // One copy is kept because rbegin() and rend() must come from the same vector.
    const auto all = http();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
      if (splitUrl(*it).first == path) return splitUrl(*it).second;
    // With no report for the path the query is empty, and valueOf() then returns "<absent>".
    return {};
  }
  void clearSent() {
    std::lock_guard lock(m_mutex);
    m_http.clear();
    m_kinds.clear();
    m_kernel->clear();
  }

  std::shared_ptr<FixedProvider> m_provider = std::make_shared<FixedProvider>();
  std::shared_ptr<VmpLowerReportRecorder> m_kernel = std::make_shared<VmpLowerReportRecorder>();
  std::shared_ptr<VmpReportInterface> m_sender;
  std::mutex m_mutex;
  std::vector<std::string> m_http;
  std::vector<VmpReportInterface::HttpKind> m_kinds;
};

} // namespace vmp_test

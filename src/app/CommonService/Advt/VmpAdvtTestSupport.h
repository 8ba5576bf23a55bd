#pragma once
// Test doubles of the advertising module: a provider with settable answers,
// a monitoring SDK that records what it is told, and a direct-report sink.
// Installing them replaces the shared facade's provider, the shared SDK and
// the report centre's sender until the fixture ends.

#include "app/CommonService/Advt/VMAdvtInterface.h"
#include "app/CommonService/Advt/VmpAdMonitorSdk.h"
#include "app/CommonService/Advt/VmpAdReportCenter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace advt_test {

class FakeProvider : public VMAdvtInterfaceProtocol {
public:
  std::optional<std::string> clientType = "ipad";
  std::optional<std::string> userid;
  std::int64_t network = 1;
  bool audit = false;

  std::optional<std::string> getClientType() override { return clientType; }
  std::optional<std::string> getProductVer() override { return "2.0.9.2"; }
  std::optional<std::string> getChannelID() override { return "0"; }
  std::optional<std::string> getUserid() override { return userid; }
  std::optional<std::string> getLocation() override { return std::nullopt; }
  std::int64_t getCurrentNetworkStatus() override { return network; }
  bool getIsAudit() override { return audit; }
  std::optional<std::string> getIRReportAppKey() override { return "key"; }
  std::optional<std::string> getConfigFile() override { return "ipad-aconfig"; }
};

class RecordingSdk : public VmpAdMonitorSdk {
public:
  std::vector<std::string> events; // "view <url>", "click <url>", "bg", "fg", "term", "start <key>"
  void startAnalytics(const std::string& key, const std::string&) override { events.push_back("start " + key); }
  void appEvent(AppEvent e) override {
    events.push_back(e == AppEvent::kBackground ? "bg" : e == AppEvent::kForeground ? "fg" : "term");
  }
  void viewTrack(const std::string& url) override { events.push_back("view " + url); }
  void clickTrack(const std::string& url) override { events.push_back("click " + url); }
};

class AdvtFixture : public ::testing::Test {
protected:
  void SetUp() override {
    VMAdvtInterface::releaseInstance();
    provider = std::make_shared<FakeProvider>();
    VMAdvtInterface::sharedInstance()->setInterfaceDelegate(provider);
    sdk = std::make_shared<RecordingSdk>();
    VmpAdMonitorSdk::setShared(sdk);
    VmpAdReportCenter::setDirectSender(
        [this](const std::string& url, const std::optional<pf::Dictionary>&) { direct.push_back(url); });
  }
  void TearDown() override {
    VmpAdReportCenter::setDirectSender(nullptr);
    VmpAdMonitorSdk::setShared(nullptr);
    VMAdvtInterface::releaseInstance();
  }

  std::shared_ptr<FakeProvider> provider;
  std::shared_ptr<RecordingSdk> sdk;
  std::vector<std::string> direct; // URLs sent straight to the report server
};

} // namespace advt_test

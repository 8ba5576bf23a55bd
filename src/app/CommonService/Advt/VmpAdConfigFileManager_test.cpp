/*
 * Drives a configuration file manager through a sender that only records, a defaults store in a
 * temporary directory and a notification center of its own. make() builds the manager, whose
 * start-up request lands in `sent` and its completion in `pending`; answer() then completes the
 * oldest one on the test's thread. The tests compare the current file, the stored dictionary, the
 * SDK's URL and the number of announcements. The last test leaves the manager aside and checks the
 * facade and its provider.
 */
#include "app/CommonService/Advt/VMAdvtInterfaceProvider.h"
#include "app/CommonService/Advt/VmpAdConfigFileManager.h"
#include "app/CommonService/Advt/VmpAdvtTestSupport.h"
#include "app/Utility/SafeParser.h"
#include "app/Utility/VMUtility_UrlString.h"

#include "platform/Application.h"

#include <filesystem>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The manager gets plain pointers to `defaults` and `center`, and its sender captures the fixture.
// Each test therefore keeps the manager as a local, which is gone before the members are.
class ConfigFileTest : public advt_test::AdvtFixture {
protected:
  void SetUp() override {
    AdvtFixture::SetUp();
    // Process id and test name keep parallel runs apart; the removal below clears what an earlier
    // run with the same id left behind.
    dir = fs::temp_directory_path() / ("advt-config-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    defaults = std::make_unique<pf::UserDefaults>((dir / "defaults.plist").string());
    center = pf::NotificationCenter::create();
    updates = center->observe(VmpAdConfigFileManager::kUpdatedNotification, [this](const pf::Notification&) { ++posted; });
  }
  void TearDown() override {
    fs::remove_all(dir);
    AdvtFixture::TearDown();
  }

  std::shared_ptr<VmpAdConfigFileManager> make() {
    VmpAdConfigFileManager::Environment env;
    env.defaults = defaults.get();
    env.center = center.get();
    env.configUrl = "http://config.test/interface/config";
    env.sender = [this](const pf::Dictionary& query, const pf::Dictionary& other, VmpAdConfigFileManager::Complete done) {
      // The query is joined to the address here, so a test can compare the whole request as one
      // string.
      sent.push_back(VMUtility_UrlString::urlWithJointUrl(other.at("absoluteUrl").to_string(), query));
      pending.push_back(std::move(done));
    };
    return VmpAdConfigFileManager::create(std::move(env));
  }

  // Completes the oldest pending request with a network answer of `body`
  // (a JSON object) or a failure (nullopt).
  void answer(const std::optional<std::string>& body, int sourceType = 2) {
    // A failed ASSERT returns from this helper only; the calling test goes on.
    ASSERT_FALSE(pending.empty());
    // The completion leaves the queue before it runs, so a request sent from inside it is simply
    // appended.
    auto done = pending.front();
    pending.erase(pending.begin());
    VMDisToUIDelegateEntity r;
    r.dataType = 62;
    if (body) {
      auto file = std::make_shared<VmpAdConfigFile>();
      file->loadFromDic(*SafeParser::JSONObjectWithString(*body));
      r.returnObj = file;
      r.dataSourceType = sourceType;
    } else {
      // A failure has a non-zero returnType and no returnObj; `sourceType` is not used for it.
      r.returnType = 1;
    }
    done(r);
  }

  pf::Dictionary stored() const { return defaults->dictionary_for_key(VmpAdConfigFileManager::kDefaultsKey).value_or(pf::Dictionary{}); }

  fs::path dir;
  std::unique_ptr<pf::UserDefaults> defaults;
  std::shared_ptr<pf::NotificationCenter> center;
  pf::Observation updates;
  int posted = 0;
  std::vector<std::string> sent;
  std::vector<VmpAdConfigFileManager::Complete> pending;
};

TEST_F(ConfigFileTest, StartupSendsTheExactRequestAndStoresTheAnswer) {
  auto manager = make();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], "http://config.test/interface/config?client=ipad&file=ipad-aconfig&fmt=json&ver=2.0.9.2");
  EXPECT_EQ(manager->configFile(), nullptr);

  answer(R"({"icon_ad":"","online_preroll_ad":"http://ads/pre","mma_config":"http://mma/cfg"})");
  ASSERT_NE(manager->configFile(), nullptr);
  // An empty text counts as present: it is kept and stored as "", while a key the answer lacked is
  // not written at all.
  EXPECT_EQ(manager->configFile()->icon_ad, "");
  EXPECT_EQ(manager->configFile()->urlForPlacement(5), "http://ads/pre");
  EXPECT_EQ(sdk->configURL(), "http://mma/cfg");
  EXPECT_EQ(posted, 1);
  const auto copy = stored();
  EXPECT_EQ(copy.at("icon_ad").to_string(), "");
  EXPECT_EQ(copy.count("frontpage_feed_ad"), 0u);
}

TEST_F(ConfigFileTest, AnswersThatCarryNoFileChangeNothing) {
  auto manager = make();
  answer(R"({"launch_pic_ad":"http://ads/launch"})");
  const auto before = stored();
  // Shared pointers compare by identity, so even a replacement with equal contents would fail the
  // checks below.
  const auto kept = manager->configFile();

  struct Case {
    const char* name;
    std::optional<std::string> body;
    int source;
  };
  // The cache row holds a well-formed file with another URL, so only its source value 1 can be the
  // reason it is refused.
  const Case cases[] = {
      {"failed request", std::nullopt, 2},
      {"cache answer", R"({"launch_pic_ad":"http://cache/old"})", 1},
  };
  for (const auto& c : cases) {
    manager->refreshAdConfigFile();
    answer(c.body, c.source);
    EXPECT_EQ(manager->configFile(), kept) << c.name;
    EXPECT_EQ(stored(), before) << c.name;
  }
  manager->loadConfigFileEnd(nullptr);
  EXPECT_EQ(manager->configFile(), kept);
  EXPECT_EQ(posted, 1);
}

TEST_F(ConfigFileTest, StoredCopyIsUsedAtOnceAndNoNetworkSkipsRefreshes) {
  pf::Dictionary copy;
  copy["local_pause_ad"] = std::string("http://ads/pause");
  copy["mma_config"] = std::string("http://mma/stored");
  copy["unknown"] = std::string("ignored");
  defaults->set(VmpAdConfigFileManager::kDefaultsKey, pf::Value(copy));

  auto manager = make();
  ASSERT_NE(manager->configFile(), nullptr);
  EXPECT_EQ(manager->configFile()->local_pause_ad, "http://ads/pause");
  EXPECT_FALSE(manager->configFile()->icon_ad.has_value());
  EXPECT_EQ(sdk->configURL(), "http://mma/stored");
  // A stored copy does not replace the start-up request; one is sent all the same.
  EXPECT_EQ(sent.size(), 1u);

  // Status 3 is set after the start-up request went out, so the count stays at 1 when the
  // background notification finds no network.
  provider->network = 3;
  center->post(pf::Application::kDidEnterBackgroundNotification);
  EXPECT_EQ(sent.size(), 1u);
}

TEST_F(ConfigFileTest, BackgroundAndForegroundEachRefreshAndTheLastAnswerWins) {
  auto manager = make();
  answer(R"({"icon_ad":"first"})");
  center->post(pf::Application::kDidEnterBackgroundNotification);
  center->post(pf::Application::kWillEnterForegroundNotification);
  // Start-up, background and foreground make three requests. The first is already answered, so two
  // are pending here and are answered in the order they were sent.
  ASSERT_EQ(sent.size(), 3u);
  answer(R"({"icon_ad":"second"})");
  answer(R"({"icon_ad":"third","frontpage_feed_ad":"feed"})");
  EXPECT_EQ(manager->configFile()->icon_ad, "third");
  EXPECT_EQ(stored().at("icon_ad").to_string(), "third");
  EXPECT_EQ(posted, 3);
}

TEST(AdFacade, ProviderAnswersAndEmptyFacade) {
  VMAdvtInterface::releaseInstance();
  const auto facade = VMAdvtInterface::sharedInstance();
  EXPECT_EQ(facade, VMAdvtInterface::sharedInstance());
  EXPECT_EQ(facade->clientType(), "");
  // Without a provider the status is 0, which is not the 3 that stands for no network.
  EXPECT_EQ(facade->currentNetworkStatus(), 0);
  EXPECT_FALSE(facade->isAudit());
  EXPECT_FALSE(facade->configFile().has_value());

  VMAdvtInterfaceProvider provider;
  EXPECT_EQ(provider.getClientType(), "ipad");
  EXPECT_EQ(provider.getProductVer(), "2.0.9.2");
  EXPECT_EQ(provider.getChannelID(), "0");
  EXPECT_EQ(provider.getConfigFile(), "ipad-aconfig");
  VMAdvtInterface::releaseInstance();
  // `facade` still owns the old object, so the new one cannot reuse its address and the comparison
  // is reliable.
  EXPECT_NE(VMAdvtInterface::sharedInstance(), facade);
  VMAdvtInterface::releaseInstance();
}

} // namespace

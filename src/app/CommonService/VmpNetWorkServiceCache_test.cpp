/*
 * Checks the cache rules from matching to start-up, plus the request map. The fixture gives each
 * rule test its own home directory and a new cache instance, because the instance and the resource
 * path are shared by the whole process. Rules reach the cache by direct install, from a property
 * list on disk or from a stored copy; tests that start a refresh point it at a local address where
 * nothing answers. The request map test uses neither the fixture nor the cache.
 */
#include "app/CommonService/VmpNetWorkServiceCache.h"

#include "app/CommonService/VMDistributeBase.h"
#include "app/CommonService/VMNetWorkServiceBase.h"
#include "app/CommonService/VmpNetworkRequestMap.h"
#include "app/Utility/SafeParser.h"
#include "app/Utility/VMLocalFilePathManager.h"
#include "foundation/VmSettings.h"
#include "platform/AppHome.h"
#include "platform/Bundle.h"
#include "platform/ManualClock.h"
#include "platform/PropertyList.h"
#include "vm_test_dirs.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// The parse result is dereferenced unchecked, so the text passed in must be valid JSON.
std::shared_ptr<VmpNetworkCacheConfigEntity> rules(std::string_view json) {
  return VmpNetworkCacheConfigEntity::fromRulesDictionary(*SafeParser::JSONObjectWithString(json));
}

class CacheRulesTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Process id and test name keep runs that overlap out of each other's files.
    m_root = fs::temp_directory_path() / ("vm.cacherules." + std::to_string(::getpid()) + "." +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_root);
    // The root is set before the singletons are dropped, so their next instances are built with
    // the new directory in place.
    pf::AppHome::set_root((m_root / "home").string());
    VMLocalFilePathManager::releaseInstance();
    VmpNetWorkServiceCache::releaseInstance();
  }
  void TearDown() override {
    VmpNetWorkServiceCache::releaseInstance();
    // The main bundle is process-wide, so its path is cleared for the tests that follow.
    pf::Bundle::main().set_resource_path("");
    fs::remove_all(m_root);
  }
  fs::path m_root;
};

// The six rules cover order, the whole-URL match, a broken expression, a missing pattern and a
// limit that is no number.
TEST_F(CacheRulesTest, FirstRuleThatMatchesTheWholeUrlDecides) {
  auto config = rules(R"({"rules": [
      {"pattern": "http://pmedia\\.x/.*", "expireInMillis": "0"},
      {"pattern": "http://pmedia\\.x/v5/media/episode\\?.*", "expireInMillis": 600000},
      {"pattern": "([", "expireInMillis": "5"},
      {"pattern": "http://pvideo\\.x/v5/video/top", "expireInMillis": "1500"},
      {"expireInMillis": "7"},
      {"pattern": ".*/search/.*", "expireInMillis": "abc"}]})");
  const auto compiled = VmpNetWorkServiceCache::sharedInstance();
  compiled->install(config);
  struct Case {
    const char* url;
    std::optional<double> seconds;
  } cases[] = {
      {"http://pmedia.x/v5/media/episode?id=7", 0.0},   // the first rule wins over the closer second
      {"http://pvideo.x/v5/video/top", 1.5},
      {"http://pvideo.x/v5/video/top?id=1", std::nullopt}, // a pattern matches the whole URL only
      {"xhttp://pvideo.x/v5/video/top", std::nullopt},
      {"http://psearch.x/v5/search/media", 0.0},          // a limit that is not a number reads as 0
      {"http://other/", std::nullopt},
  };
  // Comparing optionals tells a match with limit 0 from no match at all: the first case expects
  // 0.0 where the second rule would have given 600.
  for (const auto& c : cases) EXPECT_EQ(compiled->matchRule(c.url), c.seconds) << c.url;
  ASSERT_TRUE(compiled->downloadCacheConfig());
  // The broken and the pattern-less rule count too, since compile() keeps them without an
  // expression.
  EXPECT_EQ(compiled->downloadCacheConfig()->rules.size(), 6u);
  EXPECT_FALSE(compiled->downloadCacheConfig()->rules[2].regex); // "([" is not an expression
}

// The password login (key 40) carries the password in its address: no rule
// makes it a cached request, while another key with the same address is.
TEST_F(CacheRulesTest, ThePasswordLoginIsNeverCached) {
  VmpNetWorkServiceCache::sharedInstance()->install(
      rules(R"({"rules": [{"pattern": ".*", "expireInMillis": "600000"}]})"));
  VMNetWorkServiceBase::registerClass("CacheRulesTestService",
                                      [] { return std::make_shared<VMNetWorkServiceBase>(); });
  auto distribute = std::make_shared<VMDistributeBase>();
  // Key 41 is the control: the rule ".*" matches the same address, so only the key can make the
  // difference.
  for (const std::uint64_t key : {40u, 41u}) {
    auto request = std::make_shared<VMBaseRequestEntity>();
    request->requestType = key;
    request->serviceClass = "CacheRulesTestService";
    request->absoluteUrl = "http://puser.x/v5/user/login?name=a&pwd=secret"; // no requestUrl: nothing is sent
    distribute->requestData(request);
    EXPECT_EQ(request->needCache, key != 40) << key;
  }
}

TEST_F(CacheRulesTest, NoRulesCacheNothing) {
  auto cache = VmpNetWorkServiceCache::sharedInstance();
  // Two states without a match: no rule set at all, then an installed set that holds no rules.
  EXPECT_FALSE(cache->downloadCacheConfig());
  EXPECT_FALSE(cache->matchRule("http://pmedia.x/"));
  cache->install(rules(R"({"retcode": "200"})")); // a reply without "rules"
  ASSERT_TRUE(cache->downloadCacheConfig());
  EXPECT_FALSE(cache->matchRule("http://pmedia.x/"));
}

TEST_F(CacheRulesTest, StoredCopyWinsOverTheResourceFile) {
  platform::ScopedClock clock(std::make_shared<platform::ManualClock>());
  // Nothing answers the rules URL: the refresh fails and leaves the local rules.
  VM::settings_set("api_cache_rules_url", "http://127.0.0.1:1/v5/config/cache");
  const std::string url = VmpNetWorkServiceCache::rulesUrl();
  const fs::path resources = m_root / "bundle";
  fs::create_directories(resources);
  pf::Bundle::main().set_resource_path(resources.string());
  pf::Dictionary rule{{"pattern", "http://resource/.*"}, {"expireInMillis", "1000"}};
  ASSERT_TRUE(pf::PropertyList::write_file((resources / "DownloadCacheConfig.plist").string(),
                                           pf::Dictionary{{"rules", pf::Array{rule}}}));

  auto cache = VmpNetWorkServiceCache::sharedInstance();
  cache->loadLocalCacheConfig(url);
  // The local install is synchronous, so the rule can be checked at once; 1000 ms reads as 1
  // second.
  EXPECT_EQ(cache->matchRule("http://resource/a"), 1.0);

  // A refreshed copy stored in the cache is preferred at the next start.
  ASSERT_TRUE(VMNetWorkServiceBase::writeCacheWithEntity(*rules(R"({"rules": [{"pattern": "http://stored/.*",
                                                                   "expireInMillis": 2000}]})"),
                                                         url));
  // A new instance has no rules, so what matches next must have come from loading.
  VmpNetWorkServiceCache::releaseInstance();
  cache = VmpNetWorkServiceCache::sharedInstance();
  cache->loadLocalCacheConfig(url);
  EXPECT_EQ(cache->matchRule("http://stored/a"), 2.0);
  EXPECT_FALSE(cache->matchRule("http://resource/a"));
  // Called directly, the refresh reports its failure here instead of on a background thread, and
  // the stored rules stay.
  EXPECT_FALSE(cache->getDataFromNet(url));
  EXPECT_EQ(cache->matchRule("http://stored/a"), 2.0);
  VM::settings_reset();
}

// The rules that come with the application are in force on a first start
// without network: catalogue pages are cached, play addresses and the user's
// own requests never are.
TEST_F(CacheRulesTest, ShippedRulesApplyOnAFirstStartWithoutNetwork) {
  platform::ScopedClock clock(std::make_shared<platform::ManualClock>());
  VM::settings_set("api_cache_rules_url", "http://127.0.0.1:1/v5/config/cache");
  // The resource folder of the source tree is used, so editing the shipped property list can break
  // this test.
  pf::Bundle::main().set_resource_path((fs::path(VM_SOURCE_DIR) / "src" / "app" / "Resources").string());
  auto cache = VmpNetWorkServiceCache::sharedInstance();
  cache->loadLocalCacheConfig(VmpNetWorkServiceCache::rulesUrl());
  ASSERT_TRUE(cache->downloadCacheConfig());
  // A pattern that does not compile would silently match nothing, so each shipped one is checked.
  for (const auto& rule : cache->downloadCacheConfig()->rules) EXPECT_TRUE(rule.regex) << rule.pattern;
  const struct {
    const char* url;
    bool cached;
  } cases[] = {
      {"http://pconfig.x/v7/config/homepage?ta=1&uc=0", true},
      {"http://pmedia.x/v5/media/episode?id=7", true},
      {"http://pvideo.x/v5/video/retrieval?cid=2&page=1", true},
      {"http://plive.x/v5/live/epg?id=3", true},
      {"http://pmedia.x/v5/media/play?id=7", false},
      {"http://plive.x/v5/live/play?id=3", false},
      {"http://puser.x/v5/user/login?up=x", false},
      {"http://pconfig.x/v5/config/init", false},
  };
  // Only the presence of a limit is compared, not its length; a rule with limit 0 would count as
  // cached here.
  for (const auto& c : cases) EXPECT_EQ(cache->matchRule(c.url).has_value(), c.cached) << c.url;
  VM::settings_reset();
}

TEST(VmpNetworkRequestMapTest, TableEntries) {
  auto map = VmpNetworkRequestMap::sharedInstance();
  // An exact count: adding or removing a key means changing this number too.
  EXPECT_EQ(map->count(), 77u);
  EXPECT_EQ(map->getRequestBody(13)->entityClass, "VMTemplateVarietyListEntity"); // the last registration stands
  for (uint64_t missing : {0u, 2u, 199u}) EXPECT_FALSE(map->getRequestBody(missing)) << missing;
  for (uint64_t key = 62; key <= 70; ++key) EXPECT_TRUE(map->getRequestBody(key)->serviceClass) << key;
  EXPECT_EQ(map->getRequestBody(136)->serviceClass, "VmpNetworkServiceAudit");
  EXPECT_FALSE(map->getRequestBody(130)->serviceClass);
  EXPECT_FALSE(map->getRequestBody(139)->serviceClass);
  for (uint64_t key : {63u, 64u, 68u, 70u, 96u}) EXPECT_EQ(map->getRequestBody(key)->requestUrl, "") << key;
  // The host is set after the map was obtained and used, so the address must follow the setting at
  // lookup time.
  VM::settings_set("api_media_host", "pmedia.example.test:8080");
  EXPECT_EQ(map->getRequestBody(139)->requestUrl, "http://pmedia.example.test:8080/v5/media/episode");
  EXPECT_EQ(map->getRequestBody(130)->distributeClass, "VMUpGradeDistribute");
  VM::settings_reset();
}

} // namespace

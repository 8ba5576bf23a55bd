// The demo catalogue as the application reads it: vmpapi sends the
// application's own web-API requests (request keys 3, 139 and 97) to
// vmtestbed --demo, and the entities they become lead from the home page to
// an episode's play information, whose every clarity names a film and
// metafile the media server stand-in holds.

#include "app/CommonService/Advt/VmpAdInfoBase.h"
#include "app/Utility/SafeParser.h"
#include "kernel/source/CVmLiveM3u8Parser.h"
#include "testbed/support/VmRunCommand.h"
#include "testbed/support/VmTempDir.h"
#include "testbed/support/VmTestbed.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include "vm_test_dirs.h"

namespace {

namespace fs = std::filesystem;

const fs::path kDemo = fs::path(VM_BINARY_DIR) / "demo";

class DemoCatalogueTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!fs::exists(kDemo / "catalogue.json")) GTEST_SKIP() << "no demo catalogue (ffmpeg missing?)";
    VM::VmTestbedOptions options;
    options.extra_args = {"--demo", kDemo.string()};
    m_testbed = std::make_unique<VM::VmTestbed>(options);
  }

  // The printed reply of one request key; asserts that it arrived and parsed.
  // `absolute`: the address of a key that has none of its own (the music list's comes from the
  // review-status answer).
  pf::Value request(int key, const std::vector<std::string>& query = {}, const std::string& absolute = "") {
    std::vector<std::string> argv{std::string(VM_BINARY_DIR) + "/bin/vmpapi", "--settings",
                                  m_testbed->settings_path().string(), "--home", (m_home.path() / "home").string()};
    if (!absolute.empty()) argv.insert(argv.end(), {"--absolute", absolute});
    argv.push_back(std::to_string(key));
    argv.insert(argv.end(), query.begin(), query.end());
    const auto result = VM::run_command(argv);
    EXPECT_EQ(result.exit_code, 0) << result.out;
    pf::Value printed = SafeParser::JSONObjectWithString(result.out).value_or(pf::Value());
    EXPECT_EQ(printed["returnType"], pf::Value(0)) << result.out;
    return printed;
  }

  VM::VmTempDir m_home{"vm.demo."};
  std::unique_ptr<VM::VmTestbed> m_testbed;
};

TEST_F(DemoCatalogueTest, HomePageLeadsToPlayInformationOfServedFilms) {
  const pf::Value home = request(3);
  EXPECT_EQ(home["entityClass"].to_string(), "VMHomePageEntity");
  const auto* blocks = home["entity"]["blocks"].if_array();
  ASSERT_TRUE(blocks && !blocks->empty());
  ASSERT_TRUE(home["entity"]["focus"].if_array() && !home["entity"]["focus"].if_array()->empty());
  std::string mediaId;
  for (const auto& block : *blocks) {
    const std::string layout = block["block_template"].to_string();
    EXPECT_TRUE(layout == "poster" || layout == "still") << layout;
    const auto* contents = block["contents"].if_array();
    ASSERT_TRUE(contents && !contents->empty()) << block["block_name"].to_string();
    for (const auto& item : *contents) {
      EXPECT_NE(item["still"].to_string() + item["poster"].to_string(), "") << item["name"].to_string();
      if (mediaId.empty() && item["itemTemplate"].to_string() == "mplay") mediaId = item["mid"].to_string();
    }
  }
  ASSERT_FALSE(mediaId.empty());

  const pf::Value episodes = request(139, {"id=" + mediaId});
  EXPECT_EQ(episodes["entity"]["media"].to_string(), mediaId);
  const auto* list = episodes["entity"]["episodes"].if_array();
  ASSERT_TRUE(list && !list->empty());
  const std::string episodeId = (*list)[0]["episodeId"].to_string();

  const pf::Value play = request(97, {"id=" + episodeId});
  EXPECT_EQ(play["entityClass"].to_string(), "VmpMediaDownloadInfoListEntity");
  EXPECT_EQ(play["entity"]["episodeId"].to_string(), episodeId);
  const auto* clarities = play["entity"]["mp4KindsOfClarityDlInfo"].if_array();
  ASSERT_TRUE(clarities && clarities->size() >= 2);
  for (const auto& clarity : *clarities) {
    std::string hash = clarity["hashId"].to_string();
    ASSERT_EQ(hash.size(), 40u);
    for (auto& c : hash) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const fs::path film = m_testbed->state_dir() / "media" / "play" / hash / clarity["fileName"].to_string();
    ASSERT_TRUE(fs::is_regular_file(film)) << film;
    EXPECT_EQ(std::to_string(fs::file_size(film)), clarity["fileSize"].to_string());
    EXPECT_TRUE(fs::is_regular_file(film.parent_path() / (hash + ".vmp")));
    const std::string media = "127.0.0.1:" + std::to_string(m_testbed->port("media_server"));
    EXPECT_NE(clarity["httpUrl"].to_string().find(media), std::string::npos) << clarity["httpUrl"].to_string();
  }
  // Every request above reached the web-API stand-in by its host role.
  EXPECT_FALSE(m_testbed->wait_received("webapi", "/v7/config/homepage").empty());
  EXPECT_FALSE(m_testbed->wait_received("webapi", "/v5/media/play?").empty());
}

// Every request a person's browsing sends, with the demo's own ids: each
// answer becomes its entity (the entity classes check the fields they read).
TEST_F(DemoCatalogueTest, EveryBrowsingRequestParsesIntoItsEntity) {
  const struct {
    int key;
    std::vector<std::string> query;
  } cases[] = {
      {1, {}},          {3, {}},           {102, {}},         {136, {}},
      {71, {}},         {72, {"pg=1"}},    {54, {}},          {78, {}},            {30, {}},
      {13, {"channel=tv", "pg=1"}},        {14, {"channel=movie", "rank=hot"}},    {15, {"channel=cartoon"}},
      {4, {"channel=tv", "pg=1"}},         {58, {"channel=tv"}},                   {5, {"id=88", "pg=1"}},
      {17, {"ids=1001,2001"}},             {138, {"id=2001"}},                     {139, {"id=1002"}},
      {141, {"id=1001"}},                  {142, {"id=1001", "pg=1", "sz=20"}},    {140, {"id=1001"}},
      {97, {"id=300102"}},                 {146, {"id=400101"}},                   {24, {"channel=ugc", "pg=1"}},
      {115, {"channel=ugc"}},              {116, {"channel=ugc", "pg=1"}},         {117, {"channel=ugc", "pg=1"}},
      {118, {"channel=ugc", "pg=1"}},      {119, {"channel=ugc", "pg=1"}},         {120, {"id=s5", "pg=1"}},
      {59, {"channel=ugc"}},               {19, {"id=t149"}},                      {149, {"id=t149", "pg=1"}},
      {145, {"id=v302"}},                  {144, {"id=v302"}},                     {98, {"id=v303"}},
      {143, {"id=v301", "pg=1"}},          {73, {"use_focus=1"}},                  {74, {"id=live1"}},
      {75, {"id=live1", "datecode=20261212"}}, {99, {"id=live1"}},                 {27, {"q=星河夜航", "pg=1"}},
      {28, {"q=柴犬跳水", "pg=1"}},        {29, {"q=守"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("key " + std::to_string(c.key));
    const pf::Value printed = request(c.key, c.query);
    EXPECT_TRUE(printed["entity"].if_dictionary()) << SafeParser::stringWithJSONObject(printed).value_or("");
  }
  // The music channel's list, at the address the review-status answer gives.
  const pf::Value review = request(136);
  const std::string musicList = review["entity"]["channel"]["data"].to_string();
  ASSERT_FALSE(musicList.empty()) << SafeParser::stringWithJSONObject(review).value_or("");
  const pf::Value music = request(96, {}, musicList);
  ASSERT_TRUE(music["entity"]["list"].if_array());
  EXPECT_EQ(music["entity"]["list"].if_array()->size(), 3u);
  // Search by a name finds that item.
  const pf::Value found = request(27, {"q=星河夜航", "pg=1"});
  EXPECT_NE(SafeParser::stringWithJSONObject(found["entity"]).value_or("").find("2002"), std::string::npos);
}

// The favourites' update check (key 17) names what is new in a series still
// running by the update text its media page shows, which the favourite keeps
// for its tile; asked again with the answer's ts, nothing is new.
TEST_F(DemoCatalogueTest, TheFavouritesUpdateCheckNamesNewEpisodesAsTheMediaPageDoes) {
  const auto updates = [](const pf::Value& printed) {
    std::map<std::string, std::string> by_id;
    if (const auto* medias = printed["entity"]["medias"].if_array())
      for (const auto& media : *medias) by_id[media["mid"].to_string()] = media["update"].to_string();
    return by_id;
  };
  const pf::Value first = request(17, {"ids=1001,1002"});
  const auto now = updates(first);
  EXPECT_EQ(now.at("1001"), request(138, {"id=1001"})["entity"]["update"].to_string());
  EXPECT_EQ(now.at("1001"), "更新至3集");
  EXPECT_EQ(now.at("1002"), "0") << "a finished series has nothing new";
  const std::string ts = first["entity"]["ts"].to_string();
  ASSERT_FALSE(ts.empty());
  for (const auto& [id, update] : updates(request(17, {"ids=1001,1002", "ts=" + ts}))) EXPECT_EQ(update, "0") << id;
}

// The live channel as the kernel reads it: the play information's hash names
// a playlist on the media server whose every segment record is complete for
// the kernel's parser, and the window moves on with the clock.
TEST_F(DemoCatalogueTest, LiveChannelIsAPlaylistTheKernelFollows) {
  const pf::Value play = request(99, {"id=live1"});
  const auto* streams = play["entity"]["allKindOfClarityPlayInfos"].if_array();
  ASSERT_TRUE(streams && !streams->empty()) << SafeParser::stringWithJSONObject(play).value_or("");
  std::string hash = (*streams)[0]["hashId"].to_string();
  for (auto& c : hash) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string url = "http://127.0.0.1:" + std::to_string(m_testbed->port("media_server")) + "/livestream/" +
                          hash + ".m3u8?codec=ts";
  auto fetch = [&](std::vector<ChunkInfo>& chunks, int32_t& sequence) {
    const auto result = VM::run_command({"curl", "-sf", url});
    ASSERT_EQ(result.exit_code, 0) << url;
    int16_t target = 0;
    ASSERT_GT(CVmLiveM3u8Parser().parse(result.out, chunks, target, sequence), 0) << result.out;
    EXPECT_GT(target, 0);
  };
  std::vector<ChunkInfo> chunks;
  int32_t first = 0;
  fetch(chunks, first);
  ASSERT_GE(chunks.size(), 3u);
  for (size_t i = 0; i < chunks.size(); ++i) {
    SCOPED_TRACE(chunks[i].text);
    EXPECT_EQ(chunks[i].chunk_idx, static_cast<uint32_t>(first) + i);
    const fs::path segment = m_testbed->state_dir() / "media" / chunks[i].text.substr(1);
    ASSERT_TRUE(fs::is_regular_file(segment));
    EXPECT_EQ(chunks[i].chunk_size, fs::file_size(segment));
    if (i > 0) {
      EXPECT_EQ(chunks[i].chunk_start_utc, chunks[i - 1].chunk_start_utc + chunks[i - 1].chunk_duration);
    }
  }
  // A real process on the wall clock: poll until the next segment is published.
  int32_t later = first;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (later == first && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    fetch(chunks, later);
  }
  EXPECT_GT(later, first);
}

// The ads the demo gives the ad server: every one is an ad the application's
// placement rules accept (a rejected ad would leave its placement empty).
TEST(DemoCatalogueAds, EveryDeliveredAdIsValidForItsPlacement) {
  std::ifstream in(kDemo / "ads.json", std::ios::binary);
  if (!in) GTEST_SKIP() << "no demo catalogue (ffmpeg missing?)";
  std::stringstream text;
  text << in.rdbuf();
  const auto answers = SafeParser::JSONObjectWithString(text.str());
  ASSERT_TRUE(answers && answers->if_dictionary());
  ASSERT_FALSE(answers->if_dictionary()->empty());
  // Each placement answers a list of {"ap", "ad_list"}: the ads of a placement
  // given in any other shape are never delivered.
  for (const auto& [placement, groups] : *answers->if_dictionary()) {
    // "every" is not a placement: it gives the frequency caps of placements
    // answered on every Nth ask, each of which must be a placement here.
    if (placement == "every") {
      ASSERT_TRUE(groups.if_dictionary()) << "every";
      for (const auto& cap : *groups.if_dictionary()) {
        EXPECT_TRUE(answers->if_dictionary()->count(cap.first)) << "cap for an unknown placement " << cap.first;
      }
      continue;
    }
    ASSERT_TRUE(groups.if_array() && !groups.if_array()->empty()) << placement;
    for (const auto& group : *groups.if_array()) {
      ASSERT_TRUE(group["ad_list"].if_array()) << "placement " << placement << " without ad_list";
      EXPECT_EQ(group["ap"].if_string() ? *group["ap"].if_string() : "", placement);
      for (const auto& ad : *group["ad_list"].if_array()) {
        const auto info = VmpAdInfoBase::adInfoWithDic(ad, std::stoll(placement));
        ASSERT_NE(info, nullptr) << placement;
        EXPECT_TRUE(info->isValid()) << "placement " << placement << ": "
                                     << SafeParser::stringWithJSONObject(ad).value_or("");
      }
    }
  }
}

} // namespace

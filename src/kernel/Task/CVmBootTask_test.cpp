#include "kernel/Task/CVmBootTask.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "kernel/CVmGlobalRateLimit.h"
#include "kernel/LocalIO/CVmMessagePump.h"
#include "kernel/LocalIO/VmMessages.h"
#include "kernel/Task/CVmTaskContainer.h"
#include "kernel/Task/VmITaskForNetCommonImplement.h"
#include "kernel/Task/VmTaskKindsTestSupport_test.h"
#include "kernel/Task/VmTaskTestSupport_test.h"
#include "kernel/common/CVmSha1Engine.h"
#include "foundation/VmClock.h"
#include "kernel/common/VmNet.h"
#include "foundation/VmUtf.h"

namespace boot_task_test {

namespace fs = std::filesystem;
constexpr uint64_t kPiece = 262144;

std::string bstr(const std::string& s) { return std::to_string(s.size()) + ":" + s; }

std::string make_metafile(uint64_t length) {
  std::string pieces(static_cast<size_t>((length + kPiece - 1) / kPiece) * 20, 'h');
  std::string info = "d" + bstr("length") + "i" + std::to_string(length) + "e" + bstr("name") + bstr("m.mp4") +
                     bstr("piece length") + "i262144e" + bstr("pieces") + bstr(pieces) + "e";
  return "d" + bstr("announce") + bstr("http://t/a") + bstr("info") + info + "e";
}

// A description as the metadata server sends it: JSON, then its SHA-1 in hex.
std::string with_checksum(const std::string& json) {
  CVmSha1Engine sha;
  sha.update(json.data(), json.size());
  return json + sha.hex_digest();
}

// The kernel's arbiter as far as a boot sees it: how often every task was
// asked to recompute its download tokens.
class CountingArbiter : public CVmGlobalRateLimit {
public:
  uint64_t consume_download(CVPTokenBucket&, CVPTokenBucket&, uint64_t bytes) override { return bytes; }
  void refund_download(CVPTokenBucket&, CVPTokenBucket&, uint64_t) override {}
  uint64_t consume_upload(CVPTokenBucket&, CVPTokenBucket&, uint64_t bytes) override { return bytes; }
  void refund_upload(CVPTokenBucket&, CVPTokenBucket&, uint64_t) override {}
  void limit_rates_for_ad() override {}
  void refresh_grid_tokens() override { ++refreshes; }
  int refreshes = 0;
};

// A boot's grid that also answers the small-file time-out question: error 19
// for the description (kind 6), 23 for the metafile (kind 5). What it was
// asked outlives it (the boot deletes its grid).
class TimeoutGrid : public RecordingGrid {
public:
  explicit TimeoutGrid(std::vector<std::pair<int32_t, int32_t>>& asked) : m_asked(asked) {}
  int32_t get_small_file_timeout_info(int32_t kind, int32_t mode) override {
    m_asked.emplace_back(kind, mode);
    return kind == 6 ? 19 : kind == 5 ? 23 : -1;
  }

private:
  std::vector<std::pair<int32_t, int32_t>>& m_asked;
};

class BootTask : public ::testing::Test {
protected:
  void SetUp() override {
    m_root = fs::temp_directory_path() /
             ("vm_task_boot_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_root);
    fs::create_directories(m_root / "Documents");
    m_old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", m_root.c_str(), 1);
    fake_fs::reset();
    set_peers_factory([this](ITaskForNet&) {
      auto grid = std::make_unique<TimeoutGrid>(m_timeout_asks);
      m_grid = grid.get();
      return grid;
    });
    CVmTaskContainer::instance().reset_for_tests();
    CVmMessagePump::destroy_instance();
    CVmMessagePump::instance()->init_queues();
  }
  void TearDown() override {
    CVmTaskContainer::instance().reset_for_tests();
    CVmMessagePump::destroy_instance();
    set_peers_factory({});
    ::setenv("HOME", m_old_home.c_str(), 1);
    fs::remove_all(m_root);
  }
  url_def::boot_task_desc desc(bool with_json) const {
    url_def::boot_task_desc d;
    d.hash = peer_from_hex("00000000000000000000000000000000000000B0");
    d.torrent = L"http://torrent.velmorin.invalid/a/m.vmp";
    if (with_json)
      d.metadata_address = L"http://meta.velmorin.invalid/api/torrents_long/M/H";
    d.total_size = 3 * kPiece;
    return d;
  }
  std::wstring path(const std::string& name) const { return string_to_wstring((m_root / name).string()); }
  // The boot's answer (529) and whether its end message (279) followed.
  std::unique_ptr<message::message_param> answer(bool* ended = nullptr) {
    CVmMessagePump::Message m{0, nullptr};
    if (take_from_message_pump(CVmMessagePump::kUIResults, m) != 0)
      return nullptr;
    EXPECT_EQ(m.first, CVmBootTask::kAnswerId);
    CVmMessagePump::Message end{0, nullptr};
    const bool got_end = take_from_message_pump(CVmMessagePump::kUIRequests, end) == 0;
    if (got_end) {
      EXPECT_EQ(end.first, CVmBootTask::kEndId);
    }
    if (ended != nullptr)
      *ended = got_end;
    return std::unique_ptr<message::message_param>(message::record_cast<message::message_param>(m.second));
  }

  VM::ManualClock m_clock{VM::ManualClock::Mode::kAutoAdvance};
  VM::ScopedClock m_scoped{m_clock};
  fs::path m_root;
  std::string m_old_home;
  RecordingGrid* m_grid = nullptr;
  std::vector<std::pair<int32_t, int32_t>> m_timeout_asks;
};

TEST_F(BootTask, AddsEachSourceWithItsBackupAndStartsTheGrid) {
  CVmBootTask boot;
  ASSERT_EQ(boot.start_boot(desc(true)), 0);
  ASSERT_NE(m_grid, nullptr);
  ASSERT_EQ(m_grid->web.size(), 4u);
  EXPECT_EQ(m_grid->web[0].source, 0);
  EXPECT_EQ(m_grid->web[0].primary, 1);
  EXPECT_EQ(m_grid->web[1].primary, 0);
  EXPECT_NE(m_grid->web[1].url.find(L".gif"), std::wstring::npos);
  EXPECT_EQ(m_grid->web[2].source, 1);
  EXPECT_EQ(m_grid->calls.front(), "resume1");
  EXPECT_EQ(boot.get_bitfield()->bit_total(), 3u);
}

TEST_F(BootTask, BothFilesStoredAnswerZeroWithTheirPathsOnce) {
  CVmBootTask boot;
  boot.start_boot(desc(true));
  const std::string meta = make_metafile(3 * kPiece);
  // The extension rule: "m." gets "vmp"; a path ending in json gets it appended.
  for (const char* name : {"m.", "d.json"}) {
    std::wstring p = path(name);
    CVmBootTask other;
    other.start_boot(desc(true));
    ASSERT_EQ(other.on_vmp_file(p, meta.data(), static_cast<int32_t>(meta.size()), 1, L"u", 0), 0);
    EXPECT_EQ(p, path(std::string(name) + "vmp"));
  }
  std::wstring seed = path("m.vmp");
  ASSERT_EQ(boot.on_vmp_file(seed, meta.data(), static_cast<int32_t>(meta.size()), 1, L"u", 0), 0);
  EXPECT_FALSE(boot.is_done()); // the description is still missing
  const std::string json = with_checksum(R"({"ret":{"mid":"SHOW","name":"Show","tornum":0,"tors":[]}})");
  std::wstring jpath = path("d");
  ASSERT_EQ(boot.on_json_file(jpath, json.data(), static_cast<int32_t>(json.size()), 1, L"u", 0), 0);
  EXPECT_TRUE(boot.is_done());
  EXPECT_TRUE(fs::exists(m_root / "d.json"));
  EXPECT_TRUE(fs::exists(m_root / "d.json_backup"));
  EXPECT_EQ(fs::file_size(m_root / "d.json"), json.size() - 40);
  // No task for the media id: the series' father task is made from it.
  EXPECT_NE(CVmTaskContainer::instance().find_task(CVmTaskContainer::father_id_of(L"SHOW")), nullptr);

  boot.on_timer();
  bool ended = false;
  auto a = answer(&ended);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->value, 0);
  EXPECT_EQ(a->first_text, seed);
  EXPECT_EQ(a->second_text, path("d.json"));
  EXPECT_TRUE(ended);
  boot.on_timer(); // finished: nothing more
  EXPECT_FALSE(answer());
}

TEST_F(BootTask, ABadDescriptionIsNotWrittenAndASeedAloneAnswersZeroAfterFifteenSeconds) {
  ReportRecorder reports;
  CVmBootTask boot;
  boot.start_boot(desc(true));
  const std::string meta = make_metafile(kPiece);
  std::wstring seed = path("m.vmp");
  ASSERT_EQ(boot.on_vmp_file(seed, meta.data(), static_cast<int32_t>(meta.size()), 1, L"u", 0), 0);
  std::string bad = R"({"ret":{}})" + std::string(40, 'a');
  std::wstring jpath = path("d");
  EXPECT_EQ(boot.on_json_file(jpath, bad.data(), static_cast<int32_t>(bad.size()), 1, L"u", 0), -1);
  EXPECT_FALSE(fs::exists(m_root / "d.json"));

  m_clock.advance(CVmBootTask::kTimeoutMs - 1);
  boot.on_timer();
  EXPECT_FALSE(answer()); // not yet
  m_clock.advance(1);
  boot.on_timer();
  auto a = answer();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->value, 0);
  EXPECT_EQ(a->first_text, seed);
  EXPECT_TRUE(a->second_text.empty());
  boot.destroy_downloader();
  auto timeouts = reports.named("dtjs");
  ASSERT_FALSE(timeouts.empty());
  EXPECT_EQ(record_field(timeouts.back(), "le"), "1");
}

TEST_F(BootTask, NothingArrivingFailsWithMinusOne) {
  CVmBootTask boot;
  boot.start_boot(desc(false));
  m_clock.advance(CVmBootTask::kTimeoutMs);
  boot.on_timer();
  auto a = answer();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->value, -1);
}

// Whatever way a boot ends, every task's download tokens are recomputed once
// (a boot may have held the others' rates down), and not while it waits.
TEST_F(BootTask, EndingRefreshesEveryTasksRateLimitsOnce) {
  struct Case {
    const char* what;
    bool seed_arrives;
    int64_t wait_ms;
  };
  for (const Case& c : {Case{"done", true, 0}, Case{"timed out", false, CVmBootTask::kTimeoutMs}}) {
    CountingArbiter arbiter;
    set_global_rate_limit(&arbiter);
    CVmBootTask boot;
    boot.start_boot(desc(false));
    boot.on_timer();
    EXPECT_EQ(arbiter.refreshes, 0) << c.what;
    if (c.seed_arrives) {
      const std::string meta = make_metafile(kPiece);
      std::wstring seed = path("m.vmp");
      ASSERT_EQ(boot.on_vmp_file(seed, meta.data(), static_cast<int32_t>(meta.size()), 1, L"u", 0), 0);
    }
    m_clock.advance(c.wait_ms);
    boot.on_timer();
    boot.on_timer();
    set_global_rate_limit(nullptr);
    EXPECT_EQ(arbiter.refreshes, 1) << c.what;
    EXPECT_TRUE(answer()) << c.what;
  }
}

// A timed-out boot reports each file that never came with the error its grid
// knows for that small file, and with the resolver's answer for the URL text:
// a full URL is no host name (0, not looked up), a bare host name resolves.
TEST_F(BootTask, ATimedOutBootReportsEachMissingFileWithTheGridsLastError) {
  using Asks = std::vector<std::pair<int32_t, int32_t>>;
  struct Case {
    const char* what;
    bool with_json;
    bool seed_arrives;
    std::wstring torrent; // empty: the usual full URL
    Asks asks;
    const char* json_wpt; // nullptr: no description time-out
    const char* seed_wpt; // nullptr: no metafile time-out
    const char* seed_sip;
  };
  const Case cases[] = {
      {"description missing", true, true, L"", Asks{{6, 2}}, "19", nullptr, nullptr},
      {"both missing", true, false, L"", Asks{{6, 2}, {5, 2}}, "19", "23", "0"},
      {"seed only, missing", false, false, L"", Asks{{5, 2}}, nullptr, "23", "0"},
      {"bare host name", false, false, L"seedhost", Asks{{5, 2}}, nullptr, "23", "16777343"},
  };
  std::vector<std::string> looked_up;
  resolver_set_lookup([&looked_up](const std::string& host) {
    looked_up.push_back(host);
    return host == "seedhost" ? std::vector<uint32_t>{0x0100007fu} : std::vector<uint32_t>{};
  });
  for (const Case& c : cases) {
    ReportRecorder reports;
    m_timeout_asks.clear();
    CVmBootTask boot;
    url_def::boot_task_desc d = desc(c.with_json);
    if (!c.torrent.empty())
      d.torrent = c.torrent;
    boot.start_boot(d);
    if (c.seed_arrives) {
      const std::string meta = make_metafile(kPiece);
      std::wstring seed = path("m.vmp");
      ASSERT_EQ(boot.on_vmp_file(seed, meta.data(), static_cast<int32_t>(meta.size()), 1, L"u", 0), 0) << c.what;
    }
    m_clock.advance(CVmBootTask::kTimeoutMs);
    boot.on_timer();
    ASSERT_TRUE(answer()) << c.what;
    EXPECT_TRUE(m_timeout_asks.empty()) << c.what; // asked only when the boot is destroyed
    boot.destroy_downloader();
    EXPECT_EQ(m_timeout_asks, c.asks) << c.what;

    auto timeout_of = [&reports](const char* name) {
      std::vector<std::string> out;
      for (const std::string& r : reports.named(name))
        if (record_field(r, "le") == "1")
          out.push_back(r);
      return out;
    };
    const auto json = timeout_of("dtjs");
    ASSERT_EQ(json.size(), c.json_wpt ? 1u : 0u) << c.what;
    if (c.json_wpt) {
      EXPECT_EQ(record_field(json[0], "wpt"), c.json_wpt) << c.what;
      EXPECT_EQ(record_field(json[0], "spt"), "15000") << c.what;
      EXPECT_EQ(record_field(json[0], "sip"), "0") << c.what;
      EXPECT_EQ(record_field(json[0], "url"), wstring_to_string(d.metadata_address)) << c.what;
    }
    const auto seed = timeout_of("dtvmp");
    ASSERT_EQ(seed.size(), c.seed_wpt ? 1u : 0u) << c.what;
    if (c.seed_wpt) {
      EXPECT_EQ(record_field(seed[0], "wpt"), c.seed_wpt) << c.what;
      EXPECT_EQ(record_field(seed[0], "sip"), c.seed_sip) << c.what;
      EXPECT_EQ(record_field(seed[0], "url"), wstring_to_string(d.torrent)) << c.what;
    }
  }
  resolver_set_lookup({});
  EXPECT_EQ(looked_up, std::vector<std::string>{"seedhost"}); // full URLs are never looked up
}

// What a source delivers reaches the boot through response_file: both files
// are stored in the kernel's response folder (made on first use) under the
// time and the last segment of their URLs, and answered with those paths.
TEST_F(BootTask, DeliveredFilesAreStoredInTheResponseFolder) {
  CVmBootTask boot;
  boot.start_boot(desc(true));
  const std::string meta = make_metafile(kPiece);
  const std::string json = with_checksum(R"({"ret":{"mid":"SHOW","name":"Show","tornum":0,"tors":[]}})");
  EXPECT_EQ(boot.response_file(nullptr, 0, 0, 1, L"http://s/m.vmp", 0), -1);
  ASSERT_EQ(boot.response_file(meta.data(), static_cast<int32_t>(meta.size()), 0, 1, L"http://s/m.vmp", 0), 0);
  ASSERT_EQ(boot.response_file(json.data(), static_cast<int32_t>(json.size()), 1, 1, L"http://s/H", 0), 0);
  boot.on_timer();
  auto a = answer();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->value, 0);
  const fs::path serv = m_root / "Documents" / "velmorin" / "serv";
  const fs::path seed(wstring_to_string(a->first_text));
  const fs::path description(wstring_to_string(a->second_text));
  EXPECT_EQ(seed.parent_path(), serv);
  EXPECT_EQ(description.parent_path(), serv);
  EXPECT_TRUE(seed.filename().string().ends_with("_m.vmp")) << seed;
  EXPECT_TRUE(description.filename().string().ends_with("_H.json")) << description;
  EXPECT_TRUE(fs::exists(seed));
  EXPECT_EQ(fs::file_size(description), json.size() - 40);
}

// A source given by host and address (kind 1): its address reaches the
// seed file's handling in the other byte order.
TEST_F(BootTask, AKindOneAddressIsTurnedToTheOtherByteOrder) {
  ReportRecorder reports;
  CVmBootTask boot;
  boot.start_boot(desc(true));
  const std::string meta = make_metafile(kPiece);
  ASSERT_EQ(boot.response_file(meta.data(), static_cast<int32_t>(meta.size()), 0, 1, L"http://s/m.vmp", 0x0100007Fu),
            0);
  const auto fetched = reports.named("dtvmp");
  ASSERT_FALSE(fetched.empty());
  EXPECT_EQ(record_field(fetched.back(), "sip"), std::to_string(0x7F000001u));
}

// A response folder that cannot be made refuses the file (-2) and is
// reported once ("dt=shop", type 1, the folder); the boot goes on waiting.
TEST_F(BootTask, AResponseFolderThatCannotBeMadeIsReportedOnce) {
  std::ofstream(m_root / "Documents" / "velmorin") << "a file where the folder belongs";
  ReportRecorder reports;
  CVmBootTask boot;
  boot.start_boot(desc(true));
  const std::string meta = make_metafile(kPiece);
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(boot.response_file(meta.data(), static_cast<int32_t>(meta.size()), 0, 1, L"http://s/m.vmp", 0), -2);
  const auto shops = reports.named("shop");
  ASSERT_EQ(shops.size(), 1u);
  EXPECT_EQ(record_field(shops[0], "type"), "1");
  EXPECT_EQ(record_field(shops[0], "path"), (m_root / "Documents" / "velmorin" / "serv").string() + "/");
  EXPECT_EQ(record_field(shops[0], "p1"), std::to_string(EEXIST));
  EXPECT_EQ(record_field(shops[0], "p2"), "0");
  EXPECT_FALSE(boot.is_done());
}

} // namespace boot_task_test

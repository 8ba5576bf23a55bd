// The media page's tabs as a person reaches them: velmorin runs scripted
// sessions against vmtestbed serving the demo catalogue. The comments tab
// loads 45 comments as three pages on pull-up; the write button sends the
// user to the account stand-in's login and then opens the panel, whose
// publication POSTs the comment's fields and shows it at the top (a second
// one, with a quote, "&" and closing script tags, travels and shows byte for
// byte); an expired login (retcode 401) brings the re-login question; the
// related tab is drawn; and the download choice with two clarities adds the chosen
// episodes as download tasks that the in-process kernel fetches to the end
// from the media-server stand-in.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testbed/support/VmAppSession.h"
#include "testbed/support/VmAppSessionChecks.h"
#include "testbed/support/VmChildProcess.h"
#include "testbed/support/VmTestbed.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path& kDemo = VM::kDemoDir;
// The demo's long media, whose 45 comments come in pages of 20; its home
// block lies at the foot of the home page. Downloads use the first media
// of the home page (three episodes).
const std::string kMid = "5001";
// The demo's first and 45th (last) comments on the long video.
const std::string kFirstComment = "《灯塔十二夜》画面很干净，等更新！";
const std::string kLastComment = "细节做得很用心，已经二刷。";
// A comment that would break out of a quoted text or a script block.
const std::string kHostile = "it's </script><script>alert(1)</script> & 'more'";
const std::string kOpenLong = "wait 热播推荐 60\nscroll down\nscroll down\nscroll down\nscroll down\nscroll down\n"
                              "wait 十二夜特辑 20\ntap 97 600\n";

std::string url_decode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The fields of a form-encoded body as the received log writes it.
std::map<std::string, std::string> form_fields(const std::string& body) {
  std::map<std::string, std::string> out;
  std::istringstream in(body);
  for (std::string pair; std::getline(in, pair, '&');) {
    const auto eq = pair.find('=');
    if (eq != std::string::npos) out[url_decode(pair.substr(0, eq))] = url_decode(pair.substr(eq + 1));
  }
  return out;
}

// Lines of the web-API stand-in's log whose request line contains `what`.
std::vector<std::vector<std::string>> webapi_lines(const VM::VmTestbed& testbed, const std::string& what) {
  std::vector<std::vector<std::string>> out;
  std::istringstream in(testbed.read_received("webapi"));
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::istringstream f(line);
    for (std::string field; std::getline(f, field, '\t');) fields.push_back(field);
    if (fields.size() >= 5 && fields[4].find(what) != std::string::npos) out.push_back(fields);
  }
  return out;
}

class MediaTabsE2E : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kDemo / "stamp")) << "the demo catalogue is not built (target demo) in " << kDemo;
    auto options = VM::demo_testbed_options();
    // The service says this version is published (not under review): the page offers downloads.
    options.config_json =
        R"({"webapi": {"answers": [{"path": "/v5/config/quillmoor", "mode": "top", "payload": {"quillmoor": "0"}}]}})";
    m_testbed = std::make_unique<VM::VmTestbed>(options);
  }

  VM::SessionOptions options(const std::string& name) const {
    return VM::SessionOptions().named(name).with_args("--seen-guide").within(240s);
  }

  // Starts a session of `script` in the background.
  std::unique_ptr<VM::VmChildProcess> start(const std::string& name, const std::string& script) {
    return VM::start_session(m_dir, *m_testbed, script, options(name));
  }

  // Runs a session to its end (a deadline guards against a hang); every step printed "ok".
  void run(const std::string& name, const std::string& script) {
    const VM::ProcessRun r = VM::run_session(m_dir, *m_testbed, script, options(name));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(VM::failed_steps(r.output).empty()) << r.output;
  }

  // Rows of the application's database.
  std::vector<std::vector<std::string>> query(const std::string& sql) {
    return VM::query_app_database(m_dir / "home", sql);
  }

  std::unique_ptr<VM::VmTestbed> m_testbed;
  // The sessions' pictures: test-output/media_tabs/<test>/.
  const fs::path m_dir =
      VM::fresh_output_dir("media_tabs", ::testing::UnitTest::GetInstance()->current_test_info()->name());
};

} // namespace

namespace {

// Pull-ups over the comments list in the right column: each drags the list up
// by most of its height; at its end the drag goes past the footer.
std::string pull_ups(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "swipe 867 640 867 140\n";
  return s;
}

TEST_F(MediaTabsE2E, CommentsPageAndPublishAndRelated) {
  // The comments tab: 45 comments in three pages by pull-up; the write
  // button sends the user to log in, then the panel publishes "abc".
  run("comments", kOpenLong +
                      "wait 评论 30\n"
                      "tap 评论\n"
                      "wait \"" +
                      kFirstComment +
                      "\" 30\n"
                      "png comments.png\n" +
                      pull_ups(12) + "wait \"" + kLastComment +
                      "\" 30\n"
                      "dump comments.txt\n"
                      "tap 相关\n"
                      "wait 星河夜航 30\n"
                      "png related.png\n"
                      "tap 评论\n"
                      "wait commentWriteButton 10\n"
                      "tap commentWriteButton\n"
                      "wait VelmorinLoginViewController 20\n"
                      "tap userNameField\n"
                      "type demo\n"
                      "tap passWordField\n"
                      "type demo123\n"
                      "tap loginButton\n"
                      "wait scorePublish 20\n"
                      "png panel.png\n"
                      "tap commentTextView\n"
                      "type abc\n"
                      "tap scorePublish\n"
                      "wait 发布成功，审核中... 20\n"
                      "wait abc 10\n"
                      "dump published.txt\n"
                      "png published.png\n"
                      // A quote and a closing script tag travel and show as typed.
                      "wait-gone scorePublish 10\n"
                      "tap commentWriteButton\n"
                      "wait scorePublish 20\n"
                      "tap commentTextView\n"
                      "type \"" +
                      kHostile +
                      "\"\n"
                      "tap scorePublish\n"
                      "wait-gone scorePublish 20\n"
                      "wait \"" +
                      kHostile +
                      "\" 10\n"
                      "dump hostile.txt\n"
                      "quit\n");
  for (const char* png : {"comments.png", "panel.png", "published.png", "related.png"})
    EXPECT_TRUE(fs::exists(m_dir / png)) << png;

  // Three pages, each asked for once, in order.
  const auto pages = webapi_lines(*m_testbed, "/v5/user/mediacomment?");
  std::vector<std::string> asked;
  for (const auto& line : pages) {
    const std::string target = line[4];
    if (target.find("id=" + kMid) == std::string::npos) continue;
    const auto at = target.find("pg=");
    asked.push_back(at == std::string::npos ? "?" : target.substr(at + 3, target.find('&', at) - at - 3));
  }
  EXPECT_EQ(asked, (std::vector<std::string>{"1", "2", "3"}));
  const std::string listed = VM::read_text(m_dir / "comments.txt");
  EXPECT_NE(listed.find(kLastComment), std::string::npos);

  // The POST carries the comment form's fields; "abc" is the first row.
  const auto posts = webapi_lines(*m_testbed, "POST /v5/user/commentmedia");
  ASSERT_EQ(posts.size(), 2u);
  const auto fields = form_fields(posts[0].size() > 5 ? posts[0][5] : "");
  EXPECT_EQ(fields.at("content"), "abc");
  EXPECT_EQ(fields.at("id"), kMid);
  EXPECT_FALSE(fields.at("uid").empty());
  EXPECT_FALSE(fields.at("token").empty());
  EXPECT_FALSE(fields.at("fudid").empty());
  const std::string published = VM::read_text(m_dir / "published.txt");
  const auto abc = published.find("\"abc\"");
  ASSERT_NE(abc, std::string::npos) << published;
  EXPECT_LT(abc, published.find(kFirstComment)) << "the new comment is above the server's";
  // The second comment went out and shows byte for byte, above "abc".
  EXPECT_EQ(form_fields(posts[1].size() > 5 ? posts[1][5] : "").at("content"), kHostile) << posts[1][5];
  const std::string hostile = VM::read_text(m_dir / "hostile.txt");
  // The row's label (the panel's field, slid away, may still hold the text).
  const auto shown = hostile.find("\"" + kHostile + "\" lines=");
  ASSERT_NE(shown, std::string::npos) << hostile;
  EXPECT_LT(shown, hostile.find("\"abc\"")) << hostile;

  // An expired login: the service answers 401 and the panel asks to log in again.
  const std::string rule = R"({"path": "/v5/user/commentmedia", "retcode": "401", "retmsg": "expired"})";
  ASSERT_EQ(std::system(("curl -sf -o /dev/null -X POST --data '" + rule + "' http://127.0.0.1:" +
                         std::to_string(m_testbed->port("webapi")) + "/__vmtestbed/answers")
                            .c_str()),
            0);
  run("expired", kOpenLong +
                     "wait 评论 30\n"
                     "tap 评论\n"
                     "wait \"" +
                     kFirstComment +
                     "\" 30\n"
                     "tap commentWriteButton\n"
                     "wait scorePublish 20\n"
                     "tap commentTextView\n"
                     "type late\n"
                     "tap scorePublish\n"
                     "wait 登录已过期，无法发布评论，请重新登录 20\n"
                     "png expired.png\n"
                     "tap 重新登录\n"
                     "wait VelmorinLoginViewController 20\n"
                     "quit\n");
  EXPECT_TRUE(fs::exists(m_dir / "expired.png"));
  EXPECT_EQ(webapi_lines(*m_testbed, "POST /v5/user/commentmedia").size(), 3u);
}

// The download choice: two clarities offered; the playing first episode
// comes chosen, the second is added; confirm at "高清" adds both as download
// tasks, which the in-process kernel fetches whole from the media-server
// stand-in while the session stays on the page.
TEST_F(MediaTabsE2E, DownloadChoiceAddsTasksThatFinish) {
  auto child = start("download", "wait 热播推荐 60\n"
                                 "tap 97 520\n"
                                 "wait episode:3 30\n"
                                 "wait mediaDownloadBtn 10\n"
                                 "tap mediaDownloadBtn\n"
                                 "wait 请选择要下载的剧集 10\n"
                                 "wait 确定(1) 10\n"
                                 "png choice.png\n"
                                 "tap clarity:hd\n"
                                 "wait episode:2 10\n"
                                 "tap episode:2\n"
                                 "wait 确定(2) 5\n"
                                 "png chosen.png\n"
                                 "tap downloadConfirm\n"
                                 "wait 下载任务添加成功！ 10\n"
                                 "png added.png\n"
                                 // Stays on the page while the downloads run; the test ends it.
                                 "wait 不会出现的文字 600\n");
  std::vector<std::vector<std::string>> rows;
  const auto deadline = std::chrono::steady_clock::now() + 180s;
  for (; std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(200ms)) {
    rows = query("SELECT episodeId, clarityCode, downloadState, downloadProgress FROM Media ORDER BY episodeId");
    if (rows.size() == 2 && rows[0][2] == "4" && rows[1][2] == "4") break;
    if (child->poll_exit()) break;
  }
  child->stop();
  const std::string output = VM::read_text(m_dir / "download.out");
  // Only the keep-alive wait (line 17) may end as failed.
  for (const int line : VM::failed_steps(output)) EXPECT_EQ(line, 17) << output;
  for (const char* png : {"choice.png", "chosen.png", "added.png"}) EXPECT_TRUE(fs::exists(m_dir / png)) << png;
  ASSERT_EQ(rows.size(), 2u) << output;
  EXPECT_EQ(rows[0][0], "100101");
  EXPECT_EQ(rows[1][0], "100102");
  for (const auto& row : rows) {
    EXPECT_EQ(row[1], "hd") << row[0];
    EXPECT_EQ(row[2], "4") << row[0] << " did not finish";
  }
  // The films came from the media-server stand-in.
  EXPECT_FALSE(m_testbed->read_received("media").empty());
}

} // namespace

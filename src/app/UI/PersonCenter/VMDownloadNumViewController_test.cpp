// The simultaneous-download choice drives the real download manager (over
// the fake kernel end): choosing 1 leaves one download running and puts the
// others back to waiting; choosing 3 starts them again; the number is stored.

#include "app/UI/PersonCenter/VMDownloadNumViewController.h"

#include "app/Download/VmpDownloadTaskManager.h"
#include "app/Download/VmpDownloadTestSupport.h"
#include "app/Download/VmpTaskUtility.h"

#include <gtest/gtest.h>

using namespace vmp_test;

namespace {

// Runs the page against a new download manager in each test. The singleton is released before and
// after, so no tasks carry over, and the final drain lets queued work finish while the base
// fixture still exists.
class DownloadNumChoiceTest : public BridgeTest {
protected:
  DownloadNumChoiceTest() { VmpDownloadTaskManager::releaseInstance(); }
  ~DownloadNumChoiceTest() override {
    VmpDownloadTaskManager::releaseInstance();
    drain();
  }
  void seed(const std::string& episode) {
    VmpMediaTaskRecord r;
    r.episodeId = episode;
    // Gives each episode its own 40-character hash: "A" becomes forty times 'a', "C" forty times
    // 'c'. The episode has to start with a capital letter.
    r.hashId = std::string(40, static_cast<char>('a' + (episode[0] - 'A')));
    r.mediaId = "m1";
    r.mediaName = "剧";
    r.episodeName = "第" + episode + "集";
    r.episodeNum = "1";
    r.mediaSize = 1000;
    r.downloadState = kDownloadStateWaiting;
    r.addState = kTaskStateAdded;
    VmpDbStatus status;
    m_db->synInDatabase([&](VmpDatabase& db) { status = db.update(VmpMediaTableStatements::insert(r)); });
    ASSERT_TRUE(status.ok()) << status.message;
  }
  // One entry per episode in the order A, B, C, with "-" for a task that is not found.
  static std::string states() {
    std::string out;
    for (const char* e : {"A", "B", "C"}) {
      const auto t = VmpTaskManager().findTaskWithMediaId("m1", e);
      out += t ? std::to_string(t->downloadState) : "-";
    }
    return out;
  }
  void choose(int row) {
    auto page = std::make_shared<VMDownloadNumViewController>();
    // Asking for the view loads it, which creates the table used next. The page is on no
    // navigation stack, so the pop is skipped.
    page->view();
    auto& table = *page->downloadNumTableView();
    page->did_select_row(table, platform::ui::IndexPath{0, row});
    drain();
  }
};

TEST_F(DownloadNumChoiceTest, TheChoiceLimitsRunningDownloadsInTheManager) {
  // The limit has to be in place before loading, so that all three downloads may start.
  VmpTaskUtility::setMaxDownloadNumber(3);
  for (const char* e : {"A", "B", "C"})
    seed(e);
  VmpDownloadTaskManager::sharedInstance()->loadAllTask();
  drain();
  m_kernel->reply(makeReply(UI_RESP_HELLO));
  m_kernel->reply(enumReply(0, {}));
  drain();
  ASSERT_EQ(states(), "111");

  choose(0); // "1"
  EXPECT_EQ(VmpTaskUtility::getMaxDownloadNumber(), 1);
  // With a limit of 1, A stays in state 1 while B and C go to 3.
  EXPECT_EQ(states(), "133");
  choose(2); // "3"
  EXPECT_EQ(VmpTaskUtility::getMaxDownloadNumber(), 3);
  EXPECT_EQ(states(), "111");
}

TEST(DownloadNumList, TopInsetFollowsTheFirst34AndAHalfPointsOfScroll) {
  auto page = std::make_shared<VMDownloadNumViewController>();
  page->view();
  auto& table = *page->downloadNumTableView();
  // The order of the pairs matters: at -10 the inset is left alone, so the expected -34.5 is the
  // value from the step at 50.
  for (const auto& [offset, inset] : std::vector<std::pair<double, double>>{{20, -20}, {50, -34.5}, {-10, -34.5}, {0, 0}}) {
    table.set_content_offset({0, offset});
    EXPECT_EQ(table.content_inset().top, inset) << "offset " << offset;
  }
}

} // namespace

// The download tiles' texts and their progress bar: sizes, speeds, the
// downloaded share (a size of 0 or below counts as 0 %), the line under the
// picture per state, the episode title rule, and the bar's width.

#include "app/Download/VmpTaskEntity.h"
#include "app/UI/Download/VMProgressBarView.h"
#include "app/UI/Download/VmpDownloadTileText.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(DownloadTileText, SizesSpeedsAndShares) {
  struct Size {
    double bytes;
    const char* collection;
    const char* episode;
  };
  const double mb = 1024.0 * 1024.0;
  // 1000 MB lies exactly on the limit and keeps the M form. The whole part of 0.7 bytes is 0, so
  // the episode text is empty while the collection text still reads "0.0M".
  for (const Size& c :
       {Size{1200 * mb, "1.2G", "1.2G"}, Size{999 * mb, "999.0M", "999.0M"},
        Size{1000 * mb, "1000.0M", "1000.0M"}, Size{0, "0.0M", ""}, Size{0.7, "0.0M", ""}}) {
    EXPECT_EQ(vmdl::sizeText(c.bytes), c.collection) << c.bytes;
    EXPECT_EQ(vmdl::episodeSizeText(c.bytes), c.episode) << c.bytes;
  }
  struct Speed {
    double bps;
    const char* text;
  };
  // 1024 and 1048576 lie exactly on the two limits, and each stays in the smaller unit.
  for (const Speed& c : {Speed{1572864, "1.5MB/S"}, Speed{1536, "1.5KB/S"}, Speed{1024, "1024B/S"},
                         Speed{0, "0B/S"}, Speed{1048576, "1024.0KB/S"}})
    EXPECT_EQ(vmdl::speedText(c.bps), c.text) << c.bps;
  struct Share {
    double done, total, minTotal;
    int percent;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // 199 of 200 is 99.5 and is cut to 99, not rounded to 100. The total 0.9 is tried twice: a
  // minimum of 1 rejects it and gives 0, a minimum of 0 lets it through and gives 55.
  for (const Share& c : {Share{50, 200, 0, 25}, Share{199, 200, 0, 99}, Share{10, 0, 0, 0},
                         Share{10, -5, 0, 0}, Share{0.5, 0.9, 1, 0}, Share{0.5, 0.9, 0, 55},
                         Share{300, 200, 0, 150}, Share{nan, 200, 0, 0}})
    EXPECT_EQ(vmdl::percentOf(c.done, c.total, c.minTotal), c.percent) << c.done << "/" << c.total;
}

TEST(DownloadTileText, TheLineUnderThePictureFollowsTheState) {
  using vmdl::Tile;
  struct Case {
    Tile tile;
    int state;
    const char* line;
  };
  // 1536 bytes per second reads "1.5KB/S", so that text marks the rows that took the default
  // branch, the failed add among them. The finished rows show that the 40 passed in is ignored
  // there.
  for (const Case& c : {Case{Tile::kCollection, kDownloadStateFinished, "已下载100%"},
                        Case{Tile::kCollection, kDownloadStatePaused, "已下载40%, 暂停中..."},
                        Case{Tile::kCollection, kDownloadStateWaiting, "已下载40%, 等待中..."},
                        Case{Tile::kCollection, kDownloadStateHeldBySwitch, "已下载40%, 0KB/S"},
                        Case{Tile::kCollection, kDownloadStateDownloading, "已下载40%, 1.5KB/S"},
                        Case{Tile::kEpisode, kDownloadStateDownloading, "已下载40%，1.5KB/S"},
                        Case{Tile::kEpisode, kDownloadStateAddFailed, "已下载40%，1.5KB/S"},
                        Case{Tile::kEpisode, kDownloadStateFinished, "已下载100%"}})
    EXPECT_EQ(vmdl::progressLine(c.tile, c.state, 40, 1536), c.line) << c.state;
}

TEST(DownloadTileText, EpisodeTitleRule) {
  struct Case {
    const char* media;
    const char* episode;
    const char* title;
  };
  // An empty episode name, or one equal to the media name, gives the media name. With no media
  // name the title stays empty even though an episode name is there.
  for (const Case& c : {Case{"海边", "第2集", "第2集"}, Case{"海边", "海边", "海边"},
                        Case{"海边", "", "海边"}, Case{"", "第2集", ""}, Case{"", "", ""}}) {
    VmpTaskEntity t;
    t.mediaName = c.media;
    t.episodeName = c.episode;
    EXPECT_EQ(vmdl::episodeTitle(t), c.title) << c.media << "/" << c.episode;
  }
}

TEST(DownloadTileText, ProgressBarWidthIsRoundedAndStaysInTheBar) {
  auto bar = VMProgressBarView::make({0, 0, 227, 3}, platform::ui::Color::black(),
                                     platform::ui::Color::white());
  // No progress has been set yet, so this is the value a new bar starts with.
  EXPECT_EQ(bar->progress(), 0.5);
  EXPECT_EQ(bar->foregroundWidth(), 114) << "113.5 rounds away from zero";
  struct Case {
    double p, width;
  };
  // On the 227-point bar 0.25 gives 56.75, rounded to 57. Values beyond either end stop at 0 or
  // 227, and NaN draws no width.
  for (const Case& c : {Case{0, 0}, Case{1, 227}, Case{0.25, 57}, Case{1.7, 227}, Case{-0.3, 0},
                        Case{std::numeric_limits<double>::quiet_NaN(), 0}}) {
    bar->setProgress(c.p);
    EXPECT_EQ(bar->foregroundWidth(), c.width) << c.p;
  }
}

} // namespace

/*
 * Drives the shared media page model through its public calls and checks what it stores, which
 * notices it posts and what it asks of the player and the favourites store. Requests are answered
 * by hand, so a test decides when a result arrives and can look at the state before and after.
 * Plays and notices end up in recorded lists such as m_plays and m_posted, where both content and
 * order count. As the model is one shared object, state builds up within a test: a template and
 * start() come before play, and a recorder is emptied before a step that is checked alone.
 */
#include "app/UI/Media/VmpMediaPageSharedData.h"

#include "app/CommonService/VmpSubscribeEntity.h"
#include "app/UI/Media/VmpCurrentShareInfo.h"
#include "app/UI/Media/VmpMediaPageTestSupport.h"
#include "app/UI/Media/VmpVideoNotificationCenter.h"

#include <algorithm>
#include <cstdio>

namespace pfd = platform::foundation;
namespace N = VmpMediaPageNotification;
using Info = VmpCurrentPlayVideoInfo;

namespace {

// Gives the tests a started long-media page with both results delivered, so that they can begin at
// playing, favourites or sharing.
class ModelTest : public MediaPageTest {
protected:
  // A media page with its profile and episode list loaded.
  void openMedia(int n, int trailers) {
    auto m = VmpMediaPageSharedData::sharedInstance();
    // "mplay" parses to template 0, which makes startPlay and changePlay work on episodes.
    m->setTemplate("mplay");
    // Set before the profile is answered, because a profile that arrives without a channel takes
    // the page's one at that moment.
    m->setChannelId("c9");
    // Needed before play: a model that is still quit ignores startPlay.
    m->start();
    m->requestMediaProfile("m1");
    m->requestMediaEpisodes("m1");
    answer(138, ok(profile()));
    answer(139, ok(episodes(n, trailers)));
  }
};

// The page as the model sees it: records what it is told.
class MediaPageSharedDataPage : public VmpMediaPageClearWhenQuitDelegate {
public:
  // Keeps a reference to the log, so the log must outlive the page. Several pages can share one
  // log, which then shows the order in which they were told.
  explicit MediaPageSharedDataPage(std::vector<std::string>& log, std::string name)
      : m_log(log), m_name(std::move(name)) {}
  void clearWhenQuitPlay() override { m_log.push_back(m_name + " clear"); }
  void playMediaRelate(const std::shared_ptr<VmpRelateMedia>& item) override {
    m_log.push_back(m_name + " media " + item->mediaId.value_or(""));
  }
  void playVideoRelate(const std::shared_ptr<VmpEntityVideoBaseInfo>& item) override {
    m_log.push_back(m_name + " video " + item->videoId.value_or(""));
  }
  std::vector<std::string>& m_log;
  std::string m_name;
};

// Stands in for the player's notice that an item began. The key selects the lookup: "episodeId"
// searches the episodes, "videoId" the trailers or the highlights, depending on what plays at the
// time.
void reportPlay(const char* key, const std::string& id) {
  VmpAppStores::center().post(N::kNewEpisodeBeginPlay, {}, {{key, pfd::Value(id)}});
}

} // namespace

TEST(MediaPageModelWords, PlayTemplateAndContentChecks) {
  using M = VmpMediaPageSharedData;
  // Several words fall together on 1, so parsing loses the word: "lplay" becomes 1, and 1 turns
  // back into "vplay".
  for (auto [word, t] : std::vector<std::pair<std::optional<std::string>, int>>{
           {"media", 0}, {"mplay", 0}, {"vtopic", 2}, {"vplay", 1}, {"video", 1}, {"lplay", 1}, {std::nullopt, 1}})
    EXPECT_EQ(M::parsePlayTemplate(word), t) << word.value_or("(none)");
  EXPECT_EQ(M::stringPlayTemplate(1), "vplay");
  EXPECT_EQ(M::stringPlayTemplate(2), "vtopic");
  EXPECT_EQ(M::stringPlayTemplate(0), std::nullopt);

  // Each type has its own need: web passes on a url alone, lplay fails with an id but no title,
  // mplay and vtopic pass on an id alone, and album is refused in spite of its id.
  struct Case {
    const char *type, *mid, *title, *url;
    bool valid;
  } cases[] = {
      {"web", "", "", "http://x", true},  {"web", "m", "t", "", false},  {"lplay", "l1", "", "", false},
      {"lplay", "l1", "News", "", true},  {"mplay", "", "T", "", false}, {"mplay", "m1", "", "", true},
      {"vtopic", "t1", "", "", true},     {"album", "a1", "", "", false}, {"", "", "T", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(M::isContentValid(c.type, c.mid, c.title, c.url), c.valid) << c.type << " " << c.mid << " " << c.title;
}

TEST_F(ModelTest, ShowInfoFillsTheOpenersEntityOnly) {
  // The word only selects which entity is filled; a template 0 word goes to the playable profile,
  // other words to the video show info.
  model()->setShowInfoWithTemplate("mplay", "A film", std::nullopt, std::nullopt);
  ASSERT_TRUE(model()->playableMediaProfile());
  EXPECT_EQ(model()->playableMediaProfile()->name, "A film");
  EXPECT_EQ(model()->mediaProfile(), nullptr) << "a bare profile is not the full one";

  model()->setShowInfoWithTemplate("vtopic", "A topic", "2014-05-01", "12");
  ASSERT_TRUE(model()->showVideoInfo());
  EXPECT_EQ(model()->showVideoInfo()->releaseData, "2014-05-01");
  // The second call filled the other entity, so the name from the first one is still there.
  EXPECT_EQ(model()->playableMediaProfile()->name, "A film");
  EXPECT_EQ(model()->playTemplate(), 0) << "the template is the page's to set";
}

TEST_F(ModelTest, RequestsStoreTheirResultAndAnnounceIt) {
  model()->setChannelId("c9");
  model()->start();
  model()->requestMediaProfile("m1");
  model()->requestMediaProfile("m2"); // in flight: only the id is kept
  EXPECT_EQ(model()->mediaId(), "m2");
  auto s = sent();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].key, 138u);
  // The request under way keeps the id it was issued with, although mediaId already says m2.
  EXPECT_EQ((*s[0].get)["id"].to_string(), "m1");
  EXPECT_TRUE(model()->isLoadingMediaProfile());

  answer(138, ok(profile()));
  EXPECT_FALSE(model()->isLoadingMediaProfile());
  ASSERT_TRUE(model()->mediaProfile());
  EXPECT_EQ(model()->mediaProfile()->channelId, "c9") << "a profile without channel takes the page's";
  // The list was not emptied since the test began, so this also shows that setting the channel,
  // starting and requesting post nothing. The result is announced before the favourite state.
  EXPECT_EQ(m_posted, (std::vector<std::string>{N::kRequestMediaProfile, N::kFavoriteAvaliable}));

  // A failure stores nothing and announces only the result.
  m_posted.clear();
  model()->requestMediaEpisodes("m1");
  answer(139, failed());
  EXPECT_EQ(model()->mediaEpisodes(), nullptr);
  EXPECT_EQ(m_posted, (std::vector<std::string>{N::kRequestMediaEpisode}));
  m_posted.clear();
  // Goes out only because the failed answer also reset the loading flag; otherwise this call would
  // be dropped as already in flight.
  model()->requestMediaEpisodes("m1");
  answer(139, ok(episodes(3)));
  EXPECT_EQ(m_posted, (std::vector<std::string>{N::kRequestMediaEpisode, N::kShareAvaliable}));

  // Related videos go to the play manager's list first.
  model()->requestVideoRelates("v1");
  answer(144, ok(videos<std::shared_ptr<VmpEntityVideoRelates>>({"v1", "v2"})));
  EXPECT_EQ(m_videoLists, (std::vector<std::size_t>{2}));
}

TEST_F(ModelTest, ALateAnswerAfterClearChangesNothing) {
  model()->start();
  model()->requestMediaEpisodes("m1");
  model()->requestMediaRelates("m1");
  // Keeps the completions, so that one can be run by hand after clear().
  auto s = sent();
  ASSERT_EQ(s.size(), 2u);
  model()->clear();
  EXPECT_TRUE(model()->isQuit());
  // Play is quit even though this test never started any.
  EXPECT_EQ(m_plays, (std::vector<std::string>{"quit"}));
  // The transport got the cancels; a block that still runs is dropped.
  m_posted.clear();
  auto r = ok(episodes(2));
  // Set by hand because the completion is called directly here and not through answer().
  r.dataType = 139;
  // The completion holds the old request handler weakly, and clear() has replaced it, so the
  // result has no way to the model.
  s[0].done(r);
  VmpMediaPageNetworkUtility::sharedInstance().requestEntities();
  // Runs what waits on the main queue; without it the checks below could pass merely because a
  // delivery was still pending.
  pump();
  EXPECT_EQ(model()->mediaEpisodes(), nullptr);
  EXPECT_TRUE(m_posted.empty());
  EXPECT_EQ(std::count(m_cancelled.begin(), m_cancelled.end(), 141u), 1);
}

TEST_F(ModelTest, EpisodesPlayAndThePlayersReportMarksThem) {
  openMedia(12, 2);
  m_posted.clear();
  model()->startPlay(-1);
  EXPECT_EQ(m_posted.front(), N::kPlayable);
  // The recorded text gives the kind, the media id and the episode id, with a dash when no episode
  // was handed over.
  EXPECT_EQ(m_plays.back(), "media m1 - ") << "no pending episode: the play picks by profile";

  // The text counts from 1: "3" becomes pending index 2, which is episode e3. Starting play uses
  // it up, so the index is -1 afterwards and a later start does not return to e3.
  model()->setEpisodeIndexWithString("3");
  model()->startPlay(-1);
  EXPECT_EQ(m_plays.back(), "media m1 e3 ");
  EXPECT_EQ(model()->episodeIndex(), -1);

  m_posted.clear();
  reportPlay("episodeId", "e3");
  ASSERT_TRUE(model()->currentPlayVideoInfo());
  // The reported id was looked up in the episode list: e3 stands at index 2.
  EXPECT_TRUE(model()->currentPlayVideoInfo()->isInPlayingWithType(Info::kEpisode, 2));
  EXPECT_EQ(model()->currentPlayIndex(), 2);
  EXPECT_EQ(m_posted, (std::vector<std::string>{N::kCurrentPlayVideoChanged}));
  reportPlay("episodeId", "e3");
  EXPECT_EQ(m_posted.size(), 1u) << "the same item again posts nothing";
  reportPlay("episodeId", "gone");
  EXPECT_EQ(model()->currentPlayEpisodeId(), "gone") << "an unknown episode is still remembered";
  // The unknown id has no index, so the last known position stays.
  EXPECT_EQ(model()->currentPlayIndex(), 2);

  // Neither of the next two calls may add a play: index 2 is current already, and -1 names no
  // episode.
  const auto plays = m_plays.size();
  model()->changePlay(2); // plays already
  model()->changePlay(-1);
  EXPECT_EQ(m_plays.size(), plays);
  model()->changePlay(3);
  EXPECT_EQ(m_plays.back(), "media m1 e4 ");

  // A trailer plays again even when it plays; a highlight does not.
  model()->startPlayMediaPrev(1);
  model()->startPlayMediaPrev(1);
  // The whole trailer list goes to the player along with the chosen item, hence "of 2".
  EXPECT_EQ(std::count(m_plays.begin(), m_plays.end(), "video m1 p2 of 2"), 2);
  // The player's report while a trailer plays finds the trailer.
  reportPlay("videoId", "p1");
  EXPECT_TRUE(model()->currentPlayVideoInfo()->isInPlayingWithType(Info::kTrailer, 0));
  model()->setMediaAdvance(videos<std::shared_ptr<VmpEntityMediaAdvance>>({"h1", "h2"}));
  model()->startPlayMediaAdvance(1);
  // Ignored without any player report in between, so starting a highlight itself must already
  // record it as current.
  model()->startPlayMediaAdvance(1);
  EXPECT_EQ(std::count(m_plays.begin(), m_plays.end(), "video m1 h2 of 2"), 1);
  // Now a highlight plays: a video report is looked up among the highlights.
  reportPlay("videoId", "h1");
  EXPECT_TRUE(model()->currentPlayVideoInfo()->isInPlayingWithType(Info::kHighlight, 0));
}

TEST_F(ModelTest, PlayByIdWithoutFullProfileAndNothingWhileQuit) {
  model()->setTemplate("mplay");
  model()->startPlay(0);
  EXPECT_TRUE(m_plays.empty()) << "the page has not started";
  model()->start();
  model()->setMediaId("m7");
  // No profile was loaded, so play falls back to the bare media id. With a full profile the
  // recorded line would start with "media" instead.
  model()->startPlayMedia(-1);
  EXPECT_EQ(m_plays, (std::vector<std::string>{"media-id m7"}));
}

TEST_F(ModelTest, CurrentInfoOutsideItsListMatchesNothing) {
  openMedia(3, 0);
  m_posted.clear();
  // Index 9 lies past the three episodes. The current info is still replaced and announced, but
  // with type 0.
  model()->updateCurrentPlayVideoInfo(9, Info::kEpisode);
  ASSERT_TRUE(model()->currentPlayVideoInfo());
  EXPECT_EQ(model()->currentPlayVideoInfo()->type(), 0);
  // Asks with the very index that was passed in, so it is the type that prevents a match.
  for (int t = 1; t <= 5; ++t) EXPECT_FALSE(model()->currentPlayVideoInfo()->isInPlayingWithType(t, 9));
  EXPECT_EQ(m_posted, (std::vector<std::string>{N::kCurrentPlayVideoChanged}));
  // A type of another template does not pass either.
  model()->updateCurrentPlayVideoInfo(0, Info::kTopicItem);
  EXPECT_EQ(model()->currentPlayVideoInfo()->type(), 0);
}

TEST_F(ModelTest, LookupsTakeTheLastMatchAndTopicChangesTheFirst) {
  model()->setTemplate("vtopic");
  model()->start();
  model()->requestVideoRelates("t1");
  answer(144, ok(videos<std::shared_ptr<VmpEntityVideoRelates>>({"a", "b", "a"})));
  // "a" stands at 0 and 2, and the lookup returns the later one.
  EXPECT_EQ(model()->indexWithVideoId("a"), 2);
  EXPECT_EQ(model()->indexWithVideoId(""), -1);
  EXPECT_EQ(model()->indexWithVideoId("zz"), -1);

  model()->setVideoTopic(videos<std::shared_ptr<VmpEntityVideoTopic>>({"x", "y", "y"}));
  // A separate object with only an id: the topic item is found by its id, not by being the same
  // object.
  auto y = std::make_shared<VmpEntityRelateVideo>();
  y->videoId = "y";
  model()->changePlayVideo(y);
  // "y" stands at 1 and 2; here the earlier one is taken, unlike in the index lookups above.
  EXPECT_TRUE(model()->currentPlayVideoInfo()->isInPlayingWithType(Info::kTopicItem, 1));
  EXPECT_EQ(m_plays.back(), "video - y of 3");
  model()->changePlay(1); // plays already
  EXPECT_EQ(m_plays.size(), 1u);
  // A topic item past the list plays with no profile.
  model()->startPlayVideaTopic(7);
  // The list of three is still handed over; only the chosen profile is missing.
  EXPECT_EQ(m_plays.back(), "video - - of 3");
}

TEST_F(ModelTest, FavouriteToggles) {
  model()->updateFavarite(); // nothing loaded
  EXPECT_TRUE(m_rows.empty());
  openMedia(2, 0);
  std::vector<pfd::Dictionary> infos;
  auto watch = VmpAppStores::center().observe(N::kFavariteStateChanged,
                                              [&](const pfd::Notification& n) { infos.push_back(n.user_info); });
  // Two equal calls: the first finds no favourite and adds one, the second finds it and deletes
  // it.
  model()->updateFavarite();
  model()->updateFavarite();
  ASSERT_EQ(infos.size(), 2u);
  EXPECT_EQ(infos[0]["action"].to_string(), "add");
  EXPECT_EQ(infos[1]["action"].to_string(), "delete");
  EXPECT_EQ(infos[0]["mid"].to_string(), "m1");
  // Deleting writes no row, so the one from the add is still the only one.
  ASSERT_EQ(m_rows.size(), 1u);
  EXPECT_EQ(m_rows[0].mediaModel, "mplay");
  EXPECT_EQ(m_rows[0].isEnd, "1");
  // The channel set by openMedia, which reached the profile when its answer arrived.
  EXPECT_EQ(m_rows[0].programType, "c9");
  char now[64];
  // The creation time is stored as text in "%f" form, with six decimals, so the expected value
  // must be printed the same way.
  std::snprintf(now, sizeof now, "%f", m_clock->wall_now().seconds_since_1970);
  EXPECT_EQ(m_rows[0].createTime, now);
  EXPECT_TRUE(m_favourites.empty());

  // A profile without a media id writes no row.
  model()->clear();
  model()->setTemplate("mplay");
  // Fills a profile with a name and no id; the toggle then neither writes a row nor posts a
  // change.
  model()->setShowInfoWithTemplate("mplay", "No id", std::nullopt, std::nullopt);
  model()->updateFavarite();
  EXPECT_EQ(m_rows.size(), 1u);
  EXPECT_EQ(infos.size(), 2u);
}

TEST_F(ModelTest, PauseResumesOnlyWhatItPaused) {
  model()->resumePlay();
  EXPECT_TRUE(m_plays.empty());
  model()->pausePlay(); // not playing
  // Pausing while nothing played left no mark, so there is nothing to resume.
  model()->resumePlay();
  EXPECT_TRUE(m_plays.empty());
  m_playing = true;
  model()->pausePlay();
  model()->resumePlay();
  EXPECT_EQ(m_plays, (std::vector<std::string>{"pause", "resume"}));
}

TEST_F(ModelTest, ClearTellsThePageThenTheTabsInOrder) {
  std::vector<std::string> log;
  auto page = std::make_shared<MediaPageSharedDataPage>(log, "page");
  auto a = std::make_shared<MediaPageSharedDataPage>(log, "a");
  auto b = std::make_shared<MediaPageSharedDataPage>(log, "b");
  auto buried = std::make_shared<MediaPageSharedDataPage>(log, "buried");
  model()->setMediaPage(page);
  model()->addClearDelegate(page); // the page itself is not a tab
  model()->addClearDelegate(nullptr);
  model()->addClearDelegate(a);
  model()->addClearDelegate(buried);
  model()->addClearDelegate(b);
  // Registrations are told apart by address, so the name plays no part.
  model()->removeClearDelegate(buried.get());
  model()->clear();
  EXPECT_EQ(log, (std::vector<std::string>{"page clear", "a clear", "b clear"}));
  // The page object is still alive here, so the model itself let go of it and did not just lose an
  // expired weak reference.
  EXPECT_EQ(model()->mediaPage(), nullptr);
  log.clear();
  // The tabs were forgotten with the first clear, so a second one tells nobody twice.
  model()->clear();
  EXPECT_TRUE(log.empty());
}

TEST_F(ModelTest, RelatedItemsReachThePageLater) {
  std::vector<std::string> log;
  auto page = std::make_shared<MediaPageSharedDataPage>(log, "page");
  openMedia(1, 0);
  model()->setMediaPage(page);
  model()->requestMediaRelates("m1");
  auto relates = std::make_shared<VmpEntityMediaRelate>();
  // The list is optional and must be created before an item can be added.
  relates->medias.emplace();
  auto r = std::make_shared<VmpRelateMedia>();
  r->mediaId = "m2";
  relates->medias->push_back(r);
  answer(141, ok(relates));
  model()->playMediaRelative(0);
  // Index 5 is past the single related item and is dropped, so only the first call reaches the
  // page.
  model()->playMediaRelative(5);
  model()->playVideoRelative(0); // no related videos
  EXPECT_TRUE(log.empty()) << "deferred to the main queue";
  pump();
  EXPECT_EQ(log, (std::vector<std::string>{"page media m2"}));
}

TEST_F(ModelTest, PlayableFlagNeedsEpisodes) {
  std::vector<bool> flags;
  auto watch = VmpAppStores::center().observe(N::kPlayable, [&](const pfd::Notification& n) {
    // A notice whose object is not a bool is counted as false.
    flags.push_back(n.object.if_bool() && *n.object.if_bool());
  });
  // There is a trailer but no episode, and that is not enough to be playable.
  openMedia(0, 1);
  model()->startPlay(-1);
  // Loads again into the same model; the longer list replaces the empty one and turns the flag to
  // true.
  openMedia(2, 0);
  model()->startPlay(-1);
  EXPECT_EQ(flags, (std::vector<bool>{false, true}));
}

TEST_F(ModelTest, ShareTextsFollowWhatPlays) {
  openMedia(3, 1);
  EXPECT_FALSE(VmpCurrentShareInfo().isValid()) << "nothing plays yet on a media page";
  auto list = model()->mediaEpisodes();
  (*list->episodes)[0]->name = "Media"; // the episode is named as the media
  model()->updateCurrentPlayVideoInfo(0, Info::kEpisode);
  // A new share info is made after each change of the current item, so each one reflects what
  // plays at that point.
  VmpCurrentShareInfo first;
  // An episode named like its media gives the name once; a different name is joined on with a
  // dash, as in "Media-Episode 2" below.
  EXPECT_EQ(first.title(), "Media");
  EXPECT_EQ(first.url(), "http://share/m1/1");
  EXPECT_EQ(first.image(), "http://img/still.jpg");
  EXPECT_TRUE(first.isValid());
  model()->updateCurrentPlayVideoInfo(1, Info::kEpisode);
  EXPECT_EQ(VmpCurrentShareInfo().title(), "Media-Episode 2");
  // Makes the trailer current without a player report; it has no share title, which leaves the
  // info invalid.
  model()->startPlayMediaPrev(0);
  const VmpCurrentShareInfo trailer;
  EXPECT_EQ(trailer.title(), "");
  EXPECT_FALSE(trailer.isValid());

  // A short-video page before any play: the video profile, without a word.
  model()->clear();
  model()->setTemplate("vplay");
  auto v = std::make_shared<VmpEntityVideoProfile>();
  v->name = "Clip";
  v->share = "http://share/clip";
  v->still = "http://img/clip.jpg";
  // On a short-video page the profile alone is enough to share, whereas the media page above
  // needed a current item first.
  model()->setVideoProfile(v);
  const VmpCurrentShareInfo clip;
  EXPECT_EQ(clip.title(), "Clip");
  EXPECT_EQ(clip.aword(), "");
  EXPECT_TRUE(clip.isValid());
}

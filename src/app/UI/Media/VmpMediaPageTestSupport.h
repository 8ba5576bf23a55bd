/*
 * Builds a test fixture that swaps the transport, the player and the favourites store for lambdas
 * writing into the fixture's own members. A test makes the model or a tab send a request, finds it
 * by key through sent(), and completes it with answer(), which runs the stored block and then
 * pumps. What the model does in response can be read from the recorded plays, favourites and
 * posted notification names. The lambdas capture the fixture, so the transport is installed before
 * the model's first reset and taken away only after its last one.
 */
#pragma once
// Test support for the media page: the widgets' window and manual clock, the
// request utility's web API replaced by a recorder the test answers by hand,
// the play manager and the favourites store replaced by recorders, and
// builders of the page's entities. The shared model is reset around each
// test.

#include "app/CommonService/Database/VMCollectItemDataBaseEntity.h"
#include "app/CommonService/VMDisToUIDelegateEntity.h"
#include "app/CommonService/VmpEntityMediaAdvance.h"
#include "app/CommonService/VmpEntityMediaEpisodes.h"
#include "app/CommonService/VmpEntityMediaProfile.h"
#include "app/CommonService/VmpEntityMediaRelate.h"
#include "app/CommonService/VmpEntityVideoProfile.h"
#include "app/CommonService/VmpEntityVideoRelates.h"
#include "app/CommonService/VmpEntityVideoTopic.h"
#include "app/CommonService/VmpMediaEpisodeEntity.h"
#include "app/UI/Media/VmpMediaPageNetworkUtility.h"
#include "app/UI/Media/VmpMediaPageNotifications.h"
#include "app/UI/Media/VmpMediaPageSharedData.h"
#include "app/UI/Media/testing/VmpMediaPageTestAccess.h"
#include "app/UI/Widgets/VmpWidgetsTestSupport.h"
#include "app/Utility/VmpAppStores.h"

#include <mutex>
#include <set>
#include <string>
#include <vector>

class MediaPageTest : public WidgetsTest {
protected:
  // One recorded request. Copying it copies the completion block too, so a copy taken before a
  // cancel still holds a callable block while the entry in m_sent has lost its own.
  struct Sent {
    std::uint64_t key;
    std::optional<pf::Dictionary> get, post;
    VmpMediaPageNetworkUtility::Completed done;
  };

  MediaPageTest() {
    VmpMediaPageNetworkUtility::Transport t;
    t.request = [this](std::uint64_t key, std::optional<pf::Dictionary> get, std::optional<pf::Dictionary> post,
                       VmpMediaPageNetworkUtility::Completed done) {
      // Requests reach the recorder by way of the request queue while the test reads the records
      // from its own thread, so both sides take the lock.
      std::lock_guard lock(m_mutex);
      m_sent.push_back({key, std::move(get), std::move(post), std::move(done)});
    };
    t.cancel = [this](std::uint64_t key) {
      std::lock_guard lock(m_mutex);
      m_cancelled.push_back(key);
      // A cancelled request never calls its block.
      for (auto& s : m_sent)
        if (s.key == key) s.done = nullptr;
    };
    // The recorder goes in before the reset, so that the cancels the reset causes land in this
    // fixture. requestEntities() then waits for the queue, and only after that are the records
    // emptied; clearing earlier could let a late cancel slip into the test's own records.
    VmpMediaPageNetworkUtility::setTransport(std::move(t));
    VmpMediaPageTestAccess::reset(*model());
    VmpMediaPageNetworkUtility::sharedInstance().requestEntities(); // flush the reset's cancels
    {
      std::lock_guard lock(m_mutex);
      m_sent.clear();
      m_cancelled.clear();
    }
    // Each player call becomes one line of text. A null object is written as "-" and a missing id
    // as nothing: profile m1 with no episode and message "x" gives "media m1 - x", and video v3
    // from a list of 45 gives "video m1 v3 of 45".
    VmpMediaPageSharedData::Player p;
    p.playMediaWithMediaId = [this](const std::string& id) { m_plays.push_back("media-id " + id); };
    p.playMediaWithMediaProfile = [this](auto profile, auto, auto episode, std::string message) {
      m_plays.push_back("media " + (profile ? profile->mediaId.value_or("") : std::string("-")) + " " +
                        (episode ? episode->episodeId.value_or("") : std::string("-")) + " " + message);
    };
    p.playVideoWithMediaProfile = [this](auto profile, auto video, std::vector<VmpMediaPageSharedData::Video> list,
                                         std::string) {
      m_plays.push_back("video " + (profile ? profile->mediaId.value_or("") : std::string("-")) + " " +
                        (video ? video->videoId.value_or("") : std::string("-")) + " of " +
                        std::to_string(list.size()));
    };
    p.videoList = [this](std::vector<VmpMediaPageSharedData::Video> list) { m_videoLists.push_back(list.size()); };
    p.isPlaying = [this] { return m_playing; };
    p.pausePlay = [this] { m_plays.push_back("pause"); };
    p.resumePlay = [this] { m_plays.push_back("resume"); };
    p.quitPlay = [this] { m_plays.push_back("quit"); };
    model()->setPlayer(std::move(p));
    VmpMediaPageSharedData::Favourites f;
    f.isFavourite = [this](const std::string& mid) { return m_favourites.count(mid) != 0; };
    // Adding the same mid twice leaves one entry in m_favourites but two in m_rows, so the rows
    // show how often add was called.
    f.add = [this](const VMCollectItemDataBaseEntity& row) {
      m_favourites.insert(row.mid);
      m_rows.push_back(row);
    };
    f.remove = [this](const std::string& mid) { m_favourites.erase(mid); };
    model()->setFavourites(std::move(f));
    // What the page's side posts (not the player's reports the tests make).
    m_observer = VmpAppStores::center().observe("", [this](const platform::foundation::Notification& n) {
      if (n.name != VmpMediaPageNotification::kNewEpisodeBeginPlay) m_posted.push_back(n.name);
    });
  }
  ~MediaPageTest() override {
    // The reset still needs the recorder for its cancels, and the wait makes sure they have run.
    // Only then is the transport removed, while the members its lambdas use are still alive.
    VmpMediaPageTestAccess::reset(*model());
    VmpMediaPageNetworkUtility::sharedInstance().requestEntities();
    VmpMediaPageNetworkUtility::setTransport({});
    pump();
  }

  static std::shared_ptr<VmpMediaPageSharedData> model() { return VmpMediaPageSharedData::sharedInstance(); }

  // The requests sent so far (waits for the request queue).
  std::vector<Sent> sent() {
    VmpMediaPageNetworkUtility::sharedInstance().requestEntities();
    std::lock_guard lock(m_mutex);
    return m_sent;
  }
  using WidgetsTest::answer; // pictures
  // Answers the last request of `key` with `r` and delivers it.
  void answer(std::uint64_t key, VMDisToUIDelegateEntity r) {
    VmpMediaPageNetworkUtility::Completed done;
    {
      VmpMediaPageNetworkUtility::sharedInstance().requestEntities();
      std::lock_guard lock(m_mutex);
      // Searches from the newest entry and stops at the first match. If the latest request of the
      // key was cancelled, the assertion below fails; an older live one is not answered in its
      // place.
      for (auto it = m_sent.rbegin(); it != m_sent.rend(); ++it)
        if (it->key == key) {
          done = it->done;
          break;
        }
    }
    ASSERT_TRUE(done) << "no live request of key " << key;
    r.dataType = key;
    // Called with the lock released: the block may send a further request, whose recording takes
    // m_mutex, and a std::mutex cannot be locked again by its holder.
    done(r);
    VmpMediaPageNetworkUtility::sharedInstance().requestEntities();
    pump();
  }
  static VMDisToUIDelegateEntity ok(VMEntityRef entity) {
    VMDisToUIDelegateEntity r;
    r.requestSourceType = 3;
    r.dataSourceType = 2;
    r.returnObj = std::move(entity);
    return r;
  }
  static VMDisToUIDelegateEntity failed() {
    VMDisToUIDelegateEntity r;
    r.requestSourceType = 3;
    r.returnType = 1;
    return r;
  }

  // A media "m1" with `n` episodes "e1".."en" (numbers 1..n) and `trailers`
  // trailers "p1"...
  static std::shared_ptr<VmpEntityMediaEpisodes> episodes(int n, int trailers = 0, const std::string& tmpl = "grid") {
    auto list = std::make_shared<VmpEntityMediaEpisodes>();
    list->media = "m1";
    list->name = "Media";
    list->mediaTemplate = tmpl;
    list->share = "http://share/m1/";
    // Makes the optional list present even for n = 0, so that "no episodes" differs from "no
    // list"; prevues are treated the same way.
    list->episodes.emplace();
    for (int i = 1; i <= n; ++i) {
      auto e = std::make_shared<VmpMediaEpisodeEntity>();
      e->episodeId = "e" + std::to_string(i);
      e->setNum(std::to_string(i));
      e->name = "Episode " + std::to_string(i);
      list->episodes->push_back(e);
    }
    list->prevues.emplace();
    for (int i = 1; i <= trailers; ++i) {
      auto p = std::make_shared<VmpEntityMediaPrevue>();
      p->videoId = "p" + std::to_string(i);
      p->name = "Trailer " + std::to_string(i);
      list->prevues->push_back(p);
    }
    return list;
  }
  static std::shared_ptr<VmpEntityMediaProfile> profile(const std::string& mid = "m1") {
    auto p = std::make_shared<VmpEntityMediaProfile>();
    p->mediaId = mid;
    p->name = "Media";
    p->still = "http://img/still.jpg";
    p->aword = "A word";
    p->isend = "1";
    return p;
  }
  template <class List>
  static List videos(const std::vector<std::string>& ids) {
    // List is a shared_ptr type and element_type is the entity it points to. An empty ids argument
    // gives an entity whose video list is present but empty, ready for a test to fill.
    auto list = std::make_shared<typename List::element_type>();
    list->videos.emplace();
    for (const auto& id : ids) {
      auto v = std::make_shared<VmpEntityRelateVideo>();
      v->videoId = id;
      v->name = "Video " + id;
      v->still = "http://img/" + id + ".jpg";
      v->share = "http://share/" + id;
      list->videos->push_back(v);
    }
    return list;
  }

  std::mutex m_mutex;
  std::vector<Sent> m_sent;
  std::vector<std::uint64_t> m_cancelled;
  std::vector<std::string> m_plays;
  std::vector<std::size_t> m_videoLists;
  bool m_playing = false;
  std::set<std::string> m_favourites;
  std::vector<VMCollectItemDataBaseEntity> m_rows;
  std::vector<std::string> m_posted;
  // Declared last and so destroyed first, before m_posted, which its callback writes to.
  platform::foundation::Observation m_observer;
};

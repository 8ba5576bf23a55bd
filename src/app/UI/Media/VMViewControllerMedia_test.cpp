/*
 * Drives the media page inside a real navigation controller and checks its tabs, buttons,
 * favourite writes, follow-up plays and cleanup. Each test opens a page through the factory, feeds
 * numbered model replies with answer(), moves time with advance(), and then reads the page and the
 * shared model. The page reaches prompts and the favourites store through a shared hooks object,
 * which the fixture fills with recorders. Queued work runs only when the loop is pumped, so most
 * checks follow a pump() or an answer().
 */
#include "app/UI/Media/VMViewControllerMedia.h"

#include "app/UI/Media/VMMediaPageHooks.h"
#include "app/UI/Media/VMUIViewMediaTop.h"
#include "app/UI/Media/VMVideoDetailView.h"
#include "app/UI/Media/VMViewControllerEpisode.h"
#include "app/UI/Media/VmpMediaPageTestSupport.h"
#include "app/UI/Media/VmpUIViewMediaCenter.h"
#include "app/UI/Widgets/VMKPPagesContainer.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

#include <algorithm>

namespace pui = platform::ui;

namespace {

class MediaPageControllerTest : public MediaPageTest {
protected:
  MediaPageControllerTest() {
    // The hooks object is shared beyond this fixture, so a copy is taken before any member is
    // overwritten; the destructor puts it back.
    m_savedHooks = VMMediaPageHooks::shared();
    auto& h = VMMediaPageHooks::shared();
    h.showPrompt = [this](std::int32_t type, const std::shared_ptr<pui::View>&) {
      m_prompts.push_back(type);
    };
    h.hidePrompt = [this](std::int32_t type) { m_hidden.push_back(type); };
    // The vector keeps every write while the set keeps only the current state. A doubled write
    // would vanish in the set but shows as a second row here.
    h.addCollect = [this](const VMCollectItemDataBaseEntity& row) {
      m_rows.push_back(row);
      m_favourites.insert(row.mid);
    };
    h.removeCollect = [this](const std::string& mid) { m_favourites.erase(mid); };
    h.updateCollectIsEnd = [](const std::string&, bool) {};
    m_nav = pui::NavigationController::make(std::make_shared<pui::ViewController>());
    m_window->set_root_view_controller(m_nav);
  }
  ~MediaPageControllerTest() override {
    // The hook lambdas capture this, so they must be replaced before the fixture dies. The pump
    // comes first so that work still queued reaches the recorders.
    m_nav.reset();
    pump();
    VMMediaPageHooks::shared() = m_savedHooks;
  }

  // The factory primes the shared model before the push, so opening a page redirects the model to
  // the new item. The push is not animated and the loop is pumped, so callers can inspect the page
  // at once.
  std::shared_ptr<VMViewControllerMedia> open(const std::string& mid, const std::string& word) {
    auto page = VMMakeMediaPage(mid, word, std::string("c1"), "Shown name");
    m_nav->push(page, false);
    pump();
    return page;
  }
  static std::vector<std::string> tabTitles(const VMViewControllerMedia& page) {
    std::vector<std::string> out;
    // A topic page has no container, which gives an empty list here.
    if (page.pagesContainer())
      for (const auto& p : page.pagesContainer()->viewControllers())
        out.push_back(p->title());
    return out;
  }

  VMMediaPageHooks m_savedHooks;
  std::vector<std::int32_t> m_prompts;
  std::vector<std::int32_t> m_hidden;
  std::shared_ptr<pui::NavigationController> m_nav;
};

} // namespace

TEST_F(MediaPageControllerTest, TabsByPlayTemplate) {
  auto media = open("m1", "mplay");
  EXPECT_EQ(tabTitles(*media), (std::vector<std::string>{"选集", "相关", "评论"}));
  EXPECT_EQ(media->topBar()->title(), "Shown name");
  EXPECT_EQ(media->centerBar()->title(), "Shown name");
  // The page has several base classes, and the model holds it as this one; the cast compares the
  // same base subobject.
  EXPECT_EQ(model()->mediaPage().get(),
            static_cast<VmpMediaPageClearWhenQuitDelegate*>(media.get()));
  EXPECT_FALSE(model()->isQuit());
  EXPECT_EQ(model()->channelId(), "c1");
  EXPECT_TRUE(media->playerPanel()) << "the player sits in the page";
  // Hides recorded while the page was opening are dropped, so the type 0 found below must come
  // from the pop.
  m_hidden.clear();
  media->pop();
  pump();
  // A tab's loading spinner goes with the page.
  EXPECT_NE(std::find(m_hidden.begin(), m_hidden.end(), 0), m_hidden.end());
  EXPECT_TRUE(model()->isQuit());
  EXPECT_TRUE(media->isClear());

  auto video = open("v1", "vplay");
  EXPECT_EQ(tabTitles(*video), (std::vector<std::string>{"相关", "评论"}));
  EXPECT_EQ(model()->playTemplate(), 1);
  EXPECT_EQ(video->videoDetail()->titleLabel()->text(), "Shown name");
  video->pop();

  auto topic = open("t1", "vtopic");
  EXPECT_FALSE(topic->pagesContainer()) << "a topic has the related list alone";
  EXPECT_FALSE(topic->videoDetail()->hidden());
  topic->pop();
}

// The top bar's back button: 50 by 44 at its left, its picture aligned left.
TEST_F(MediaPageControllerTest, TopBarBackButtonIsAlignedLeft) {
  auto page = open("m1", "mplay");
  auto back =
      std::dynamic_pointer_cast<platform::ui::Button>(page->topBar()->view_with_identifier("back"));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->frame(), (platform::ui::Rect{0, 0, 50, 44}));
  EXPECT_EQ(back->content_horizontal_alignment(), platform::ui::ContentHorizontalAlignment::kLeft);
}

TEST_F(MediaPageControllerTest, RepliesEnableTheCentreBar) {
  auto page = open("m1", "mplay");
  auto download = page->centerBar()->getButton(VMUIViewMediaTop::kTagDownload);
  auto fav = page->centerBar()->getButton(VMUIViewMediaTop::kTagFavourite);
  // The two buttons wait for different replies: 138 brings the profile and enables the favourite
  // button, 139 brings the episodes and enables the download button.
  EXPECT_FALSE(download->enabled());
  EXPECT_FALSE(fav->enabled());
  answer(138, ok(profile()));
  EXPECT_TRUE(fav->enabled());
  EXPECT_EQ(page->topBar()->title(), "Media");
  answer(139, failed());
  EXPECT_FALSE(download->enabled()) << "no episodes, no download";
  // The failure is not final: after a retry on the episode tab, a good reply to the same request
  // enables the button.
  page->controllereEpisode()->retryButtonDown();
  answer(139, ok(episodes(3)));
  EXPECT_TRUE(download->enabled());
}

// The centre bar's buttons: the picture at the left edge, the title 9
// points right of it, also for "收藏" in the frame sized for "已收藏".
TEST_F(MediaPageControllerTest, CentreBarButtonsPutThePictureLeftAndTheTitleNinePointsRightOfIt) {
  auto page = open("m1", "mplay");
  for (int tag : {VMUIViewMediaTop::kTagDownload, VMUIViewMediaTop::kTagFavourite,
                  VMUIViewMediaTop::kTagFavourited}) {
    SCOPED_TRACE(tag);
    auto b = page->centerBar()->getButton(tag);
    ASSERT_TRUE(b);
    const auto image = b->image_rect();
    ASSERT_GT(image.size.width, 0);
    EXPECT_NEAR(image.origin.x, 0, 1e-9);
    // The offset follows the picture's own width: a picture 20 wide puts the title at 29.
    EXPECT_NEAR(b->title_rect().origin.x, image.size.width + 9, 1e-9);
  }
}

// Each tap restarts the 0.2 s delay. With taps at 0 and 0.1 s, the check at 0.25 s is past the
// first tap's deadline but before the second's at 0.3 s, so nothing is written; by 0.35 s the one
// write has happened.
TEST_F(MediaPageControllerTest, TwoFavouriteTapsWriteOneRow) {
  auto page = open("m1", "mplay");
  page->collectBtnClicked();
  EXPECT_EQ(m_prompts.back(), 2) << "no profile yet";
  answer(138, ok(profile()));
  auto fav = page->centerBar()->getButton(VMUIViewMediaTop::kTagFavourite);
  page->topButtonClick(*fav);
  advance(0.1);
  pump();
  page->topButtonClick(*fav);
  advance(0.15);
  pump();
  EXPECT_TRUE(m_rows.empty()) << "0.2 s after the last tap";
  advance(0.1);
  pump();
  ASSERT_EQ(m_rows.size(), 1u);
  EXPECT_EQ(m_rows[0].mediaModel, "mplay");
  EXPECT_TRUE(page->isCollected());
  EXPECT_FALSE(page->centerBar()->getButton(VMUIViewMediaTop::kTagFavourited)->hidden());
  EXPECT_EQ(m_prompts.back(), 25);
  // And off again.
  page->collectBtnClicked();
  // The removal is delayed as well, so the wait has to exceed 0.2 s.
  advance(0.3);
  pump();
  EXPECT_FALSE(page->isCollected());
  EXPECT_TRUE(m_favourites.empty());
  EXPECT_EQ(m_prompts.back(), 26);
}

TEST_F(MediaPageControllerTest, WhatPlaysNextAfterTheLastEpisode) {
  auto page = open("m1", "mplay");
  EXPECT_FALSE(page->hasPrevues());
  EXPECT_FALSE(page->hasRelates());
  answer(138, ok(profile()));
  answer(139, ok(episodes(2, 1)));
  EXPECT_TRUE(page->hasPrevues());
  page->playPrevues();
  // Starting the trailer uses up the only one, so the page stops offering trailers and the end of
  // play can move on to the next choice.
  EXPECT_FALSE(page->hasPrevues()) << "a trailer plays";
  EXPECT_FALSE(page->hasMediaAdvance());
  EXPECT_FALSE(page->playHighlights());
}

TEST_F(MediaPageControllerTest, ABuriedMediaPageLetsOnlyItsOwnTabsGo) {
  auto first = open("m1", "mplay");
  auto other = std::make_shared<pui::ViewController>();
  m_nav->push(other, false);
  pump();
  auto second = open("m2", "mplay");
  // Three remain: the root, the plain controller and the second page. Had the first media page
  // stayed, there would be four.
  pump();
  // The buried page left the stack and forgot its tabs; the model is the second's.
  EXPECT_EQ(m_nav->view_controllers().size(), 3u);
  EXPECT_TRUE(first->isClear());
  EXPECT_FALSE(model()->isQuit());
  EXPECT_EQ(model()->mediaPage().get(),
            static_cast<VmpMediaPageClearWhenQuitDelegate*>(second.get()));
  first.reset();
  pump();
  EXPECT_FALSE(model()->isQuit()) << "releasing the buried page leaves the model alone";
  second->pop();
  // Checked without a pump: the owning page marks the model as quit during pop() itself.
  EXPECT_TRUE(model()->isQuit());
}

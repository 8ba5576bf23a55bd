// The feedback page beyond its checks: the keyboard room of its scroll
// area (no bounce when moving straight between the fields), the debug-file
// sender it owns acting on the same submit tap after the form, and the
// frequent-questions page of the web site.

#include "app/UI/PersonCenter/VMFeedbackViewController.h"
#include "app/UI/PersonCenter/VMUserCenterHooks.h"
#include "app/UI/Widgets/VmpImageNamed.h"
#include "app/UI/Widgets/VmpWidgetsTestSupport.h"
#include "foundation/VmSettings.h"
#include "platform/ui/Button.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TreeDump.h"

#include <string>
#include <vector>

namespace pui = platform::ui;

namespace {

class FeedbackTest : public WidgetsTest {
protected:
  FeedbackTest() {
    auto& hooks = VMUserCenterHooks::shared();
    hooks.isNetAvailable = [] { return false; }; // the form stops at its no-network prompt
    hooks.showPrompt = [this](std::int32_t type, const std::string&) {
      m_log.push_back("prompt " + std::to_string(type));
    };
    hooks.showWebPage = [this](const std::string& url) { m_log.push_back("web " + url); };
    hooks.attachDebugSender = [this](const std::shared_ptr<pui::TextField>& box,
                                     pui::Button& submit) {
      std::weak_ptr<pui::TextField> field = box;
      submit.add_action(pui::ControlEvent::kTouchUpInside, [this, field](pui::Control&) {
        if (auto f = field.lock()) m_log.push_back("sender " + f->text());
      });
      auto token = std::make_shared<int>(0);
      m_sender = token;
      return std::shared_ptr<void>(token);
    };
    m_page = std::make_shared<VMFeedbackViewController>();
    rootView().add_subview(m_page->view());
  }
  ~FeedbackTest() override { VMUserCenterHooks::shared() = m_saved; }

  double offsetY() { return m_page->feedBackScroller()->content_offset().y; }

  VMUserCenterHooks m_saved = VMUserCenterHooks::shared();
  std::vector<std::string> m_log;
  std::weak_ptr<int> m_sender;
  std::shared_ptr<VMFeedbackViewController> m_page;
};

TEST_F(FeedbackTest, KeyboardRoomFollowsTheEditedFieldAndSettlesBackOnlyWhenEditingEnds) {
  auto scroller = m_page->feedBackScroller();
  const pui::Size own = scroller->frame().size;
  EXPECT_EQ(scroller->content_size(), own);
  m_page->problemDescriptionField()->become_first_responder();
  EXPECT_EQ(scroller->content_size(), (pui::Size{440, 800}));
  EXPECT_EQ(offsetY(), 10);
  // Straight to the contact: the form moves on, and the settling due 0.1 s
  // after the description's end does not pull it back.
  m_page->contactWayTextField()->become_first_responder();
  EXPECT_EQ(offsetY(), 200);
  advance(1.0);
  pump();
  EXPECT_EQ(offsetY(), 200);
  EXPECT_EQ(scroller->content_size(), (pui::Size{440, 800}));
  // Done editing: 0.1 s, then the size over 0.3 s, then the offset.
  m_page->contactWayTextField()->resign_first_responder();
  advance(0.05);
  pump();
  EXPECT_EQ(offsetY(), 200);
  for (int i = 0; i < 10; ++i) {
    advance(0.1);
    pump();
  }
  EXPECT_EQ(scroller->content_size(), own);
  EXPECT_EQ(offsetY(), 0);
}

TEST_F(FeedbackTest, TheOwnedDebugSenderActsOnTheSameSubmitTapAfterTheForm) {
  ASSERT_FALSE(m_sender.expired());
  m_page->problemDescriptionField()->set_text("8056508");
  auto submit =
      std::static_pointer_cast<pui::Button>(m_page->view()->view_with_identifier("submitBtn"));
  submit->send_actions(pui::ControlEvent::kTouchUpInside);
  // Without network the form only prompts; the sender still acts.
  EXPECT_EQ(m_log, (std::vector<std::string>{"prompt 2", "sender 8056508"}));
  std::weak_ptr<VMFeedbackViewController> page = m_page;
  m_page->view()->remove_from_superview();
  m_page.reset();
  pump();
  EXPECT_TRUE(page.expired());
  EXPECT_TRUE(m_sender.expired()) << "the sender lives as long as its form";
}

// The same pixels as the catalogue's picture of that name.
bool samePicture(const std::shared_ptr<const pui::Image>& shown, const std::string& name) {
  const auto picture = VmpImageNamed(name);
  if (!shown || !picture || shown->width() != picture->width() ||
      shown->height() != picture->height())
    return false;
  for (int y = 0; y < picture->height(); ++y)
    for (int x = 0; x < picture->width(); ++x)
      if (!(shown->pixel(x, y) == picture->pixel(x, y))) return false;
  return true;
}

// Both fields lie on the form's field picture; the submit button on its
// own two pictures.
TEST_F(FeedbackTest, TheFieldsAndTheSubmitButtonShowTheFormsPictures) {
  for (const char* id : {"problemDescriptionTextView", "contactWayTextField"}) {
    auto field =
        std::dynamic_pointer_cast<pui::TextField>(m_page->view()->view_with_identifier(id));
    ASSERT_TRUE(field) << id;
    EXPECT_TRUE(samePicture(field->background_image(), "ListImage")) << id;
  }
  auto submit =
      std::dynamic_pointer_cast<pui::Button>(m_page->view()->view_with_identifier("submitBtn"));
  ASSERT_TRUE(submit);
  EXPECT_TRUE(samePicture(submit->background_image(pui::ControlState::kNormal), "Submit_Image"));
  EXPECT_TRUE(
      samePicture(submit->background_image(pui::ControlState::kHighlighted), "Submit_Image_Press"));
}

// The description is a box of several lines: a long text wraps inside its
// 440 by 120 points instead of running on along one line.
TEST_F(FeedbackTest, TheDescriptionWrapsOverSeveralLines) {
  auto field = std::dynamic_pointer_cast<pui::TextField>(
      m_page->view()->view_with_identifier("problemDescriptionTextView"));
  ASSERT_TRUE(field);
  EXPECT_TRUE(field->multiline());
  field->set_text(std::string(60, 'W'));
  const pui::Rect bounds = field->bounds();
  pui::Image picture = pui::Image::filled(int(bounds.size.width), int(bounds.size.height), pui::Color::white());
  {
    pui::GraphicsContext ctx(picture);
    field->draw_rect(ctx, bounds);
  }
  // Rows of the picture with dark text pixels, in runs: one run a line.
  int lines = 0;
  bool inLine = false;
  // (Clear of the box picture's edges.)
  for (int y = 4; y < picture.height() - 4; ++y) {
    bool dark = false;
    for (int x = 8; x < picture.width() - 8 && !dark; ++x) dark = picture.pixel(x, y).r < 100;
    if (dark && !inLine) ++lines;
    inLine = dark;
  }
  EXPECT_GE(lines, 2);
}

TEST_F(FeedbackTest, AnAnswerLeavesOnlyTheThankYouPictureWithNothingWrittenOverIt) {
  EXPECT_FALSE(m_page->thanksShown());
  VmpApiResult ok;
  ok.returnType = 0;
  m_page->reloadDataWithType(ok);
  pump();
  ASSERT_TRUE(m_page->thanksShown());
  auto thanks =
      std::dynamic_pointer_cast<pui::ImageView>(m_page->view()->view_with_identifier("thanksView"));
  ASSERT_TRUE(thanks) << "the thank-you view is the picture itself";
  EXPECT_TRUE(thanks->subviews().empty());
  const std::string tree = pui::dump_tree(*m_page->view());
  EXPECT_EQ(tree.find("感谢"), std::string::npos) << "the picture's words are not written again:\n"
                                                  << tree;
  EXPECT_EQ(m_page->view()->view_with_identifier("submitBtn"), nullptr) << "the form is gone";
}

// The answer is not looked at: a failed or cancelled send hides the spinner
// and thanks all the same, with no prompt of its own.
TEST_F(FeedbackTest, AFailedOrCancelledSendEndsAsAGoodOne) {
  for (int type : {1, 2}) {
    auto page = std::make_shared<VMFeedbackViewController>();
    rootView().add_subview(page->view());
    m_log.clear();
    VmpApiResult failed;
    failed.returnType = type;
    page->reloadDataWithType(failed);
    pump();
    EXPECT_TRUE(page->thanksShown()) << type;
    EXPECT_EQ(page->view()->view_with_identifier("submitBtn"), nullptr) << type;
    EXPECT_TRUE(m_log.empty()) << type << ": " << (m_log.empty() ? "" : m_log[0]);
    page->view()->remove_from_superview();
  }
}

TEST_F(FeedbackTest, FrequentQuestionsArePresentedFromTheWebSite) {
  auto faq =
      std::static_pointer_cast<pui::Button>(m_page->view()->view_with_identifier("faqButton"));
  faq->send_actions(pui::ControlEvent::kTouchUpInside);
  ASSERT_EQ(m_log.size(), 1u);
  EXPECT_EQ(m_log[0], "web http://" + VM::setting_string("share_web_host") + "/post/2151403");
}

} // namespace

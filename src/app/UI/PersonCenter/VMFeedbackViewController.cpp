/*
 * Builds a form with a question and a contact field, checks it on submit and sends it through
 * VmpWebApiPort. Focus events go through editingBegan and editingEnded to changScrollViewFrame,
 * which shifts the form up at once but moves it back only after a short delay, with m_changeString
 * telling the delayed step whether editing has resumed. Submitting runs from actionFeedBackView
 * through submitMessage to reloadDataWithType, which returns to the main queue and swaps the form
 * for the thank-you picture.
 */
#include "app/UI/PersonCenter/VMFeedbackViewController.h"

#include "app/UI/PersonCenter/VMUserCenterHooks.h"
#include "app/UI/PersonCenter/VMUserCenterText.h"
#include "app/UI/PersonCenter/VMUserCenterViews.h"
#include "app/UI/Widgets/VmpImageNamed.h"
#include "app/Utility/VMLoginUtility.h"
#include "app/Utility/VMUtility_SystemInfo.h"
#include "app/Utility/VMUtility_UDID.h"
#include "foundation/VmSettings.h"
#include "platform/Device.h"
#include "platform/Dispatch.h"
#include "platform/ui/Animator.h"
#include "platform/ui/NavigationController.h"

#include <algorithm>
#include <cctype>

namespace pui = platform::ui;

// The keys are the same with or without a login; when nobody is logged in, or a value is missing,
// uid and token are sent as empty strings.
pf::Dictionary VMFeedbackViewController::feedbackParameters(const std::string& question,
                                                            const std::string& contact) {
  const auto login = VMLoginUtility::getLoginInfo();
  const bool in = login && login->isloginState;
  std::string ua = VMUtility_SystemInfo::devicePlatform();
  // The parameter is unsigned char because tolower is undefined for negative values, which a plain
  // char can hold. "iPad" becomes "ipad".
  std::transform(ua.begin(), ua.end(), ua.begin(), [](unsigned char c) { return std::tolower(c); });
  return {{"uid", in ? login->userid.value_or("") : std::string()},
          {"token", in ? login->sso_token.value_or("") : std::string()},
          {"question", question},
          {"contact", contact},
          {"fudid", VMUtility_UDID::udid()},
          {"ua", ua},
          {"sve", pf::Device::current().system_version()}};
}

std::string VMFeedbackViewController::faqAddress() {
  return "http://" + VM::setting_string("share_web_host") + "/post/2151403";
}

void VMFeedbackViewController::view_did_load() {
  view()->set_frame({0, 0, vmuc::kPaneWidth, 713});
  view()->set_background_color(pui::Color::white(0.961));
  view()->set_identifier("VMFeedbackViewController");
  auto bar = vmuc::titleBar(vmuc::kPaneWidth, "问题反馈");
  std::weak_ptr<VMFeedbackViewController> weak =
      std::static_pointer_cast<VMFeedbackViewController>(shared_from_this());
  bar->add_subview(vmuc::backButton([weak] {
    auto self = weak.lock();
    if (auto nav = self ? self->navigation_controller() : nullptr) nav->pop(true);
  }));
  // The hook is looked up when the button is tapped, not when the page is built, so it may be set
  // later; while it is unset the tap does nothing.
  auto faq = vmuc::button({vmuc::kPaneWidth - 110, 20, 100, 47}, "常见问题", "faqButton", [] {
    if (VMUserCenterHooks::shared().showWebPage)
      VMUserCenterHooks::shared().showWebPage(faqAddress());
  });
  faq->set_title_color(vmuc::kOrange);
  faq->set_font(pui::Font::system(18));
  bar->add_subview(faq);
  view()->add_subview(bar);

  // The scroll area under the title bar holds the form; its content is its
  // own size until a field is edited.
  const double barBottom = bar->frame().size.height;
  m_scroller =
      std::make_shared<pui::ScrollView>(pui::Rect{0, barBottom, vmuc::kPaneWidth, 713 - barBottom});
  m_scroller->set_identifier("feedBackScroller");
  m_scroller->set_content_size(m_scroller->frame().size);
  m_scroller->set_bounces(false);
  view()->add_subview(m_scroller);
  // The form's origin is relative to the scroll area, which starts below the bar. Subtracting the
  // bar's height puts it 90 points down the page: under a 67-point bar, y is 23 and 67 + 23 = 90.
  m_form = std::make_shared<pui::View>(pui::Rect{166, 90 - barBottom, 440, 400});
  m_form->set_identifier("feedBackView");
  m_form->add_subview(
      vmuc::label({0, 0, 440, 30}, "问题描述：", pui::Font::system(18), pui::Color::white(0.3)));
  m_question = std::make_shared<pui::TextField>(pui::Rect{0, 36, 440, 120});
  m_question->set_placeholder("您可以在此输入任何问题或意见，Velmorin会努力做的更好！");
  m_question->set_font(pui::Font::system(18));
  m_question->set_background_image(vmuc::stretchedImage("ListImage.png"));
  m_question->set_identifier("problemDescriptionTextView");
  m_question->set_multiline(true);
  // The limit counts UTF-16 units, not bytes: a common Chinese character is one unit and most
  // emoji are two. The text is written back only when it is too long, so ordinary typing is not
  // disturbed.
  m_question->add_action(pui::ControlEvent::kEditingChanged, [](pui::Control& c) {
    auto& field = static_cast<pui::TextField&>(c);
    if (VMUtf16Length(field.text()) > kMaxQuestionUnits)
      field.set_text(VMCutToUtf16(field.text(), kMaxQuestionUnits));
  });
  // The flag names the field that took the focus, 1 for the question and 0 for the contact;
  // changScrollViewFrame picks the scroll offset by it.
  m_question->add_action(pui::ControlEvent::kEditingDidBegin, [weak](pui::Control&) {
    if (auto self = weak.lock()) self->editingBegan(1);
  });
  m_question->add_action(pui::ControlEvent::kEditingDidEnd, [weak](pui::Control&) {
    if (auto self = weak.lock()) self->editingEnded();
  });
  m_form->add_subview(m_question);
  m_form->add_subview(
      vmuc::label({0, 170, 440, 30}, "联系方式：", pui::Font::system(18), pui::Color::white(0.3)));
  m_contact = std::make_shared<pui::TextField>(pui::Rect{0, 206, 440, 44});
  m_contact->set_placeholder("邮箱/QQ/手机");
  m_contact->set_font(pui::Font::system(18));
  m_contact->set_background_image(vmuc::stretchedImage("ListImage.png"));
  m_contact->set_identifier("contactWayTextField");
  // The return key only gives up the focus; sending needs the submit button.
  m_contact->on_return = [](pui::TextField& f) { f.resign_first_responder(); };
  m_contact->add_action(pui::ControlEvent::kEditingDidBegin, [weak](pui::Control&) {
    if (auto self = weak.lock()) self->editingBegan(0);
  });
  m_contact->add_action(pui::ControlEvent::kEditingDidEnd, [weak](pui::Control&) {
    if (auto self = weak.lock()) self->editingEnded();
  });
  m_form->add_subview(m_contact);
  auto submit = vmuc::button({0, 280, 440, 48}, "提交", "submitBtn", [weak] {
    if (auto self = weak.lock()) self->actionFeedBackView();
  });
  submit->set_title_color(pui::Color::white());
  submit->set_font(pui::Font::system(18));
  submit->set_background_image(vmuc::stretchedImage("Submit_Image.png"));
  submit->set_background_image(vmuc::stretchedImage("Submit_Image_Press.png"),
                               pui::ControlState::kHighlighted);
  m_form->add_subview(submit);
  // The debug-file sender's own action runs after the form's, on the same tap.
  if (const auto& attach = VMUserCenterHooks::shared().attachDebugSender)
    m_debugSender = attach(m_question, *submit);
  m_scroller->add_subview(m_form);

  // The thank-you picture says it all (its tick and its words): nothing is
  // written over it.
  auto thanks = std::make_shared<pui::ImageView>(pui::Rect{166, 150, 440, 200},
                                                 VmpImageNamed("FeedBackThanksImage"));
  thanks->set_content_mode(pui::ContentMode::kCenter);
  thanks->set_identifier("thanksView");
  // Stays hidden until reloadDataWithType shows it. It is a child of the page and not of the form,
  // so it survives the form's removal.
  thanks->set_hidden(true);
  m_thanksView = thanks;
  view()->add_subview(m_thanksView);
}

// While the form is already shifted, a further begin changes nothing; editingEnded clears the flag
// and allows the next shift.
void VMFeedbackViewController::editingBegan(int flag) {
  if (m_isChange) return;
  changScrollViewFrame(true, flag);
  m_isChange = true;
}

void VMFeedbackViewController::editingEnded() {
  changScrollViewFrame(false, 0);
  m_isChange = false;
}

// Beginning acts at once, ending only records "0" and leaves the move back to InitScrollView. When
// one field ends and the next begins within the 0.1 seconds, the string is "1" again by then and
// the form does not drop back in between.
void VMFeedbackViewController::changScrollViewFrame(bool begin, int flag) {
  if (!m_scroller) return;
  if (begin) {
    m_changeString = "1";
    // The content is made taller than the scroll area so that there is room to scroll. The contact
    // field lies 206 points down in the form and needs the offset of 200 to come near the top; the
    // question starts at 36, so 10 is enough.
    m_scroller->set_content_size({440, 800});
    const double y = flag == 1 ? 10 : 200;
    auto scroller = m_scroller;
    pui::Animator::animate(0.3, [scroller, y] { scroller->set_content_offset({0, y}); });
    return;
  }
  m_changeString = "0";
  std::weak_ptr<VMFeedbackViewController> weak =
      std::static_pointer_cast<VMFeedbackViewController>(shared_from_this());
  // The delayed step holds the page weakly, so a page closed in the meantime is not kept or
  // touched.
  platform::dispatch::after_seconds(0.1, platform::dispatch::main_queue(), [weak] {
    if (auto self = weak.lock()) self->InitScrollView();
  });
}

void VMFeedbackViewController::InitScrollView() {
  // Moving straight from one field to the other leaves the form where it is.
  if (m_changeString == "0") AnimateWithScroller();
}

// Two animations in sequence: the content shrinks back to the scroll area's size, and only when
// that has finished does the offset return to 0. The closures hold the scroll view and not the
// page, so both can finish after the page has gone.
void VMFeedbackViewController::AnimateWithScroller() {
  auto scroller = m_scroller;
  if (!scroller) return;
  pui::Animator::animate(
      0.3, [scroller] { scroller->set_content_size(scroller->frame().size); },
      [scroller](bool) {
        pui::Animator::animate(0.3, [scroller] { scroller->set_content_offset({0, 0}); });
      });
}

// The checks run in a fixed order, and each failure prompts and stops: network, question, contact.
// Both fields give up the focus first, which ends editing whatever the outcome.
void VMFeedbackViewController::actionFeedBackView() {
  m_question->resign_first_responder();
  m_contact->resign_first_responder();
  if (!VMUserCenterHooks::netAvailable()) {
    VMUserCenterHooks::prompt(2);
    return;
  }
  const std::string question = m_question->text();
  // The trimmed copy serves only the comparison with the code; the question is sent as typed.
  const std::string trimmed = VMTrimWhitespace(question);
  auto& curtain = VMUserCenterHooks::shared().showTaskCurtain;
  // The code alone calls the curtain hook with true, the code followed by "close" calls it with
  // false. Either way the text is not sent as feedback, even when the hook is unset.
  if (trimmed == kCurtainCode || trimmed == std::string(kCurtainCode) + "close") {
    if (curtain) curtain(trimmed == kCurtainCode);
    return;
  }
  if (question.empty()) {
    VMUserCenterHooks::prompt(14);
    return;
  }
  const std::string contact = m_contact->text();
  // The contact is optional: an empty one passes, while any other must be of a kind that
  // VMFeedbackContactType recognises.
  if (!contact.empty() && !VMFeedbackContactType(contact)) {
    VMUserCenterHooks::prompt(13);
    return;
  }
  // Prompt 0 is shown before sending and taken down by hide(0) in reloadDataWithType, so the two
  // numbers have to match.
  VMUserCenterHooks::prompt(0);
  submitMessage(question, contact);
}

void VMFeedbackViewController::submitMessage(const std::string& question,
                                             const std::string& contact) {
  VmpApiRequest request;
  request.requestKey = kRequestKey;
  request.postParaments = feedbackParameters(question, contact);
  // The completion keeps the page until it runs.
  auto self = std::static_pointer_cast<VMFeedbackViewController>(shared_from_this());
  VmpWebApiPort::asynRequestData(std::move(request), [self](const VmpApiResult& result) {
    // The views may only be touched on the main queue, so the result is copied into a second
    // closure and handled there. That closure holds the page as well, which keeps it alive until
    // the answer has been shown.
    platform::dispatch::main_queue()->async([self, result] { self->reloadDataWithType(result); });
  });
}

void VMFeedbackViewController::reloadDataWithType(const VmpApiResult& result) {
  // The answer is not looked at: a failed send ends as a good one.
  (void)result;
  VMUserCenterHooks::hide(0);
  // Taking the form away removes the submit button too, so one page sends at most once after an
  // answer. m_form still owns the views, so the pointers to its fields stay valid.
  m_form->remove_from_superview();
  m_thanksView->set_hidden(false);
}

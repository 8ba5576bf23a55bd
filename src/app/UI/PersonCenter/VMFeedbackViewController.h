#pragma once
// "问题反馈": a description (at most 300 UTF-16 units, cut at a character
// boundary) and an optional contact (e-mail, mobile or QQ number), sent by
// "提交" as request key 53 with "uid", "token", "question", "contact",
// "fudid", "ua" and "sve". Any answer, good or failed, hides the spinner
// and replaces the form with the thank-you picture. "常见问题"
// presents the frequent-questions page of the web site in the in-app web
// page; "*#73#" and "*#73#close" typed as the description show and hide the
// P2P-task overlay instead of sending. The form owns the debug-file sender
// (made by the shell's hook), which acts on the same submit tap when the
// description is its access code. While a field is edited the form's scroll
// area grows and scrolls that field clear of the keyboard; it settles back
// once no field is edited. Main thread; std::make_shared.

#include "app/Utility/VmpWebApiPort.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

#include <memory>
#include <optional>
#include <string>

class VMFeedbackViewController : public platform::ui::ViewController {
public:
  static constexpr std::uint64_t kRequestKey = 53;
  static constexpr std::size_t kMaxQuestionUnits = 300;
  static constexpr const char* kCurtainCode = "*#73#";

  std::string class_name() const override { return "VMFeedbackViewController"; }

  // The form's submit: checks, then sends.
  void actionFeedBackView();
  void submitMessage(const std::string& question, const std::string& contact);
  void reloadDataWithType(const VmpApiResult& result);
  // Keyboard room: on `begin` the scroll area grows to 440 x 800 and
  // scrolls to the description (`flag` 1) or the contact (0); on end it
  // settles back 0.1 s later unless another field began editing since.
  void changScrollViewFrame(bool begin, int flag);
  void InitScrollView();
  void AnimateWithScroller();
  // The address "常见问题" presents.
  static std::string faqAddress();
  // The seven parameters of a feedback.
  static pf::Dictionary feedbackParameters(const std::string& question, const std::string& contact);

  const std::shared_ptr<platform::ui::TextField>& problemDescriptionField() const { return m_question; }
  const std::shared_ptr<platform::ui::TextField>& contactWayTextField() const { return m_contact; }
  bool thanksShown() const { return m_thanksView && !m_thanksView->hidden(); }
  const std::shared_ptr<platform::ui::ScrollView>& feedBackScroller() const { return m_scroller; }
  const std::shared_ptr<void>& debugSender() const { return m_debugSender; }

protected:
  void view_did_load() override;

private:
  void editingBegan(int flag);
  void editingEnded();

  std::shared_ptr<platform::ui::ScrollView> m_scroller;
  std::shared_ptr<platform::ui::View> m_form;
  std::shared_ptr<platform::ui::TextField> m_question;
  std::shared_ptr<platform::ui::TextField> m_contact;
  std::shared_ptr<platform::ui::View> m_thanksView;
  std::shared_ptr<void> m_debugSender;
  // "1" while a field of the form is edited (the page's view), "0" otherwise.
  std::string m_changeString = "0";
  bool m_isChange = false; // the form's view of the same
};

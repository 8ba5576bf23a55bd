/*
 * Checks which texts start an upload and what the alerts show when it fails. The fixture points
 * the sender at a file that does not exist, so an accepted text ends in the failure alert within
 * the same call and no waiting is needed. Texts are set on a label, and alerts are read from the
 * list of visible ones.
 */
#include "app/UI/Shell/VMPSendingTunnerFile.h"

#include "app/UI/Shell/VMShellTestSupport.h"
#include "foundation/VmSettings.h"

namespace pui = platform::ui;

namespace {

class TunnerFileTest : public ShellTest {
protected:
  TunnerFileTest() {
    // A local address keeps the tests away from any real server.
    VM::settings_set("report_ftp_host", "127.0.0.1:1");
    m_sender->setSendingTextView(m_box);
    m_sender->setFtpFilePath(m_home.file("missing.log")); // cannot be opened: fails at once
    m_sender->addButtonEvent(*m_submit);
  }
  ~TunnerFileTest() override {
    // Visible alerts and settings are shared by the whole process, so they are cleared here to
    // keep one test from affecting the next.
    VmpCommonAlertView::dismissAll();
    VM::settings_reset();
  }
  // Titles come in the order of the visible list; an empty result means that no alert is up.
  std::vector<std::string> alertTitles() const {
    std::vector<std::string> out;
    for (const auto& a : VmpCommonAlertView::visibleAlerts()) out.push_back(a->title());
    return out;
  }

  std::shared_ptr<pui::Label> m_box = std::make_shared<pui::Label>(pui::Rect{0, 0, 300, 100});
  std::shared_ptr<pui::Button> m_submit = std::make_shared<pui::Button>(pui::Rect{0, 0, 80, 30}, "提交", pui::ButtonType::kCustom);
  std::shared_ptr<VMPSendingTunnerFile> m_sender = VMPSendingTunnerFile::create();
};

TEST_F(TunnerFileTest, OnlyTheAccessCodeStartsAnUpload) {
  struct Case {
    const char* text;
    bool starts;
  } const cases[] = {{"8056508", true},   {"  8056508\n", true}, {"\t8056508 \r\n", true}, {"x8056508", false},
                     {"8056508.", false}, {"805 6508", false},    {"", false},            {"80565080", false}};
  for (const auto& c : cases) {
    // Clears the alert of the case before, which would otherwise make a refused text look like a
    // started upload.
    VmpCommonAlertView::dismissAll();
    m_box->set_text(c.text);
    // Goes through the button rather than the method, so the connection made by addButtonEvent is
    // tested too.
    m_submit->send_actions(pui::ControlEvent::kTouchUpInside);
    // The file cannot be read, so a started upload fails at once.
    EXPECT_EQ(alertTitles(), c.starts ? std::vector<std::string>{"发送失败"} : std::vector<std::string>{}) << c.text;
  }
}

TEST_F(TunnerFileTest, FailureKeepsTheAlertWithItsTextsAndASecondTriggerReplacesIt) {
  m_box->set_text("8056508");
  m_sender->onButtonSendClicked();
  // Holding the first client keeps its memory in use, so the second one cannot get the same
  // address and the inequality below is meaningful.
  auto first = m_sender->ftpImpl();
  ASSERT_EQ(VmpCommonAlertView::visibleAlerts().size(), 1u);
  const auto alert = VmpCommonAlertView::visibleAlerts()[0];
  EXPECT_EQ(alert->title(), "发送失败");
  EXPECT_EQ(alert->message(), "感谢您对Velmorin的一贯支持");
  EXPECT_EQ(alert->buttonTitles(), (std::vector<std::string>{"取消", "确定"}));
  EXPECT_EQ(first->ftpSendState(), VMPFtpImpl::kFailed);

  m_sender->onButtonSendClicked();
  // A single title shows that the first failure alert and the second waiting alert were both
  // closed.
  EXPECT_EQ(alertTitles(), std::vector<std::string>{"发送失败"});
  EXPECT_NE(m_sender->ftpImpl(), first);

  const std::string name = m_sender->ftpName();
  EXPECT_NE(name.find("_missing.log"), std::string::npos);
  // The underscore must not come first, so there is a number in front of it.
  EXPECT_GT(name.find('_'), 0u);
}

} // namespace

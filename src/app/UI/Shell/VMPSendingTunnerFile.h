#pragma once
// The feedback screen's hidden trigger for sending a diagnostic file: when
// its problem-description box holds the access code "8056508" (white space
// and line breaks around it allowed) and the submit button is tapped, a
// waiting alert is shown and the file goes by FTP to
// ftp://<report_ftp_host>/user_report as "<random>_<file name>" with the
// account <report_ftp_user>. A finished upload closes the alert; a failed one
// (or a file that cannot be opened) replaces it by one titled "发送失败",
// shown until the user closes it. Each trigger replaces the alert and the
// FTP client of the previous one.
//
// The file sent is the kernel's log ("VelmorinService.log" in the kernel home
// directory) unless setFtpFilePath chose another. Lives with the feedback
// screen's view (shared_ptr; the upload holds it weakly). Main thread.

#include "app/Utility/VMPFtpImpl.h"
#include "app/Utility/VmpCommonAlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"

#include <memory>
#include <string>

class VMPSendingTunnerFile : public VMPFtpStreamDelegate, public std::enable_shared_from_this<VMPSendingTunnerFile> {
public:
  static constexpr const char* kAccessCode = "8056508";
  static constexpr const char* kPassword = "QorTuLenWipD";
  static constexpr const char* kSendingTitle = "发送调试信息中，请稍候...";
  static constexpr const char* kMessage = "感谢您对Velmorin的一贯支持";
  static constexpr const char* kFailedTitle = "发送失败";

  static std::shared_ptr<VMPSendingTunnerFile> create() { return std::shared_ptr<VMPSendingTunnerFile>(new VMPSendingTunnerFile()); }

  void setSendingTextView(std::weak_ptr<platform::ui::Label> view) { m_sendingTextView = std::move(view); }
  // The feedback form's description box (an editable field).
  void setSendingTextView(std::weak_ptr<platform::ui::TextField> field) { m_sendingTextField = std::move(field); }
  std::shared_ptr<platform::ui::Label> sendingTextView() const { return m_sendingTextView.lock(); }
  // Connects the submit button's touch-up-inside to onButtonSendClicked.
  void addButtonEvent(platform::ui::Button& button);
  void onButtonSendClicked();

  void showAlert();
  void sendFiles();
  void initFiles();
  std::string ftpName() const;
  void showErrorAlert();
  void streamHandleEvent(VMPFtpImpl& uploader, VMPFtpStreamEvent event) override;

  void setFtpFilePath(std::string path) { m_ftpFilePath = std::move(path); }
  const std::string& ftpFilePath() const { return m_ftpFilePath; }
  const std::shared_ptr<VmpCommonAlertView>& alert() const { return m_alert; }
  const std::shared_ptr<VMPFtpImpl>& ftpImpl() const { return m_ftpImpl; }

private:
  VMPSendingTunnerFile() = default;

  std::weak_ptr<platform::ui::Label> m_sendingTextView;
  std::weak_ptr<platform::ui::TextField> m_sendingTextField;
  std::string m_ftpFilePath;
  std::shared_ptr<VmpCommonAlertView> m_alert;
  std::shared_ptr<VMPFtpImpl> m_ftpImpl;
};

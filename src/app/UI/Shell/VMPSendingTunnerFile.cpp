/*
 * Sends a log file by FTP when the submit button is tapped while the text box holds the expected
 * code, and shows the progress in one alert. A tap leads from onButtonSendClicked to the waiting
 * alert and then to the upload, whose events come back through streamHandleEvent. The object must
 * be owned by a shared_ptr, since both the button and the upload get weak pointers to it.
 */
#include "app/UI/Shell/VMPSendingTunnerFile.h"

#include "foundation/VmHome.h"
#include "foundation/VmSettings.h"

#include <filesystem>
#include <random>

namespace pui = platform::ui;

namespace {

std::string trimmed(const std::string& s) {
  const char* ws = " \t\r\n\v\f";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

std::shared_ptr<VmpCommonAlertView> showWithTitle(const char* title) {
  return VmpCommonAlertView::showAlertWithAlertStyle(VmpCommonAlertView::kAlert, title, VMPSendingTunnerFile::kMessage,
                                                     "取消", {}, "确定", {});
}

} // namespace

void VMPSendingTunnerFile::addButtonEvent(pui::Button& button) {
  std::weak_ptr<VMPSendingTunnerFile> weak = weak_from_this();
  button.add_action(pui::ControlEvent::kTouchUpInside, [weak](pui::Control&) {
    if (auto self = weak.lock()) self->onButtonSendClicked();
  });
}

void VMPSendingTunnerFile::onButtonSendClicked() {
  std::string text;
  // A living label wins over the field. With both gone the text stays empty and does not match.
  if (auto box = m_sendingTextView.lock()) {
    text = box->text();
  } else if (auto field = m_sendingTextField.lock()) {
    text = field->text();
  }
  // Only the ends are trimmed; a space inside the text still makes it differ.
  if (trimmed(text) != kAccessCode) return;
  // The order matters: sendFiles may fail at once and put up the failure alert, which a later
  // showAlert would replace with the waiting one.
  showAlert();
  sendFiles();
}

void VMPSendingTunnerFile::showAlert() {
  if (m_alert) m_alert->pressButtonAtIndex(0); // a second trigger replaces the first alert
  m_alert = showWithTitle(kSendingTitle);
}

void VMPSendingTunnerFile::initFiles() {
  // A path chosen earlier is kept; the default fills in only when none is set.
  if (!m_ftpFilePath.empty()) return;
  m_ftpFilePath = (std::filesystem::path(kernel_home_dir_narrow()) / "VelmorinService.log").string();
}

std::string VMPSendingTunnerFile::ftpName() const {
  // The generator is seeded once per thread. The number in front, as in "123_VelmorinService.log",
  // makes it unlikely that two uploads share a name.
  static thread_local std::mt19937 random{std::random_device{}()};
  return std::to_string(static_cast<std::uint32_t>(random())) + "_" +
         std::filesystem::path(m_ftpFilePath).filename().string();
}

void VMPSendingTunnerFile::sendFiles() {
  initFiles();
  m_ftpImpl = VMPFtpImpl::initWithFilePathName(m_ftpFilePath,
                                               "ftp://" + VM::setting_string("report_ftp_host") + "/user_report",
                                               ftpName(), VM::setting_string("report_ftp_user"), kPassword);
  // Set before the start, so events raised while starting already reach this object.
  m_ftpImpl->setStreamDelegate(std::weak_ptr<VMPFtpStreamDelegate>(weak_from_this()));
  if (!m_ftpImpl->uploadStart()) showErrorAlert();
}

void VMPSendingTunnerFile::streamHandleEvent(VMPFtpImpl& uploader, VMPFtpStreamEvent) {
  // Events of a replaced upload concern an alert that is gone.
  if (&uploader != m_ftpImpl.get()) return;
  switch (uploader.ftpSendState()) {
  case VMPFtpImpl::kSent:
    if (m_alert) m_alert->pressButtonAtIndex(0);
    break;
  case VMPFtpImpl::kFailed:
    showErrorAlert();
    break;
  // In other states the upload is still under way, and the waiting alert stays.
  default:
    break;
  }
}

void VMPSendingTunnerFile::showErrorAlert() {
  // The alert keeps its message and buttons and only changes its title; the
  // headless alert cannot be retitled in place, so it is shown again.
  if (m_alert && m_alert->title() == kFailedTitle) return;
  if (m_alert) m_alert->pressButtonAtIndex(0);
  m_alert = showWithTitle(kFailedTitle);
}

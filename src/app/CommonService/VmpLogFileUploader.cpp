/*
 * Uploads a queue of files strictly one after another. start() stores the paths and sendNext()
 * posts the front one, which stays queued until its answer arrives. Both delegate callbacks end in
 * finishCurrent(), which removes that path, deletes the file if it was accepted, and calls
 * sendNext() again. When the queue is empty, `done` runs.
 */
#include "app/CommonService/VmpLogFileUploader.h"

#include "app/Utility/IdentifierAddition.h"
#include "app/Utility/VMLog.h"
#include "app/Utility/VMUtility_File.h"
#include "app/Utility/VmpHttpRequest.h"
#include "foundation/VmSettings.h"
#include "platform/Device.h"

#include <algorithm>
#include <filesystem>

std::shared_ptr<VmpLogFileUploader> VmpLogFileUploader::create(Options options) {
  // The constructor is private, so every uploader is held by a shared_ptr, which weak_from_this()
  // in sendNext() needs. make_shared could not reach that constructor.
  return std::shared_ptr<VmpLogFileUploader>(new VmpLogFileUploader(std::move(options)));
}

std::string VmpLogFileUploader::uploadURL(const std::string& type, const std::string& clientType,
                                          const std::string& version) {
  std::string device = IdentifierAddition::dev();
  device.erase(std::remove(device.begin(), device.end(), ' '), device.end());
  const std::string base = "http://" + VM::setting_string("log_upload_host") + "/app/index.php";
  return base + "?type=" + type + "&DeviceType=" + device +
         "&SDKVersion=" + platform::foundation::Device::current().system_version() +
         "&Brand=Apple&Mac=" + IdentifierAddition::macaddress().value_or("") + "&Type=" + clientType +
         "&Version=" + version;
}

void VmpLogFileUploader::start(std::vector<std::string> paths) {
  {
    std::lock_guard lock(m_mutex);
    m_paths = std::move(paths);
  }
  sendNext();
}

void VmpLogFileUploader::sendNext() {
  // Loops only over files that cannot be sent; the first request started leaves the loop. If none
  // starts, `done` runs inside start(), on the caller's thread.
  while (true) {
    std::string path;
    {
      std::lock_guard lock(m_mutex);
      if (m_paths.empty()) break;
      path = m_paths.front();
    }
    auto request = VmpHttpRequest::initWithStringUrl(m_options.url);
    if (request) {
      request->setMethod(VmpHttpRequest::Method::kPost);
      request->setPostFile(path, std::filesystem::path(path).filename().string(), "application/octet-stream", "file");
      request->userInfo()[m_options.userInfoKey] = path;
    }
    if (!request || !request->postData()) {
      // No URL or the file vanished: nothing to send for it.
      std::lock_guard lock(m_mutex);
      m_paths.erase(m_paths.begin());
      continue;
    }
    VMLog("request url: %1%", m_options.url);
    request->setDelegate(weak_from_this());
    {
      // m_current is set before the start, so that a quick answer finds it in place for
      // finishCurrent() to reset.
      std::lock_guard lock(m_mutex);
      m_current = request;
    }
    request->startAsynchronous();
    return;
  }
  if (m_options.done) m_options.done();
}

void VmpLogFileUploader::finishCurrent(bool accepted) {
  std::string path;
  {
    // The lock ends before the deletion and sendNext(), because sendNext() takes the same
    // non-recursive mutex.
    std::lock_guard lock(m_mutex);
    if (m_paths.empty()) return;
    path = m_paths.front();
    m_paths.erase(m_paths.begin());
    m_current.reset();
  }
  if (accepted) VMUtility_File::deleteFile(path);
  sendNext();
}

void VmpLogFileUploader::requestFinished(const std::shared_ptr<VmpHttpRequest>& request) {
  const int status = request->response().statusCode();
  VMLog("CCCCCrash receive: %1%", status);
  // Deleted only on a 2xx: a log server answering 404 or 503 was taken as a
  // success, and the zip was deleted unsent, lost for good.
  finishCurrent(status >= 200 && status < 300);
}

void VmpLogFileUploader::requestFailed(const std::shared_ptr<VmpHttpRequest>&) { finishCurrent(false); }

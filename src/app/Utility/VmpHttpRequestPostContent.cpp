/*
 * Turns a file path or a block of bytes into a one-part libcurl form. The two factories check the
 * source and fill in a default file name, the constructor supplies the default content type and
 * key, and buildPostData() later makes a new form from the stored values for a given easy handle.
 */
#include "app/Utility/VmpHttpRequestPostContent.h"

#include <filesystem>
#include <sys/stat.h>

// Exactly one of data and file must be set, as the factories ensure: buildPostData() reads the
// data without a check whenever there is no file.
VmpHttpRequestPostContent::VmpHttpRequestPostContent(std::optional<std::string> data, std::optional<std::string> file,
                                                     std::string fileName, std::string contentType, std::string key)
    : m_postFile(std::move(file)), m_postData(std::move(data)), m_fileName(std::move(fileName)),
      m_contentType(contentType.empty() ? "application/octet-stream" : std::move(contentType)),
      m_key(key.empty() ? "file" : std::move(key)) {}

std::shared_ptr<VmpHttpRequestPostContent> VmpHttpRequestPostContent::initWithFile(const std::string& postFile,
                                                                                   const std::string& fileName,
                                                                                   const std::string& contentType,
                                                                                   const std::string& key) {
  struct stat st {};
  // stat() follows symbolic links, so a link to a regular file is accepted. With no file name
  // given, "/tmp/a/report.log" is sent as "report.log".
  if (postFile.empty() || ::stat(postFile.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  std::string name = fileName.empty() ? std::filesystem::path(postFile).filename().string() : fileName;
  return std::make_shared<VmpHttpRequestPostContent>(std::nullopt, postFile, std::move(name), contentType, key);
}

std::shared_ptr<VmpHttpRequestPostContent> VmpHttpRequestPostContent::initWithData(std::optional<std::string> postData,
                                                                                   const std::string& fileName,
                                                                                   const std::string& contentType,
                                                                                   const std::string& key) {
  // Only a missing value is refused; an empty string is valid and makes a part of zero length.
  if (!postData) return nullptr;
  return std::make_shared<VmpHttpRequestPostContent>(std::move(postData), std::nullopt,
                                                     fileName.empty() ? "tmp.zip" : fileName, contentType, key);
}

VmpCurlMime VmpHttpRequestPostContent::buildPostData(CURL* easy) const {
  VmpCurlMime mime(curl_mime_init(easy));
  if (!mime) return mime;
  curl_mimepart* part = curl_mime_addpart(mime.get());
  if (part == nullptr) return VmpCurlMime();
  curl_mime_name(part, m_key.c_str());
  if (m_postFile) {
    curl_mime_filedata(part, m_postFile->c_str());
  } else {
    curl_mime_data(part, m_postData->data(), m_postData->size());
  }
  // Must follow curl_mime_filedata(), which sets the part's file name from the local path; this
  // call replaces it with the chosen one.
  curl_mime_filename(part, m_fileName.c_str());
  curl_mime_type(part, m_contentType.c_str());
  return mime;
}

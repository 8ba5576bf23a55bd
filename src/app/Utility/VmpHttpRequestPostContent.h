#pragma once
// The single part of a multipart POST: a local file or bytes in memory, with
// the file name, content type and form field name it is sent under.
// Immutable after creation; shared by the request for the whole transfer.

#include "app/Utility/VmpCurlHandles.h"

#include <memory>
#include <optional>
#include <string>

class VmpHttpRequestPostContent {
public:
  // A part for an existing regular file; nullptr for a missing path or a
  // folder. Empty file name: the path's last component; empty content type:
  // "application/octet-stream"; empty key: "file".
  static std::shared_ptr<VmpHttpRequestPostContent> initWithFile(const std::string& postFile,
                                                                 const std::string& fileName,
                                                                 const std::string& contentType,
                                                                 const std::string& key);
  // A part for bytes; nullptr when `postData` is nullopt. Empty file name: "tmp.zip".
  static std::shared_ptr<VmpHttpRequestPostContent> initWithData(std::optional<std::string> postData,
                                                                 const std::string& fileName,
                                                                 const std::string& contentType,
                                                                 const std::string& key);

  // A new form with exactly this part, attached to `easy`; owned by the caller.
  VmpCurlMime buildPostData(CURL* easy) const;

  const std::optional<std::string>& postFile() const { return m_postFile; }
  const std::optional<std::string>& postData() const { return m_postData; }
  const std::string& fileName() const { return m_fileName; }
  const std::string& contentType() const { return m_contentType; }
  const std::string& key() const { return m_key; }

  VmpHttpRequestPostContent(std::optional<std::string> data, std::optional<std::string> file, std::string fileName,
                            std::string contentType, std::string key);

private:
  const std::optional<std::string> m_postFile;
  const std::optional<std::string> m_postData;
  const std::string m_fileName;
  const std::string m_contentType;
  const std::string m_key;
};

/*
 * Judges a finished request by its status and byte count. The static helpers give derived checkers
 * the request's item URL, the file it lands in and that file's MD5, so they can add rules of their
 * own on top.
 */
#include "app/Utility/DLActorValidChecker.h"

#include "app/Utility/VmpFileDownloader.h"

#include <Poco/DigestEngine.h>
#include <Poco/MD5Engine.h>

#include <array>
#include <fstream>

bool DLActorValidChecker::checkFinishValid(VmpHttpRequest& request) {
  const int32_t status = request.response().statusCode();
  if (status != 200 && status != 206) return false;
  // Without a receiver the count is 0, which matches only a content length of 0.
  const int64_t read = request.receiver() ? request.receiver()->totalBytesRead() : 0;
  return read == request.response().contentLength();
}

std::string DLActorValidChecker::requestUrl(const VmpHttpRequest& request) {
  auto it = request.userInfo().find("USERINFO_URL");
  if (it != request.userInfo().end()) {
    if (const std::string* text = it->second.if_string()) return *text;
  }
  return request.url();
}

std::optional<std::string> DLActorValidChecker::destinationPath(const VmpHttpRequest& request) {
  if (const auto* file = dynamic_cast<const VmpFileDownloader*>(&request)) return file->filePath();
  return std::nullopt;
}

std::optional<std::string> DLActorValidChecker::md5OfFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  Poco::MD5Engine md5;
  std::array<char, 65536> buffer{};
  while (in) {
    // The last read usually comes up short and sets the fail state, yet its bytes still count: a
    // file of 70000 bytes arrives as 65536, then 4464.
    in.read(buffer.data(), buffer.size());
    if (in.gcount() > 0) md5.update(buffer.data(), static_cast<unsigned>(in.gcount()));
  }
  // End of file ends the loop too, so bad() is what tells a read error from it.
  if (in.bad()) return std::nullopt;
  return Poco::DigestEngine::digestToHex(md5.digest());
}

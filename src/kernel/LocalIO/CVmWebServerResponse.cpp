/*
 * Turns the facts of one answer into header text. build_header() stores the fields in the Poco
 * message, copies them out, sorts them and joins them by hand, so the order does not hang on the
 * collection. content_type() picks the media type from the routing code and looks at the file type
 * only for code 1.
 */
#include "kernel/LocalIO/CVmWebServerResponse.h"

#include <algorithm>
#include <vector>

#include <Poco/DateTimeFormat.h>
#include <Poco/DateTimeFormatter.h>
#include <Poco/String.h>
#include <Poco/Timestamp.h>

#include "kernel/VmKernelVersion.h"
#include "foundation/VmClock.h"
#include "foundation/VmFormat.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

namespace {
constexpr int kWebServerResponseDumpCategory = 27;
}

std::string CVmWebServerResponse::build_header(bool keep_alive, int64_t content_length,
                                               int32_t type, const std::string& file_type,
                                               int32_t status, const std::string& content_range,
                                               int64_t total_size) {
  set("Connection", keep_alive ? "Keep-Alive" : "Close");
  set("Content-Length", std::to_string(content_length));
  // Poco timestamps count microseconds, hence the factor 1000 on the millisecond clock.
  const Poco::Timestamp now(static_cast<Poco::Timestamp::TimeVal>(now_ms_absolute()) * 1000);
  set("Date", Poco::DateTimeFormatter::format(now, Poco::DateTimeFormat::HTTP_FORMAT));
  set("Content-Type", content_type(status != 404, type, file_type));
  // Also sets the standard reason text for the code, such as "Not Found" for 404, which the status
  // line reads back below.
  setStatusAndReason(static_cast<HTTPStatus>(status));
  set("Accept-Ranges", "bytes");
  set("Server", std::string("VelmorinService") + kernel_full_version());
  // With "bytes 0-99" and a total of 1000 the field reads "bytes 0-99/1000"; total_size reaches
  // the header only here.
  if (!content_range.empty())
    set("Content-Range", content_range + "/" + std::to_string(total_size));

  // The field order is part of the answer's bytes: sort it here rather than
  // depend on the collection's iteration order.
  std::vector<std::pair<std::string, std::string>> fields(begin(), end());
  // Stable, so fields whose names differ only in case keep their stored order.
  std::stable_sort(fields.begin(), fields.end(), [](const auto& a, const auto& b) {
    return Poco::icompare(a.first, b.first) < 0;
  });
  // The version is fixed text, not taken from the message or the request.
  std::string header = "HTTP/1.0 " + std::to_string(static_cast<int>(getStatus())) + " " +
                       getReason() + "\r\n";
  for (const auto& [name, value] : fields)
    header += name + ": " + value + "\r\n";
  // The empty line ends the header; the body must follow directly.
  header += "\r\n";

  if (log_enabled(856))
    log_write(856, VM::format("%1%|%2%|%3%|%4%|%5%|%6%|%7%", keep_alive, content_length, type,
                              file_type, status, content_range, total_size));
  if (dump_enabled(kWebServerResponseDumpCategory))
    dump_write(kWebServerResponseDumpCategory, VM::format("|response_head|%1%|", header));
  return header;
}

std::string CVmWebServerResponse::content_type(bool ok, int32_t type,
                                               const std::string& file_type) {
  // A 404 carries an HTML body whatever was asked for, so this comes before the routing code.
  if (!ok) return "text/html";
  switch (type) {
  case 5:
    return "text/html";
  case 4:
    return "video/mp4";
  case 2:
    return "application/vnd.apple.mpegurl";
  case 1:
    // The comparison is case-sensitive: "swf" gives video/swf, while "SWF" falls through to
    // text/plain.
    if (file_type == "flv" || file_type == "mp4" || file_type == "rmvb" || file_type == "swf")
      return "video/" + file_type;
    if (file_type == "xml" || file_type == "html") return "text/" + file_type;
    if (file_type == "js") return "text/javascript";
    return "text/plain";
  default:
    return "application/octet-stream";
  }
}

/*
 * Builds the web server's constant pages and the two complete responses made from them, and picks
 * a route for a request. The bodies are created once and shared, while the responses are assembled
 * on each call because they carry the current date. For routing, first_path_segment cuts a name
 * out of the raw request head and classify_request_path maps that name to a code; a head that
 * cannot be parsed ends up at kRouteNone.
 */
#include "kernel/LocalIO/VmWebServerAnswers.h"

#include "kernel/VmKernelVersion.h"
#include "kernel/common/VmTime.h"

namespace VM::web {

// The function-local static is built on first use, and the returned reference stays valid until
// the program ends.
const std::string& not_found_body() {
  static const std::string body =
      "<html><head><title>404 Not Found</title></head><body bgcolor=\"white\"><center><h1>404 "
      "Not Found</h1></center><hr><center>VelmorinService</center></body></html>";
  return body;
}

const std::string& crossdomain_body() {
  static const std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                  "<cross-domain-policy>\r\n"
                                  "<allow-access-from domain=\"*\"/>\r\n"
                                  "</cross-domain-policy>";
  return body;
}

const std::string& test_script_body() {
  static const std::string body = "T.observer.send('client.server');";
  return body;
}

const std::string& ok_page_body() {
  static const std::string body =
      "<html><head><title>200 OK</title></head><body bgcolor=\"white\"><center><h1>200 "
      "OK</h1></center><hr><center>VelmorinService</center></body></html>";
  return body;
}

std::string content_length_header_line(uint64_t n) {
  return "Content-Length: " + std::to_string(n) + "\r\n";
}

std::string date_header_line() {
  std::string time = gmt_time_string();
  // Caps the time text at 79 characters, which bounds the whole line at 91 bytes; the usual
  // 24-character time is not affected.
  if (time.size() > 79) time.resize(79);
  return "Date: " + time + " GMT\r\n";
}

std::string server_header_line() {
  return std::string("Server: VelmorinService") + kernel_full_version() + "\r\n";
}

// The length is taken from the body itself, so the two cannot disagree. The extra line break after
// the server line ends the head.
std::string not_found_response() {
  return "HTTP/1.0 404 Not Found\r\n"
         "Connection:close\r\n"
         "Content-Type:text/html\r\n" +
         content_length_header_line(not_found_body().size()) + date_header_line() +
         server_header_line() + "\r\n" + not_found_body();
}

std::string crossdomain_response() {
  return "HTTP/1.0 200 OK\r\n"
         "Connection: close\r\n"
         "Content-Type:application/xml\r\n" +
         content_length_header_line(crossdomain_body().size()) + date_header_line() +
         server_header_line() + "\r\n" + crossdomain_body();
}

std::string first_path_segment(std::string_view text) {
  // Contains a space, at which a real segment would have been cut, so no request can produce this
  // text as its segment.
  const std::string kBad = "bad request";
  const size_t s = text.find_first_of(" /");
  if (s == std::string_view::npos) return kBad;
  // The segment starts after the target's leading '/', and only there: a
  // target without one ("GET xad") was once read from its second character
  // and routed as "ad", which let a header's file name reach the local files.
  size_t from = s + 1;
  // The size check covers a head ending right after the separator, such as "GET ".
  if (from < text.size() && text[from] == '/') ++from;
  const size_t end = text.find_first_of(" /?", from);
  // A segment needs a delimiter behind it: "GET /movie" is refused, while "GET / HTTP/1.1" gives
  // an empty segment, which has no route.
  if (end == std::string_view::npos) return kBad;
  return std::string(text.substr(from, end - from));
}

// Whole names are compared, so "livestream" is not taken for "live".
int32_t classify_request_path(std::string_view segment) {
  if (segment == "crossdomain.xml" || segment == "test.js" || segment == "ad" ||
      segment == "money" || segment == "report")
    return kRouteLocal;
  if (segment == "live") return kRouteLive;
  if (segment == "tv" || segment == "movie") return kRouteVod;
  if (segment == "livestream") return kRouteM3u8;
  if (segment == "flash") return kRouteFlash;
  return kRouteNone;
}

} // namespace VM::web

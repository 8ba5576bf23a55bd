#pragma once
// The web server's fixed answers and its routing of a request head by the
// first path segment. Fixed answers are built by plain concatenation; their
// bytes (header spelling included) are what players have always received.

#include <cstdint>
#include <string>
#include <string_view>

namespace VM::web {

// Routing codes: which handler answers a request.
enum RouteCode : int32_t {
  kRouteNone = 0,  // fixed 404 answer
  kRouteLocal = 1, // crossdomain.xml, test.js, ad, money, report
  kRouteM3u8 = 2,  // livestream
  kRouteLive = 3,  // live
  kRouteVod = 4,   // tv, movie
  kRouteFlash = 5, // flash
};

// The 158-byte body of the 404 page.
const std::string& not_found_body();
// The 118-byte cross-domain policy body.
const std::string& crossdomain_body();
// The 33-byte script probe body.
const std::string& test_script_body();
// The 144-byte "200 OK" page.
const std::string& ok_page_body();

std::string content_length_header_line(uint64_t n);
// "Date: " + UTC time as "%a %b %d %X %Y" + " GMT\r\n".
std::string date_header_line();
std::string server_header_line();

std::string not_found_response();
std::string crossdomain_response();
// The first path segment of a raw request head ("GET /movie/H.mp4 ..." gives
// "movie"); "bad request" when it cannot be found.
std::string first_path_segment(std::string_view text);
// The routing code of a segment (exact, case-sensitive comparison).
int32_t classify_request_path(std::string_view segment);

} // namespace VM::web

/*
 * Stores the path's hash after the base parse, so it wins over a query pair of that name.
 */
#include "kernel/LocalIO/CVmWebServerRequestHashParser.h"

int CVmWebServerRequestHashParser::parse(const std::string& text) {
  const int r = CVmWebServerRequestParser::parse(text);
  if (r != 0) return r;
  const std::string& target = getURI();
  const auto p1 = target.find('/');
  if (p1 == std::string::npos) return 0;
  const auto p2 = target.find('/', p1 + 1);
  if (p2 == std::string::npos) return 0;
  const auto q = target.find('?', p2);
  // For /livestream/H.m3u8?codec=ts, p2 is 11 and q is 18: six characters, "H.m3u8", then cut to
  // "H".
  std::string segment = target.substr(p2 + 1, q == std::string::npos ? std::string::npos : q - p2 - 1);
  const auto dot = segment.find('.');
  if (dot != std::string::npos) segment.resize(dot);
  set("task_hash", segment);
  return 0;
}

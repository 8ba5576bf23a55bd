/*
 * Runs the base parse first, so that the name cut after the target's last '/' overwrites a header
 * or query field called file_name.
 */
#include "kernel/LocalIO/CVmWebServerRequestFileNameParser.h"

int CVmWebServerRequestFileNameParser::parse(const std::string& text) {
  const int r = CVmWebServerRequestParser::parse(text);
  if (r != 0) return r;
  const std::string& target = getURI();
  const auto p = target.rfind('/');
  if (p == std::string::npos) return 0;
  const std::string name = target.substr(p + 1);
  set("file_name", name);
  const auto dot = name.rfind('.');
  if (dot != std::string::npos) set("file_type", name.substr(dot + 1));
  return 0;
}

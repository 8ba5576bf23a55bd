#pragma once
// Request parser of the small local files: after the base fields,
// "file_name" = everything after the target's last '/', query included, and
// "file_type" = everything after the last '.' of that text (when it has one).
// So /ad/x.swf?a=1 gives file_name "x.swf?a=1" and file_type "swf?a=1".

#include "kernel/LocalIO/CVmWebServerRequestParser.h"

class CVmWebServerRequestFileNameParser : public CVmWebServerRequestParser {
public:
  int parse(const std::string& text) override;
};

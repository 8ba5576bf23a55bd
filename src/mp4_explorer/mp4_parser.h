#pragma once
// mp4_parser: the parse entry point: the cache first, else parse_file with
// the toolkit's querier and cache the result.

#include "mp4_explorer/mp4_interfaces.h"

class mp4_parser : public i_mp4_parser {
public:
  std::shared_ptr<mp4_content_t> parse(const std::string& name1,
                                       const std::string& name2) override;
};

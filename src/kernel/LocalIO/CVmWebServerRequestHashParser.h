#pragma once
// Request parser of the media, live and playlist requests: after the base
// fields, "task_hash" = the second path segment up to its first '.' (so
// /livestream/H.m3u8?codec=ts gives H); without a second segment the query's
// task_hash, if any, stays.

#include "kernel/LocalIO/CVmWebServerRequestParser.h"

class CVmWebServerRequestHashParser : public CVmWebServerRequestParser {
public:
  int parse(const std::string& text) override;
};

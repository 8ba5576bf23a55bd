#pragma once
// Turns a kernel reply (UI_MSG_RESP and the records in its payload) into a
// small tree that prints as indented text or as JSON. Bytes fields print as
// hexadecimal; wide texts of the payload records as UTF-8.

#include <string>
#include <vector>

#include "VM/UI_Kernel_MSG.pb.h"

namespace vmkctl {

struct Node {
  std::string key;
  std::string value;      // scalar, already formatted
  bool quoted = false;    // a text (quoted in JSON)
  bool array = false;     // children are array items
  bool value_set = false; // a scalar (value) rather than an object or array
  std::vector<Node> children;
};

Node decode_reply(const PBSocketInterface::UI_MSG_RESP& reply);
std::string to_json(const Node& node);
std::string to_text(const Node& node);

} // namespace vmkctl

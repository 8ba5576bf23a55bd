/*
 * Looks in the toolkit's shared cache before parsing, and inserts a record only once it has parsed
 * completely, so a failed file is tried again on the next call.
 */
#include "mp4_explorer/mp4_parser.h"

#include "mp4_explorer/mp4_file_parser.h"
#include "mp4_explorer/mp4_toolkit.h"

std::shared_ptr<mp4_content_t> mp4_parser::parse(const std::string& name1,
                                                 const std::string& name2) {
  mp4_toolkit_parameter* param = mp4_toolkit_parameter_instance();
  if (auto hit = param->content_manager.find(name1 + name2)) return hit;
  auto record = std::make_shared<mp4_content_t>();
  if (parse_file(*record, param->querier, name1, name2) != 0) return nullptr;
  param->content_manager.insert(record);
  return record;
}

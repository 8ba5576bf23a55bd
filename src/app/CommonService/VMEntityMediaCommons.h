/*
 * Declares a record of text members and a wrapper that holds a count and a list of such records.
 * Nothing is computed here: loading follows the tables that entityClass() returns, and a member
 * stays nil until its key arrives.
 */
#pragma once
// Media in the older snake-case format (no request key returns them).

#include "app/Utility/VMEntityBase.h"

#include <memory>
#include <optional>
#include <string>

// A media in the older format.
class VMEntityMediaCommon : public VMEntityBase {
public:
  VM_ENTITY(VMEntityMediaCommon)
  std::optional<std::string> mid;
  std::optional<std::string> mtype;
  std::optional<std::string> name;
  std::optional<std::string> picture;
  // Text even for a count: a JSON 7 is stored as "7".
  std::optional<std::string> votenum;
  std::optional<std::string> lactor;
  std::optional<std::string> compere;
  std::optional<std::string> director;
  std::optional<std::string> cates;
  std::optional<std::string> rinfo;
  std::optional<std::string> r_country;
  std::optional<std::string> plots;
  // Filled from the JSON key "score".
  std::optional<std::string> stars;
  std::optional<std::string> behind;
  std::optional<std::string> upinfo;
  std::optional<std::string> program_type;
  std::optional<std::string> template_type;
  // Filled from "use_web_play"; a JSON true is stored as "1" and false as "0".
  std::optional<std::string> web_only;
  std::optional<std::string> oname;
  std::optional<std::string> notwatch;
  std::optional<std::string> karma;
  // Not the same as mid, which is filled from "media_id".
  std::optional<std::string> mediaid;
  std::optional<std::string> name_en;
  std::optional<std::string> shareurl;
  std::optional<std::string> totalplaynum;
  std::optional<std::string> torrentdesc;
  std::optional<std::string> app_verify;
};

class VMEntityMediaCommons : public VMEntityBase {
public:
  VM_ENTITY(VMEntityMediaCommons)
  std::optional<std::string> total_related_number;
  VMEntityList<VMEntityMediaCommon> list; // strict list rule (VmpEntityRules)
};

/*
 * Declares an entity whose fields are all optional text, so a value that is absent stays distinct
 * from one that is empty. There is no nested list: one object holds one item's texts, the picture
 * addresses in several variants among them.
 */
#pragma once
// A hot search item of an older format: declared, never filled.

#include "app/Utility/VMEntityBase.h"

#include <memory>
#include <optional>
#include <string>

class VMSearchHotItemEntity : public VMEntityBase {
public:
  VM_ENTITY(VMSearchHotItemEntity)
  std::optional<std::string> media_id;
  std::optional<std::string> media_type;
  std::optional<std::string> name_cn;
  std::optional<std::string> program_type;
  std::optional<std::string> coverpic_url_c;
  std::optional<std::string> coverpic_url_s;
  std::optional<std::string> coverpic_url_l;
  std::optional<std::string> poster_url_l;
  std::optional<std::string> poster_url_m;
  std::optional<std::string> poster_url_s;
  // Held as text like its neighbours, so it needs a conversion before any numeric comparison.
  std::optional<std::string> score;
  std::optional<std::string> countries;
  std::optional<std::string> r_time;
  std::optional<std::string> r_country;
  std::optional<std::string> adword;
  std::optional<std::string> tv_station;
  std::optional<std::string> torrent_desc;
};

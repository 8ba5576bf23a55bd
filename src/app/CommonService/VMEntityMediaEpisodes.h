#pragma once
// Episodes in the older snake-case format (no request key returns them).

#include "app/Utility/VMEntityBase.h"

#include <memory>
#include <optional>
#include <string>

// An episode in the older format.
class VMEntityMediaEpisode : public VMEntityBase {
public:
  VM_ENTITY(VMEntityMediaEpisode)
  std::optional<std::string> serialid;
  std::optional<std::string> title;
  std::optional<std::string> plot;
  std::optional<std::string> clarities;
  std::optional<std::string> number;
  std::optional<pf::Array> languages;      // JSON objects with "cid" and "language"
  std::optional<pf::Array> arraycdnCids;   // the "cid" of every element of languages, in order
  std::optional<pf::Array> arraylanguages; // the "language" of every element of languages, in order
  std::optional<pf::Array> arrayclarities; // set by code only
  bool selected = false;                   // set by screens

  // Stores the list and rebuilds arraycdnCids and arraylanguages from it.
  void setLanguages(std::optional<pf::Array> value);
};

class VMEntityMediaEpisodes : public VMEntityBase {
public:
  VM_ENTITY(VMEntityMediaEpisodes)
  std::optional<std::string> total_serial_number;
  std::optional<std::string> mtype;
  std::optional<std::string> language_types; // comma-separated; also sets languages
  std::optional<std::string> current_language_type;
  std::optional<std::string> clarity_types; // comma-separated; also sets clarity
  std::optional<std::string> asc_flag;
  std::optional<std::string> is_finish;
  VMEntityList<VMEntityMediaEpisode> list; // strict list rule (VmpEntityRules)
  std::optional<pf::Array> languages;      // language_types split at ","
  std::optional<pf::Array> clarity;        // clarity_types split at ","

  // Store the text and set languages (clarity) to it split at ","; nil gives nil.
  void setLanguage_types(std::optional<std::string> value);
  void setClarity_types(std::optional<std::string> value);
};

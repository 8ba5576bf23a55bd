#pragma once
// The play list of one song: its stream addresses in order. The music player
// plays the first of `urls`.

#include "app/Utility/VMEntityBase.h"

#include <memory>
#include <optional>
#include <string>

class playlistEntity : public VMEntityBase {
public:
  VM_ENTITY(playlistEntity)
  std::optional<std::string> bits;
  std::optional<std::string> tname;
  std::optional<std::string> size;
  std::optional<pf::Array> urls; // stream addresses; set by setUrls()

  // Stores a copy of the list; nil stores an empty list.
  void setUrls(std::optional<pf::Array> value);
};

#pragma once
// Reply of request key 100 (its address is a song's `mpurl`, whole): the
// song's playable addresses, best first.

#include "app/Utility/VMEntityBase.h"

#include <optional>

class VmpMusicPlayListEntity : public VMEntityBase {
public:
  VM_ENTITY(VmpMusicPlayListEntity)
  std::optional<pf::Array> urls; // address texts
};

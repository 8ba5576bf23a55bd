#pragma once
// Reply of request key 96 (its address is the review-mode music item's
// `data`): one page of songs. The player plays `mpurl`'s play list when there
// is one, else `purl`.

#include "app/Utility/VMEntityBase.h"

#include <memory>
#include <optional>
#include <string>

// One song.
class VmpMusicItemEntity : public VMEntityBase {
public:
  VM_ENTITY(VmpMusicItemEntity)
  std::optional<std::string> videoid;
  std::optional<std::string> vname;   // the song's title
  std::optional<std::string> mname;   // the artist's name
  std::optional<std::string> picture; // cover picture
  std::optional<std::string> purl;    // the song's direct stream address
  std::optional<std::string> mpurl;   // the address of the song's play list
  std::optional<std::string> timelength;
};

class VmpMusicListEntity : public VMEntityBase {
public:
  VM_ENTITY(VmpMusicListEntity)
  std::optional<std::string> num;
  std::optional<std::string> pagenum;
  VMEntityList<VmpMusicItemEntity> list;
};

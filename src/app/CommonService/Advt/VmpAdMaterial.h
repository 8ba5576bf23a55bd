#pragma once
// One ad material file of the cache (one row of the AdvtMaterial table):
// its URL is the cache's key; fileName() is the URL's last "/"-separated
// part, which names the file in the ad-material folder. Plain record.

#include "app/CommonService/Database/VMDBServiceAdvtMaterial.h"
#include "app/Utility/VMEntityBase.h"

#include <optional>
#include <string>

class VmpAdMaterial : public VMEntityBase {
public:
  VM_ENTITY(VmpAdMaterial)
  std::optional<std::string> url;
  VMNumber time;
  VMNumber length;
  std::optional<std::string> checksum;
  VMNumber width;
  VMNumber height;

  std::optional<std::string> fileName() const;
  bool isVideo() const;

  // Table row conversions; a missing number is stored as 0.
  VmpAdMaterialRecord toRecord() const;
  static std::shared_ptr<VmpAdMaterial> fromRecord(const VmpAdMaterialRecord& record);
  static std::string fileNameWithURL(const std::string& url);
  // Whether `name` can name a file inside the material folder: not empty,
  // not "." or "..", no NUL byte and at most 255 bytes (the file system's
  // limit). A material whose name is refused is shown from its address and
  // never stored.
  static bool isStorableFileName(const std::string& name);
};

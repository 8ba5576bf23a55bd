#pragma once
// The downloaded ad materials (table AdvtMaterial), one row per material
// URL: read all, add one, delete one. Stateless; reads wait for the
// database queue, writes are queued. Adding a URL that is stored already
// leaves its row as it was. Any thread except a block on the database queue.

#include "app/CommonService/Database/VMDBServiceBase.h"
#include "app/CommonService/Database/VmpDbRow.h"
#include "app/CommonService/Database/VmpSqlValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One ad material as the table keeps it.
// A missing number is written as NULL (and read back as 0).
struct VmpAdMaterialRecord {
  std::string url;
  std::optional<double> time;
  std::optional<std::int64_t> length; // bytes
  std::string checksum;
  std::optional<std::int32_t> width;
  std::optional<std::int32_t> height;
  bool operator==(const VmpAdMaterialRecord&) const = default;
};

class VMDBServiceAdvtMaterial : public VMDBServiceBase {
public:
  std::vector<VmpAdMaterialRecord> getAllAdvtMaterials() const;
  void addOneMaterial(const VmpAdMaterialRecord& material) const;
  void deleteOneMaterial(const std::string& url) const;

  // Shared with the ad-material manager's own blocks.
  static VmpSqlStatement insertStatement(const VmpAdMaterialRecord& material);
  static VmpSqlStatement deleteStatement(const std::string& url);
  static VmpAdMaterialRecord materialFromRow(const VmpDbRow& row);
};

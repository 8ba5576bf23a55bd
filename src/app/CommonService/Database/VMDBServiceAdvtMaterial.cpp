/*
 * Turns ad material records into bound statements for the AdvtMaterial table and rows back into
 * records. The instance methods pass those statements to the shared database manager, while the
 * static builders and the row reader hold no state and can be used without it.
 */
#include "app/CommonService/Database/VMDBServiceAdvtMaterial.h"

#include "app/CommonService/Database/VmpDBManager.h"

namespace {
// One overload per optional type; the 32-bit one widens to 64 bits, the integer type the other
// overload passes on as well.
VmpSqlValue orNull(const std::optional<double>& v) { return v ? VmpSqlValue(*v) : VmpSqlValue(VmpSqlNull{}); }
VmpSqlValue orNull(const std::optional<std::int32_t>& v) {
  return v ? VmpSqlValue(static_cast<std::int64_t>(*v)) : VmpSqlValue(VmpSqlNull{});
}
VmpSqlValue orNull(const std::optional<std::int64_t>& v) {
  return v ? VmpSqlValue(*v) : VmpSqlValue(VmpSqlNull{});
}
} // namespace

// Values are matched to columns by position, so the column list, the marks and the values must
// change together.
VmpSqlStatement VMDBServiceAdvtMaterial::insertStatement(const VmpAdMaterialRecord& m) {
  return VmpSqlStatement("INSERT INTO AdvtMaterial(url, time, length, checkSum, width, height) VALUES(?, ?, ?, ?, ?, ?)",
                         {m.url, orNull(m.time), orNull(m.length), m.checksum, orNull(m.width), orNull(m.height)});
}

VmpSqlStatement VMDBServiceAdvtMaterial::deleteStatement(const std::string& url) {
  return VmpSqlStatement("DELETE FROM AdvtMaterial WHERE url=?", {url});
}

// Reads columns by name, so the column order of "select *" does not matter. A record saved without
// a width comes back holding 0 and no longer equals the one saved.
VmpAdMaterialRecord VMDBServiceAdvtMaterial::materialFromRow(const VmpDbRow& row) {
  VmpAdMaterialRecord m;
  m.url = row.stringForColumn("url");
  m.time = row.doubleForColumn("time");
  m.length = row.longForColumn("length");
  m.checksum = row.stringForColumn("checkSum");
  m.width = row.intForColumn("width");
  m.height = row.intForColumn("height");
  return m;
}

std::vector<VmpAdMaterialRecord> VMDBServiceAdvtMaterial::getAllAdvtMaterials() const {
  std::vector<VmpAdMaterialRecord> out;
  for (const auto& row : VmpDBManager::sharedInstance()->executeQuery("select * from AdvtMaterial"))
    out.push_back(materialFromRow(row));
  return out;
}

void VMDBServiceAdvtMaterial::addOneMaterial(const VmpAdMaterialRecord& material) const {
  VmpDBManager::sharedInstance()->execTableUpdate(insertStatement(material));
}

void VMDBServiceAdvtMaterial::deleteOneMaterial(const std::string& url) const {
  VmpDBManager::sharedInstance()->execTableUpdate(deleteStatement(url));
}

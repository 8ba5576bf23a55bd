#include "app/CommonService/Database/VMDBServiceAdvtMaterial.h"

#include "app/CommonService/Database/VmpDBManager.h"

VmpSqlStatement VMDBServiceAdvtMaterial::insertStatement(const VmpAdMaterialRecord& m) {
  return VmpSqlStatement("INSERT INTO AdvtMaterial(url, time, length, checkSum, width, height) VALUES(?, ?, ?, ?, ?, ?)",
                         {m.url, m.time, static_cast<std::int64_t>(m.length), m.checksum,
                          static_cast<std::int64_t>(m.width), static_cast<std::int64_t>(m.height)});
}

VmpSqlStatement VMDBServiceAdvtMaterial::deleteStatement(const std::string& url) {
  return VmpSqlStatement("DELETE FROM AdvtMaterial WHERE url=?", {url});
}

VmpAdMaterialRecord VMDBServiceAdvtMaterial::materialFromRow(const VmpDbRow& row) {
  VmpAdMaterialRecord m;
  m.url = row.stringForColumn("url");
  m.time = row.doubleForColumn("time");
  m.length = row.intForColumn("length");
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

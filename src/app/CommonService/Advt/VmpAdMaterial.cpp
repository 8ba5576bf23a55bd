/*
 * Builds the field table of the ad material entity and converts between the entity and a row of
 * the cache table. The file name is worked out from the URL on each call, so fileName() and
 * isVideo() follow a changed URL. A trip through toRecord() and fromRecord() turns missing values
 * into empty text or 0.
 */
#include "app/CommonService/Advt/VmpAdMaterial.h"

const VMEntityClass& VmpAdMaterial::entityClass() {
  using P = VMProps<VmpAdMaterial>;
  static const VMEntityClass c = VMEntityClass::define<VmpAdMaterial>(
      "VmpAdMaterial", &VMEntityBase::entityClass(),
      {P::text("url", &VmpAdMaterial::url), P::number("time", &VmpAdMaterial::time),
       P::number("length", &VmpAdMaterial::length), P::text("checksum", &VmpAdMaterial::checksum),
       P::number("width", &VmpAdMaterial::width), P::number("height", &VmpAdMaterial::height)});
  return c;
}

std::string VmpAdMaterial::fileNameWithURL(const std::string& url) {
  const auto slash = url.rfind('/');
  return slash == std::string::npos ? url : url.substr(slash + 1);
}

// The name of a URL ending in "/" is empty, so such a material is refused here.
bool VmpAdMaterial::isStorableFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.size() <= 255 &&
         name.find('\0') == std::string::npos && name.find('/') == std::string::npos;
}

std::optional<std::string> VmpAdMaterial::fileName() const {
  if (!url) return std::nullopt;
  return fileNameWithURL(*url);
}

bool VmpAdMaterial::isVideo() const {
  const auto name = fileName();
  // The size test keeps size() - 4 from wrapping on shorter names. Case counts: "v.mp4" is a
  // video, "v.MP4" is not.
  return name && name->size() >= 4 && name->compare(name->size() - 4, 4, ".mp4") == 0;
}

VmpAdMaterialRecord VmpAdMaterial::toRecord() const {
  VmpAdMaterialRecord r;
  r.url = url.value_or("");
  // A missing number stays unset in the row; it becomes 0 only when fromRecord() reads it back.
  const auto number = [](const VMNumber& n) {
    return n.is_nil() ? std::nullopt : std::optional<std::int32_t>(static_cast<std::int32_t>(n.to_int()));
  };
  if (!time.is_nil()) r.time = time.to_double();
  if (!length.is_nil()) r.length = length.to_int();
  r.checksum = checksum.value_or("");
  r.width = number(width);
  r.height = number(height);
  return r;
}

std::shared_ptr<VmpAdMaterial> VmpAdMaterial::fromRecord(const VmpAdMaterialRecord& r) {
  auto m = std::make_shared<VmpAdMaterial>();
  m->url = r.url;
  m->time = pf::Value(r.time.value_or(0));
  m->length = pf::Value(r.length.value_or(0));
  m->checksum = r.checksum;
  m->width = pf::Value(static_cast<std::int64_t>(r.width.value_or(0)));
  m->height = pf::Value(static_cast<std::int64_t>(r.height.value_or(0)));
  return m;
}

/*
 * Maps the JSON keys of an ad network's answer to the members of two record classes, and picks the
 * promotion to use. The answer's table names the promoter class as its list element, so one answer
 * holds its promoters as records. The choice then runs from the answer down: status first, then
 * each promoter's own validity test.
 */
#include "app/CommonService/Advt/VmpAdTBAliMMData.h"

const VMEntityClass& VmpAdTBAliMMPromoter::entityClass() {
  using P = VMProps<VmpAdTBAliMMPromoter>;
  using E = VmpAdTBAliMMPromoter;
  // Built once, on the first call, and then shared; being a local static, it stays valid for
  // callers that keep the reference.
  static const VMEntityClass c = VMEntityClass::define<E>(
      "VmpAdTBAliMMPromoter", &VMEntityBase::entityClass(),
      {P::text("promoter", &E::promoter), P::text("app_version_code", &E::app_version_code),
       P::text("platform", &E::platform), P::text("title", &E::title), P::text("ad_words", &E::ad_words),
       P::text("desc", &E::desc, "description"), P::text("icon", &E::icon), P::text("img", &E::img),
       P::text("landing_size", &E::landing_size), P::number("landing_type", &E::landing_type),
       P::text("url_in_app", &E::url_in_app), P::text("app_store_id", &E::app_store_id),
       P::number("filter", &E::filter), P::text("url_click", &E::url_click), P::number("category", &E::category)});
  return c;
}

std::int32_t VmpAdTBAliMMPromoter::getPromoterLandType() const {
  // The -1 for a missing or non-numeric type is outside the accepted set, so isValid() needs no
  // separate check for absence.
  return landing_type.is_number() ? static_cast<std::int32_t>(landing_type.to_int()) : -1;
}

bool VmpAdTBAliMMPromoter::isValid() const {
  const auto land = getPromoterLandType();
  // An empty string fails just as an absent one does.
  return img && !img->empty() && url_click && !url_click->empty() && (land == 2 || land == 3 || land == 91);
}

const VMEntityClass& VmpAdTBAliMMData::entityClass() {
  using P = VMProps<VmpAdTBAliMMData>;
  using E = VmpAdTBAliMMData;
  static const VMEntityClass c = VMEntityClass::define<E>(
      "VmpAdTBAliMMData", &VMEntityBase::entityClass(),
      {P::number("status", &E::status), P::text("sid", &E::sid), P::text("layout_type", &E::layout_type),
       P::number("count", &E::count), P::text("location", &E::location), P::text("slot_id", &E::slot_id),
       P::list<VmpAdTBAliMMPromoter>("promoters", &E::promoters), P::text("resource_type", &E::resource_type),
       P::number("request_count", &E::request_count), P::text("url_imp", &E::url_imp),
       P::text("url_params", &E::url_params), P::number("filter", &E::filter)});
  return c;
}

std::shared_ptr<VmpAdTBAliMMPromoter> VmpAdTBAliMMData::firstValidPromoter() const {
  // An answer without "promoters", or a list given a null slot by hand,
  // would be read through a null (a crash).
  if (!status.is_number() || status.to_int() != 1 || !promoters) return nullptr;
  // Null slots are skipped, and the returned pointer shares ownership, so the promotion can
  // outlive the answer.
  for (const auto& p : *promoters)
    if (p && p->isValid()) return p;
  return nullptr;
}

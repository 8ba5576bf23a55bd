/*
 * Maps one episode to and from keyed data and keeps its number in two forms. Loading and restoring
 * both go through setNum(), so the text and episodeNum change together; episode_num_is_date()
 * reads the number by the same leading-integer rule.
 */
#include "app/CommonService/VmpMediaEpisodeEntity.h"

#include "app/Utility/VMUtility_UrlString.h"

namespace {

// The integer a number text starts with (leading spaces and sign allowed), 0 when none.
std::int64_t leadingInteger(const std::optional<std::string>& text) {
  return text ? pf::Value(*text).to_int() : 0;
}

} // namespace

const VMEntityClass& VmpMediaEpisodeEntity::entityClass() {
  using T = VmpMediaEpisodeEntity;
  using P = VMProps<T>;
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VmpMediaEpisodeEntity", &VMEntityBase::entityClass(),
      {P::text("episodeId", &T::episodeId, "id"),
       P::custom(
           "num",
           [](T& e, const pf::Value& v) {
             // Text is kept as it is and a number becomes its text first; a value of another kind
             // leaves the stored number alone.
             if (const auto* s = v.if_string())
               e.setNum(*s);
             else if (v.is_number())
               e.setNum(VMUtility_UrlString::textOfValue(v));
           },
           [](const T& e) { return e.num ? pf::Value(*e.num) : pf::Value(); },
           [](T& e, const pf::Value& v) {
             // Unlike loading, a restore with nil clears the number, which sets episodeNum to 0.
             if (v.is_nil())
               e.setNum(std::nullopt);
             else if (const auto* s = v.if_string())
               e.setNum(*s);
           }),
       P::scalar("episodeNum", &T::episodeNum), P::text("name", &T::name),
       P::scalar("isSelected", &T::isSelected), P::scalar("isDownload", &T::isDownload)});
  return c;
}

void VmpMediaEpisodeEntity::setNum(std::optional<std::string> value) {
  // The integer is read before the move below empties value.
  episodeNum = leadingInteger(value);
  num = std::move(value);
}

// The test is on size only: "99" gives false, "100" and "20240105" give true.
bool episode_num_is_date(const std::optional<std::string>& num) {
  return num && !num->empty() && leadingInteger(num) >= 100;
}

/*
 * Maps episode lists to entities and keeps derived arrays in step with the values they come from.
 * The outer entity splits two comma-separated texts into arrays, and each episode collects the ids
 * and names out of its language objects. The rows for these values call the setters instead of
 * writing the members, so loading and setting by code give the same result. Code that assigns such
 * a member directly leaves the derived arrays as they were.
 */
#include "app/CommonService/VMEntityMediaEpisodes.h"

#include "app/CommonService/VmpEntityRules.h"
#include "app/Utility/VMUtility_UrlString.h"

namespace {

// Keeps empty parts: "a,,b" gives "a", "" and "b", and an empty text gives one empty part. Nil
// stays nil, so a missing text differs from an empty one.
std::optional<pf::Array> splitAtCommas(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  pf::Array parts;
  size_t begin = 0;
  for (;;) {
    const size_t comma = text->find(',', begin);
    // The last part has no comma after it and runs to the end of the text, so it is added before
    // the loop ends.
    parts.emplace_back(
        text->substr(begin, comma == std::string::npos ? std::string::npos : comma - begin));
    if (comma == std::string::npos) break;
    begin = comma + 1;
  }
  return parts;
}

// A text row whose stores go through `setter` (numbers arrive as their text).
template <class T>
VMProperty textThrough(std::string name, std::optional<std::string> T::*m,
                       void (T::*setter)(std::optional<std::string>)) {
  // Loading ignores nil and unsuitable kinds, so an earlier text and its array stay. The last
  // function also accepts nil and passes it on, which clears both.
  return VMProps<T>::custom(
      std::move(name),
      [setter](T& e, const pf::Value& v) {
        if (const auto* s = v.if_string())
          (e.*setter)(*s);
        else if (v.is_number())
          (e.*setter)(VMUtility_UrlString::textOfValue(v));
      },
      [m](const T& e) { return e.*m ? pf::Value(*(e.*m)) : pf::Value(); },
      [setter](T& e, const pf::Value& v) {
        if (v.is_nil())
          (e.*setter)(std::nullopt);
        else if (const auto* s = v.if_string())
          (e.*setter)(*s);
      });
}

} // namespace

const VMEntityClass& VMEntityMediaEpisode::entityClass() {
  using T = VMEntityMediaEpisode;
  using P = VMProps<T>;
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VMEntityMediaEpisode", &VMEntityBase::entityClass(),
      {P::text("serialid", &T::serialid), P::text("title", &T::title), P::text("plot", &T::plot),
       P::text("clarities", &T::clarities), P::text("number", &T::number),
       P::custom(
           "languages",
           [](T& e, const pf::Value& v) {
             // Anything but an array leaves the earlier languages and the two arrays built from
             // them alone.
             if (const auto* a = v.if_array()) e.setLanguages(*a);
           },
           [](const T& e) { return e.languages ? pf::Value(*e.languages) : pf::Value(); },
           [](T& e, const pf::Value& v) {
             if (v.is_nil())
               e.setLanguages(std::nullopt);
             else if (const auto* a = v.if_array())
               e.setLanguages(*a);
           }),
       P::array("arraycdnCids", &T::arraycdnCids), P::array("arraylanguages", &T::arraylanguages),
       P::array("arrayclarities", &T::arrayclarities), P::scalar("selected", &T::selected)});
  return c;
}

const VMEntityClass& VMEntityMediaEpisodes::entityClass() {
  using T = VMEntityMediaEpisodes;
  using P = VMProps<T>;
  using R = VmpEntityRules<T>;
  // languages and clarity have rows of their own as well, and an array stored through those does
  // not change the text it is otherwise split from.
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VMEntityMediaEpisodes", &VMEntityBase::entityClass(),
      {P::text("total_serial_number", &T::total_serial_number), P::text("mtype", &T::mtype),
       textThrough<T>("language_types", &T::language_types, &T::setLanguage_types),
       P::text("current_language_type", &T::current_language_type),
       textThrough<T>("clarity_types", &T::clarity_types, &T::setClarity_types),
       P::text("asc_flag", &T::asc_flag), P::text("is_finish", &T::is_finish),
       R::strictList<VMEntityMediaEpisode>("list", &T::list), P::array("languages", &T::languages),
       P::array("clarity", &T::clarity)});
  return c;
}

// Rebuilds both arrays from scratch, so nothing of an earlier list remains. A nil list gives two
// empty arrays, not nil ones.
void VMEntityMediaEpisode::setLanguages(std::optional<pf::Array> value) {
  languages = std::move(value);
  pf::Array cids;
  pf::Array names;
  if (languages) {
    for (const auto& element : *languages) {
      // Missing fields are skipped, not padded: [{"cid": 1, "language": "a"}, {"cid": 2}] gives
      // the ids 1 and 2 but only the name "a". An index into one array therefore need not fit the
      // other.
      if (const auto& cid = element["cid"]; !cid.is_nil()) cids.push_back(cid);
      if (const auto& language = element["language"]; !language.is_nil()) names.push_back(language);
    }
  }
  arraycdnCids = std::move(cids);
  arraylanguages = std::move(names);
}

// Splits the stored member, because value has been moved from by then. "a,b" gives languages "a"
// and "b".
void VMEntityMediaEpisodes::setLanguage_types(std::optional<std::string> value) {
  language_types = std::move(value);
  languages = splitAtCommas(language_types);
}

// Works as setLanguage_types does, for clarity_types and clarity.
void VMEntityMediaEpisodes::setClarity_types(std::optional<std::string> value) {
  clarity_types = std::move(value);
  clarity = splitAtCommas(clarity_types);
}

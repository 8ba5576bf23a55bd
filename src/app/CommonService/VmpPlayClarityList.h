#pragma once
// Files of one long-video episode or short video grouped by clarity, and the
// lookups the players make on them.

#include "app/Utility/VMEntityBase.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// One file of one clarity.
class VmpPlayClarityInfo : public VMEntityBase {
public:
  VM_ENTITY(VmpPlayClarityInfo)
  std::optional<std::string> name; // clarity display name
  std::optional<std::string> code; // clarity code
  std::optional<std::string> infohash;
  std::optional<std::string> filename;
  VMNumber filesize; // a decimal text arrives as its number
  std::optional<std::string> http;
};

// An ordered list of clarity entries; empty (not nil) when created.
class VmpPlayClarityList : public VMEntityBase {
public:
  VM_ENTITY(VmpPlayClarityList)
  VMEntityList<VmpPlayClarityInfo> mp4 = std::vector<std::shared_ptr<VmpPlayClarityInfo>>{};

  void appendClarityInfo(std::shared_ptr<VmpPlayClarityInfo> info);
  // Display names of the entries that have both a code and a name, in order.
  std::vector<std::string> supportedClarities() const;
  // False for nil.
  bool isExistClarity(const std::optional<std::string>& code) const;
  std::shared_ptr<VmpPlayClarityInfo> firstClarity() const;
  // The first entry with that code (name); nullptr for nil or none.
  std::shared_ptr<VmpPlayClarityInfo> clarityWithCode(const std::optional<std::string>& code) const;
  std::shared_ptr<VmpPlayClarityInfo> clarityWithName(const std::optional<std::string>& name) const;

  // The clarity setter of the play-information entities, applied to what
  // loading or an archive gives: nil clears; a clarity list is stored itself;
  // an array becomes a new list of entries loaded from its elements, in
  // order; anything else (a JSON object, a text) leaves the property as it was.
  static void applyClarityValue(std::shared_ptr<VmpPlayClarityList>& property,
                                const pf::Value& value);
  // The property row of such a setter for class T.
  template <class T>
  static VMProperty clarityProperty(std::string name, std::shared_ptr<VmpPlayClarityList> T::*m) {
    VMProperty p = VMProps<T>::template entity<VmpPlayClarityList>(std::move(name), m);
    // Custom, not a nested entity: a JSON object under the key is not loaded.
    p.kind = VMPropKind::kCustom;
    p.set = [m](VMEntityBase& e, const pf::Value& v) {
      applyClarityValue(static_cast<T&>(e).*m, v);
    };
    p.load = p.set;
    return p;
  }
};

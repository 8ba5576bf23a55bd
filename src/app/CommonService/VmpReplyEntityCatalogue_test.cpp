/*
 * Checks that the reply entity classes can be found, loaded and archived. Each test first calls
 * VmpEntityCatalogue::registerAll, because the lookups in VMEntityRegistry depend on it. The usual
 * path is the one a reply takes: the request map gives a key's class name, the registry gives the
 * class, make() gives an empty entity and loadFromDic fills it. The result is then compared with
 * expected values or a golden file and sent through the keyed archive, where expectRestored does
 * the comparison. The last test walks the catalogue instead of the key table.
 */
#include "app/CommonService/VmpReplyEntityCatalogue.h"

#include "app/CommonService/VmpEntityCatalogue.h"
#include "app/CommonService/VmpEntityTestSupport.h"
#include "app/CommonService/VMLogUploadDistribute.h"
#include "app/CommonService/VmpNetworkRequestMap.h"
#include "app/Utility/VMLoginUtility.h"
#include "app/Utility/VMUpGradeEntity.h"
#include "app/Utility/VmpMarkConfig.h"
#include "platform/KeyedArchive.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include "vm_test_dirs.h"

namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = fs::path(VM_SOURCE_DIR) / "testbed/vmtestbed/fixtures/webapi";

pf::Value readJsonFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  auto v = SafeParser::JSONObjectWithString(text.str());
  // A failure is recorded with the path, but the function goes on and returns a default Value, so
  // callers that need a dictionary or list have to assert that themselves.
  EXPECT_TRUE(v.has_value()) << path;
  return v.value_or(pf::Value());
}

// The archive gives every property back; a property that was nil may come
// back as "" (empty-text setters restore nil that way), nothing else.
void expectRestored(const pf::Value& original, const pf::Value& back, const std::string& path = "") {
  const auto* o = original.if_dictionary();
  const auto* b = back.if_dictionary();
  if (o && b) {
    // The path grows with each level, so a mismatch in the first element of a list named urls is
    // reported at "/urls/0".
    for (const auto& [key, value] : *o) expectRestored(value, back[key], path + "/" + key);
    for (const auto& [key, value] : *b) {
      // Only a key that the original lacks gets the allowance for empty text; a key present on
      // both sides is compared by the loop above.
      if (!o->count(key)) {
        EXPECT_EQ(value, pf::Value("")) << path << "/" << key << " appeared";
      }
    }
    return;
  }
  const auto* oa = original.if_array();
  const auto* ba = back.if_array();
  // Lists of different lengths skip the walk and reach the final comparison, which fails and
  // prints both lists whole.
  if (oa && ba && oa->size() == ba->size()) {
    for (size_t i = 0; i < oa->size(); ++i) expectRestored((*oa)[i], (*ba)[i], path + "/" + std::to_string(i));
    return;
  }
  EXPECT_EQ(original, back) << path;
}

// Keys whose reply classes belong to other areas (ads) or are the bare base
// class.
const std::set<uint64_t> kOtherKeys = {37, 41, 42, 53, 62, 63, 64, 65, 66, 67, 68, 69, 70};

TEST(VmpReplyEntityCatalogueTest, EveryReplyClassOfTheKeyTableIsRegistered) {
  VmpEntityCatalogue::registerAll();
  auto map = VmpNetworkRequestMap::sharedInstance();
  int checked = 0;
  // Keys above 200 are not visited, so the bound has to grow with the table.
  for (uint64_t key = 0; key <= 200; ++key) {
    auto body = map->getRequestBody(key);
    if (!body || kOtherKeys.count(key)) continue;
    const VMEntityClass* cls = VMEntityRegistry::find(body->entityClass);
    // Has to be an ASSERT, since cls is dereferenced on the next line.
    ASSERT_NE(cls, nullptr) << "key " << key << ": " << body->entityClass;
    // Catches a class registered under the right name whose factory makes something else.
    EXPECT_EQ(cls->make()->class_name(), body->entityClass);
    ++checked;
  }
  // Counts keys, not distinct classes. A new request key in the range changes the number, and the
  // exact value also keeps an empty table from passing.
  EXPECT_EQ(checked, 64);

  std::set<std::string> names;
  for (const VMEntityClass* cls : VmpReplyEntityCatalogue::allClasses()) {
    EXPECT_TRUE(names.insert(cls->name()).second) << "registered twice: " << cls->name();
    // Getting the same pointer back shows that no second description has taken over the name.
    EXPECT_EQ(VMEntityRegistry::find(cls->name()), cls);
  }
}

// The replies the utility layer reads (login 40, rating rules 61, log-upload
// switch 77, upgrade 130) and the music player's play list (100) load into
// their own classes by the key table's names, as the network layer makes
// them, and come back out of the archive.
TEST(VmpReplyEntityCatalogueTest, TheUtilityLayersRepliesLoadIntoTheirOwnClasses) {
  VmpEntityCatalogue::registerAll();
  // The checks after the loop use cases[1], cases[2] and cases[3] by position, so add new rows at
  // the end.
  const struct {
    uint64_t key;
    const char* cls;
    const char* json;
  } cases[] = {
      {40, "VmpLoginEntity",
       R"({"token": " t1 ", "uid": 7, "uname": "ann", "uicon": "http://i/a.png"})"},
      {61, "VmpMarkConfig",
       R"({"buttonsStyle": [{"buttonCode": 1, "buttonText": "去评分"}],
           "popupTimes": [{"timeCode": 1, "conditions": [{"actionCode": -1, "appStartCount": 3}]}]})"},
      {77, "VMCheckUBLogUploadResult", R"({"flag": "1"})"},
      {130, "VMUpGradeEntity",
       R"({"version": "2.0", "url": "http%3A%2F%2Fu", "flag": "force", "info": "新"})"},
      {100, "playlistEntity",
       R"({"bits": "128", "tname": "标准", "size": "9", "urls": ["http://s/1.mp3"]})"},
  };
  auto map = VmpNetworkRequestMap::sharedInstance();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cls);
    auto body = map->getRequestBody(c.key);
    ASSERT_TRUE(body);
    EXPECT_EQ(body->entityClass, c.cls);
    const VMEntityClass* cls = VMEntityRegistry::find(c.cls);
    ASSERT_NE(cls, nullptr) << "its replies would load as the bare base";
    auto entity = cls->make();
    const pf::Value dict = SafeParser::JSONObjectWithString(c.json).value_or(pf::Value());
    entity->loadFromDic(dict);
    EXPECT_EQ(entity->class_name(), c.cls);
    pf::Value expected = dict;
    // Login is the one case whose output differs from its input: the token " t1 " loses its spaces
    // and the number 7 becomes the text "7".
    if (c.key == 40) {
      expected = SafeParser::JSONObjectWithString(
                     R"({"token": "t1", "uid": "7", "uname": "ann", "uicon": "http://i/a.png"})")
                     .value_or(pf::Value());
    }
    // Written under the reply's own keys, so the result can be compared with the input dictionary
    // directly.
    EXPECT_EQ(entity->toValue(VMEntityBase::Keys::kJsonKeys), expected);
    const auto data = pf::KeyedArchive::archive(pf::Value(pf::ObjectRef(entity)));
    ASSERT_TRUE(data);
    const auto restored = pf::KeyedArchive::unarchive(*data);
    ASSERT_TRUE(restored);
    // Asked for only as the base type; the class name checked below shows that the archive rebuilt
    // the real class.
    auto back = restored->object_as<VMEntityBase>();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->class_name(), c.cls);
    expectRestored(entity->toValue(), back->toValue());
  }
  // The readers on the utility side see the fields.
  auto login = std::dynamic_pointer_cast<VmpLoginEntity>(VMEntityRegistry::find("VmpLoginEntity")->make());
  // The cast gives null if the factory made any other type.
  ASSERT_TRUE(login);
  auto rules = std::dynamic_pointer_cast<VmpMarkConfig>(VMEntityRegistry::find("VmpMarkConfig")->make());
  ASSERT_TRUE(rules);
  rules->loadFromDic(SafeParser::JSONObjectWithString(cases[1].json).value_or(pf::Value()));
  // The arguments match timeCode 1 and actionCode -1 in the JSON of cases[1].
  ASSERT_NE(rules->getConditionsWithPopupTime(1, -1), nullptr);
  EXPECT_EQ(rules->getConditionsWithPopupTime(1, -1)->appStartCount, 3);
  ASSERT_TRUE(rules->buttonsStyle());
  EXPECT_EQ(rules->buttonsStyle()->front().buttonText, "去评分");
  EXPECT_TRUE(VMCheckUBLogUploadResult::fromDictionary(SafeParser::JSONObjectWithString(cases[2].json).value_or(pf::Value()))
                  .enablesLog());
  EXPECT_EQ(VMUpGradeEntity::fromDictionary(SafeParser::JSONObjectWithString(cases[3].json).value_or(pf::Value())).flag,
            "force");
}

// Every fixture the web-API stand-in serves loads into the key's entity as
// its golden file says, and the keyed archive gives the same entity back.
// VM_UPDATE_GOLDEN=1 rewrites the golden files (review them before committing).
TEST(VmpReplyEntityCatalogueTest, FixturesLoadIntoTheirGoldenEntitiesAndSurviveTheArchive) {
  VmpEntityCatalogue::registerAll();
  // Being set is enough: an empty value or "0" also switches rewriting on.
  const bool update = std::getenv("VM_UPDATE_GOLDEN") != nullptr;
  const pf::Value manifest = readJsonFile(kFixtures / "entities.json");
  const auto* keys = manifest["keys"].if_array();
  // An empty manifest fails here; otherwise the loop would check nothing and pass.
  ASSERT_TRUE(keys && !keys->empty());
  for (const auto& row : *keys) {
    const int64_t key = row["key"].to_int();
    SCOPED_TRACE("key " + std::to_string(key));
    auto body = VmpNetworkRequestMap::sharedInstance()->getRequestBody(static_cast<uint64_t>(key));
    ASSERT_TRUE(body);
    const VMEntityClass* cls = VMEntityRegistry::find(body->entityClass);
    ASSERT_NE(cls, nullptr);

    pf::Value payload = readJsonFile(kFixtures / row["fixture"].to_string());
    ASSERT_TRUE(payload.if_dictionary());
    // A row marked "bare" keeps both fields, as its payload is loaded just as the file has it.
    if (!row["bare"].to_bool()) {
      // The envelope takes these out before the payload is loaded.
      payload.if_dictionary()->erase("retcode");
      payload.if_dictionary()->erase("retmsg");
    }
    auto entity = cls->make();
    entity->loadFromDic(payload);
    // The class name is stored with the fields, so pointing a key at another class shows up even
    // when the fields agree.
    const pf::Value printed =
        pf::Dictionary{{"entityClass", entity->class_name()}, {"entity", entity->toValue()}};

    const fs::path golden = kFixtures / row["golden"].to_string();
    if (update) {
      // The temporary stream is closed at the end of this statement, so the comparison below
      // already reads the new file.
      std::ofstream(golden, std::ios::binary)
          << SafeParser::stringWithJSONObject(printed).value_or("") << "\n";
    }
    EXPECT_EQ(printed, readJsonFile(golden))
        << SafeParser::stringWithJSONObject(printed).value_or("");

    auto back = vmArchiveRoundTrip(entity);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->class_name(), entity->class_name());
    expectRestored(entity->toValue(), back->toValue());
  }
}

// Values of the wrong kind for one key (number for text, text for number,
// object for list, list for object ...) never crash the loader and never
// disturb the other properties.
TEST(VmpReplyEntityCatalogueTest, WrongTypesNeitherCrashNorLoseTheValidFields) {
  VmpEntityCatalogue::registerAll();
  auto validValue = [](const VMProperty& p) -> pf::Value {
    // These two names must be tested before the general rule for custom properties, which would
    // give them plain text if they have no element class.
    if (p.kind == VMPropKind::kCustom && p.name == "languages")
      return pf::Array{pf::Dictionary{{"cid", "7"}}};
    if (p.kind == VMPropKind::kCustom && p.name == "urls") return pf::Array{pf::Value("http://a")};
    if (p.kind == VMPropKind::kCustom && !p.elementClass) return pf::Value("valid text");
    switch (p.kind) {
    case VMPropKind::kText:
      return pf::Value("valid text");
    case VMPropKind::kNumber:
      return pf::Value(int64_t{42});
    case VMPropKind::kDictionary:
      return pf::Dictionary{{"k", "v"}};
    case VMPropKind::kArray:
      return pf::Array{pf::Value("a")};
    case VMPropKind::kEntity:
      return pf::Dictionary{{"name", "nested"}};
    case VMPropKind::kEntityList:
      return pf::Array{pf::Dictionary{{"name", "element"}}};
    default:
      return pf::Array{pf::Dictionary{{"name", "element"}}};
    }
  };
  // Some of these suit some properties, such as "text" for a text one. That does no harm, because
  // the property under test is left out of the comparison.
  const pf::Value wrongValues[] = {
      pf::Value(int64_t{7}),
      pf::Value(2.5),
      pf::Value(true),
      pf::Value("text"),
      pf::Value(""),
      pf::Value(pf::Dictionary{{"a", 1}}),
      pf::Value(pf::Array{}),
      pf::Value(pf::Array{pf::Value("x"), pf::Dictionary{}}),
      pf::Value(pf::Array{pf::Value(1)}),
  };
  // Properties that a setter derives from another one's value.
  const std::map<std::string, std::set<std::string>> derived = {
      {"num", {"episodeNum"}},
      {"languages", {"arraycdnCids", "arraylanguages"}},
      {"language_types", {"languages"}},
      {"clarity_types", {"clarity"}},
  };
  int loads = 0;
  for (const VMEntityClass* cls : VmpReplyEntityCatalogue::allClasses()) {
    SCOPED_TRACE(cls->name());
    pf::Dictionary valid;
    for (const VMProperty* p : cls->allProperties()) {
      // Scalar properties get no input, so they keep what make() and loading give them.
      if (p->kind != VMPropKind::kScalar) valid[p->effectiveJsonKey()] = validValue(*p);
    }
    auto reference = cls->make();
    reference->loadFromDic(pf::Value(valid));
    // Expected values come from a loaded entity and not from the input, so changes that setters
    // make to valid data don't count as damage.
    const pf::Dictionary expected = *reference->toValue().if_dictionary();

    for (const auto& [jsonKey, unused] : valid) {
      // The input is keyed by JSON key but toValue() by property name, so the key is translated
      // before the two are compared.
      const std::string property = cls->propertyNameForJsonKey(jsonKey);
      for (const auto& wrong : wrongValues) {
        pf::Dictionary mixed = valid;
        mixed[jsonKey] = wrong;
        auto entity = cls->make();
        entity->loadFromDic(pf::Value(mixed));
        ++loads;
        pf::Dictionary got = *entity->toValue().if_dictionary();
        for (const auto& [name, value] : expected) {
          if (name == property) continue;
          // With a wrong "num", for example, episodeNum may change as well and is skipped.
          if (auto d = derived.find(property); d != derived.end() && d->second.count(name))
            continue;
          auto it = got.find(name);
          ASSERT_TRUE(it != got.end())
              << "lost " << name << " when " << jsonKey << " = " << wrong.description();
          EXPECT_EQ(it->second, value)
              << name << " when " << jsonKey << " = " << wrong.description();
        }
      }
    }
  }
  // Each JSON key gives nine loads, so passing takes at least 556 keys (5004 loads); a catalogue
  // or property list that came out nearly empty would fail.
  EXPECT_GT(loads, 5000);
}

} // namespace

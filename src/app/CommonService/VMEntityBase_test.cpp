/*
 * Pins down how VMEntityBase moves data between JSON, entity members and archives. Three small
 * entity classes declare their properties in tables, and the tests load JSON text through
 * loadFromDic and then look at the members. Other tests cover the list rule, the archive round
 * trip, the class registry and export under JSON keys. Members are set to a known value before
 * some loads, so that a value left alone can be told from one that was cleared.
 */
#include "app/Utility/VMEntityBase.h"

#include "app/Utility/SafeParser.h"
#include "platform/KeyedArchive.h"

#include <gtest/gtest.h>

namespace {

// A small family that uses every kind of property the entity classes need.
class TestPart : public VMEntityBase {
public:
  VM_ENTITY(TestPart)
  std::optional<std::string> partId;
  VMNumber num;
};

// Has a member for each kind of row the tables offer: text, number, dictionary, array, nested
// entity, list and scalar.
class TestThing : public VMEntityBase {
public:
  VM_ENTITY(TestThing)
  std::optional<std::string> thingId;
  std::optional<std::string> name;
  VMNumber score;
  std::optional<pf::Dictionary> extra;
  std::optional<pf::Array> tags;
  std::shared_ptr<TestPart> main;
  VMEntityList<TestPart> parts;
  std::int64_t localCount = 0;
  bool localFlag = false;
};

// A subclass inherits its superclass's renames and nested keys.
class TestSubThing : public TestThing {
public:
  VM_ENTITY(TestSubThing)
  std::optional<std::string> subtitle;
};

const VMEntityClass& TestPart::entityClass() {
  using P = VMProps<TestPart>;
  static const VMEntityClass c = VMEntityClass::define<TestPart>(
      "TestPart", &VMEntityBase::entityClass(), {P::text("partId", &TestPart::partId, "id"), P::number("num", &TestPart::num)});
  return c;
}

const VMEntityClass& TestThing::entityClass() {
  using T = TestThing;
  using P = VMProps<T>;
  // Two rows are renamed: JSON "id" fills thingId and JSON "list" fills parts. The other rows use
  // the member's name as the key.
  static const VMEntityClass c = VMEntityClass::define<T>(
      "TestThing", &VMEntityBase::entityClass(),
      {P::text("thingId", &T::thingId, "id"), P::text("name", &T::name), P::number("score", &T::score),
       P::dictionary("extra", &T::extra), P::array("tags", &T::tags), P::entity<TestPart>("main", &T::main),
       P::list<TestPart>("parts", &T::parts, "list"), P::scalar("localCount", &T::localCount),
       P::scalar("localFlag", &T::localFlag)});
  return c;
}

const VMEntityClass& TestSubThing::entityClass() {
  using P = VMProps<TestSubThing>;
  // Asking for the superclass's table here builds that table first, so the inherited rows and
  // their renames exist before this class adds its own.
  static const VMEntityClass c = VMEntityClass::define<TestSubThing>(
      "TestSubThing", &TestThing::entityClass(), {P::text("subtitle", &TestSubThing::subtitle, "sub")});
  return c;
}

// Parses the JSON of a test case. A parse failure is recorded with the text but does not stop the
// test, which goes on with a nil value.
pf::Value json(std::string_view text) {
  auto v = SafeParser::JSONObjectWithString(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v.value_or(pf::Value());
}

// Spaces and tabs are trimmed at both ends but line breaks are not. A whole number loses its
// fraction, so 1.0 becomes "1", and booleans become "1" or "0".
TEST(VMEntityBaseTest, TextPropertiesTrimAndTakeNumbersAsText) {
  struct Case {
    const char* json;
    std::optional<std::string> expected;
  } cases[] = {
      {R"({"name": "  Lantern \t"})", "Lantern"},
      {R"({"name": "\n line \n"})", "\n line \n"}, // line breaks stay
      {R"({"name": 7})", "7"},
      {R"({"name": 1.5})", "1.5"},
      {R"({"name": 1.0})", "1"},
      {R"({"name": true})", "1"},
      {R"({"name": false})", "0"},
      {R"({"name": ["a"]})", "before"}, // a kind a text cannot hold is ignored
      {R"({"name": {"a": 1}})", "before"},
      {R"({"name": null})", "before"}, // null keeps the earlier value
      {R"({"unknown": "x"})", "before"},
  };
  for (const auto& c : cases) {
    TestThing thing;
    // The seed shows which input is ignored: an array, an object, null or an unknown key must
    // leave "before" in place.
    thing.name = "before";
    thing.loadFromDic(json(c.json));
    EXPECT_EQ(thing.name, c.expected) << c.json;
  }
}

// Text under a number property is read as the device's decimal style reads
// it: thousands grouped by "," or not, "." before the fraction.
TEST(VMEntityBaseTest, NumberPropertiesReadDecimalText) {
  // Commas count only as separators of full groups of three: "1,234" gives 1234, while "1234,567"
  // fails because its first group has four digits. Twenty nines do not fit a 64-bit integer, so
  // that case expects the double 1e20.
  struct Case {
    const char* json;
    pf::Value expected;
  } cases[] = {
      {R"({"score": 12})", pf::Value(12)},
      {R"({"score": 2.5})", pf::Value(2.5)},
      {R"({"score": true})", pf::Value(true)},
      {R"({"score": "42"})", pf::Value(42)},
      {R"({"score": " -3.25 "})", pf::Value(-3.25)},
      {R"({"score": ".5"})", pf::Value(0.5)},
      {R"({"score": "1,234"})", pf::Value(1234)},
      {R"({"score": "-12,345,678.5"})", pf::Value(-12345678.5)},
      {R"({"score": "1,5"})", pf::Value()}, // not a group of thousands
      {R"({"score": "12,34"})", pf::Value()},
      {R"({"score": "1234,567"})", pf::Value()},
      {R"({"score": ",123"})", pf::Value()},
      {R"({"score": "1.234,5"})", pf::Value()},
      {R"({"score": "1e3"})", pf::Value()},
      {R"({"score": "abc"})", pf::Value()},
      {R"({"score": ""})", pf::Value()},
      {R"({"score": "99999999999999999999"})", pf::Value(1e20)},
  };
  for (const auto& c : cases) {
    TestThing thing;
    // Starting from 1 proves that text which is no decimal clears the number to nil. A text
    // property differs here: it keeps its earlier value when the input does not suit it.
    thing.score = pf::Value(1);
    thing.loadFromDic(json(c.json));
    EXPECT_EQ(thing.score, c.expected) << c.json;
  }
}

TEST(VMEntityBaseTest, RenamesNestedEntitiesAndLists) {
  TestSubThing thing;
  thing.loadFromDic(json(R"({
    "id": " t1 ", "sub": "S", "extra": {"k": 1}, "tags": ["a", 2],
    "main": {"id": "p0", "num": "3"},
    "list": [{"id": "p1"}, {"id": "p2", "num": 4}, "not an object"],
    "localCount": 9, "thingId": "by-name"
  })"));
  // "thingId" is the property's own name and also fills it: the key itself
  // names a property when no rename table has it.
  EXPECT_TRUE(thing.thingId == "t1" || thing.thingId == "by-name");
  // "sub" is renamed in the subclass's table while "id" and "list" come from the superclass's, so
  // this load needs both tables.
  EXPECT_EQ(thing.subtitle, "S");
  ASSERT_TRUE(thing.extra);
  EXPECT_EQ((*thing.extra)["k"], pf::Value(1));
  ASSERT_TRUE(thing.tags);
  EXPECT_EQ(thing.tags->size(), 2u);
  ASSERT_TRUE(thing.main);
  EXPECT_EQ(thing.main->partId, "p0");
  // The nested entity is loaded by the same rules, so the text "3" arrives as the number 3.
  EXPECT_EQ(thing.main->num, pf::Value(3));
  ASSERT_TRUE(thing.parts);
  // The text at the end still takes a place in the list, so the indexes match those of the JSON
  // array.
  ASSERT_EQ(thing.parts->size(), 3u);
  EXPECT_EQ((*thing.parts)[1]->num, pf::Value(4));
  EXPECT_FALSE((*thing.parts)[2]->partId); // a non-object element gives an empty entity
  EXPECT_EQ(thing.localCount, 0);          // scalars receive nothing from JSON
  // The lookup gives the entity class behind a nested property. The two below it turn a JSON key
  // into the name of the property it fills.
  EXPECT_EQ(thing.getClassNameFromDic("main"), "TestPart");
  EXPECT_EQ(thing.getParmeFromDic("sub"), "subtitle");
  EXPECT_EQ(thing.getParmeFromDic("list"), "parts");
}

// Calls combineArray directly. Nil comes back for a value that is no array, for an array of texts
// and for a missing element class, while an empty array gives an empty list. Callers can thus tell
// "no list" from "no elements".
TEST(VMEntityBaseTest, ListRule) {
  const VMEntityClass* part = &TestPart::entityClass();
  EXPECT_FALSE(VMEntityBase::combineArray(json(R"({"a": 1})"), part));
  EXPECT_FALSE(VMEntityBase::combineArray(json(R"(["x", "y"])"), part));
  EXPECT_FALSE(VMEntityBase::combineArray(json(R"([{}])"), nullptr));
  auto empty = VMEntityBase::combineArray(json("[]"), part);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  auto made = VMEntityBase::combineArray(json(R"([{"id": "a"}])"), part);
  ASSERT_TRUE(made);
  // An array that already holds entities keeps them.
  auto kept = VMEntityBase::combineArray(pf::Value(*made), part);
  ASSERT_TRUE(kept);
  // Compares the objects themselves and not their contents, so a second pass must hand back the
  // same entity instead of building a new one.
  EXPECT_EQ((*kept)[0].object(), (*made)[0].object());

  TestThing thing;
  thing.loadFromDic(json(R"({"list": [{"id": "a"}]})"));
  ASSERT_TRUE(thing.parts);
  // A list is replaced even by input it cannot use: the one element loaded before is gone and the
  // member is nil.
  thing.loadFromDic(json(R"({"list": ["a"]})")); // a list of texts: nil
  EXPECT_FALSE(thing.parts);
  thing.loadFromDic(json(R"({"list": {"id": "a"}})")); // not an array: nil
  EXPECT_FALSE(thing.parts);
}

// An array at the top level stands for its first element. An empty array, an array that starts
// with a text, or a bare text changes nothing, so the name stays "first".
TEST(VMEntityBaseTest, ArraysLoadTheirFirstElementOnly) {
  TestThing thing;
  thing.loadFromDic(json("[]"));
  EXPECT_FALSE(thing.name);
  thing.loadFromDic(json(R"([{"name": "first"}, {"name": "second"}])"));
  EXPECT_EQ(thing.name, "first");
  thing.loadFromDic(json(R"(["text"])"));
  EXPECT_EQ(thing.name, "first");
  thing.loadFromDic(json(R"("text")"));
  EXPECT_EQ(thing.name, "first");
}

TEST(VMEntityBaseTest, ArchiveRoundTripKeepsEveryProperty) {
  auto thing = std::make_shared<TestSubThing>();
  thing->loadFromDic(json(R"({"id": "t", "name": "N", "score": 2.5, "extra": {"k": [1]}, "tags": ["x"],
                              "main": {"id": "m"}, "list": [{"id": "a", "num": 1}], "sub": "s"})"));
  // JSON does not fill scalars, so they are set by hand here. The archive has to carry them all
  // the same.
  thing->localCount = 42;
  thing->localFlag = true;
  // externFieldDict is no row of the tables, yet its entries must survive the archive too.
  thing->externFieldDict["note"] = "kept";
  const auto bytes = pf::KeyedArchive::archive(pf::Value(pf::ObjectRef(thing)));
  ASSERT_TRUE(bytes);
  const auto back = pf::KeyedArchive::unarchive(*bytes);
  ASSERT_TRUE(back);
  // The archive has to restore the subclass, not just some entity, or this cast gives null and the
  // test stops here.
  auto copy = back->object_as<TestSubThing>();
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->toValue(), thing->toValue());
  EXPECT_EQ(copy->localCount, 42);
  EXPECT_TRUE(copy->localFlag);
  EXPECT_EQ(copy->externFieldDict["note"], pf::Value("kept"));
  ASSERT_TRUE(copy->parts);
  EXPECT_EQ((*copy->parts)[0]->partId, "a");
}

TEST(VMEntityBaseTest, RegistryAndExportKeys) {
  (void)TestSubThing::entityClass();
  // The call above has defined the class, which must happen before it can be found by name.
  const VMEntityClass* cls = VMEntityRegistry::find("TestSubThing");
  ASSERT_NE(cls, nullptr);
  // The relation runs one way: the subclass is a kind of its superclass, but not the reverse.
  EXPECT_TRUE(cls->isKindOf(TestThing::entityClass()));
  EXPECT_FALSE(TestThing::entityClass().isKindOf(*cls));
  EXPECT_EQ(VMEntityRegistry::find("NoSuchEntity"), nullptr);
  auto made = cls->make();
  ASSERT_TRUE(made);
  EXPECT_EQ(made->class_name(), "TestSubThing");
  EXPECT_EQ(made->getAllPropertyArray().front(), "thingId"); // superclass first
  // Declaration order, not name order; the subclass's own come last.
  EXPECT_EQ(VMEntityBase::getPropertiesOfClass(*cls),
            (std::vector<std::string>{"thingId", "name", "score", "extra", "tags", "main", "parts",
                                      "localCount", "localFlag", "subtitle"}));
  // The base class declares no properties of its own, so the list above holds only what the two
  // test classes declare.
  EXPECT_TRUE(VMEntityBase::getPropertiesOfClass(VMEntityBase::entityClass()).empty());

  TestThing thing;
  thing.loadFromDic(json(R"({"id": "t", "list": [{"id": "a"}]})"));
  // With kJsonKeys the export uses the renamed keys, in nested entities too, and the scalar is
  // left out, although it holds 0. The default export uses property names, so the same text
  // appears under "thingId".
  const pf::Value byJson = thing.toValue(VMEntityBase::Keys::kJsonKeys);
  EXPECT_EQ(byJson["id"], pf::Value("t"));
  EXPECT_EQ(byJson["list"].if_array()->front()["id"], pf::Value("a"));
  EXPECT_TRUE(byJson["localCount"].is_nil());
  EXPECT_EQ(thing.toValue()["thingId"], pf::Value("t"));
}

} // namespace

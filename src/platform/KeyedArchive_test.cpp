/*
 * Checks the keyed archive from outside: a tree of values goes through archive and unarchive and
 * must come back equal, the stored text is pinned exactly, and bad input must give an error
 * message and no value. SearchEntry and Node write their state into a Dictionary in encode and
 * read it back in decode. The fixture registers both under the names their class_name returns,
 * which is how unarchive finds the class to create.
 */
#include "platform/KeyedArchive.h"

#include <gtest/gtest.h>

namespace platform::foundation {
namespace {

// An entity as the web-API layer archives it: properties by name, a list of
// nested entities and an extension dictionary.
class SearchEntry : public Object {
public:
  std::string key;
  int64_t count = 0;
  std::vector<std::shared_ptr<SearchEntry>> related;
  Dictionary extra;

  std::string class_name() const override { return "TestSearchEntry"; }
  bool encode(Dictionary& fields) const override {
    fields["key"] = key;
    fields["count"] = count;
    Array list;
    // Each child goes in as an object Value, so archiving the parent leads on to the child's own
    // encode.
    for (const auto& r : related) list.emplace_back(r);
    fields["related"] = std::move(list);
    fields["extra"] = extra;
    return true;
  }
  void decode(const Dictionary& fields) override {
    // The dictionary is const, so operator[] is not available; an absent field reads as nil here
    // and nothing is inserted.
    auto get = [&](const char* name) -> const Value& {
      auto it = fields.find(name);
      return it == fields.end() ? Value::nil() : it->second;
    };
    key = get("key").to_string();
    count = get("count").to_int();
    // Elements of another class are skipped. The loop appends, so decode relies on a fresh
    // instance: a second call on the same object would double the list.
    if (auto list = get("related").if_array())
      for (const auto& v : *list)
        if (auto e = v.object_as<SearchEntry>()) related.push_back(e);
    if (auto d = get("extra").if_dictionary()) extra = *d;
  }
};

// Keeps the inherited encode, which returns false, so archiving an instance has to fail.
class NotArchivable : public Object {
public:
  std::string class_name() const override { return "NotArchivable"; }
};

// Holds a value that may lead back to itself.
class Node : public Object {
public:
  // Owns what it points to, so two nodes that refer to each other keep each other alive.
  Value next;
  std::string class_name() const override { return "TestNode"; }
  bool encode(Dictionary& fields) const override {
    fields["next"] = next;
    return true;
  }
  void decode(const Dictionary& fields) override {
    if (auto it = fields.find("next"); it != fields.end()) next = it->second;
  }
};

class KeyedArchiveTest : public ::testing::Test {
protected:
  // Runs before each test, so the same names are registered repeatedly within one process and
  // register_class has to accept that.
  void SetUp() override {
    KeyedArchive::register_class<SearchEntry>("TestSearchEntry");
    KeyedArchive::register_class<Node>("TestNode");
  }
  static std::string text(const Data& d) { return std::string(d.begin(), d.end()); }
};

TEST_F(KeyedArchiveTest, NestedObjectsComeBackByClassName) {
  auto inner = std::make_shared<SearchEntry>();
  inner->key = "inner";
  auto outer = std::make_shared<SearchEntry>();
  outer->key = "电影";
  outer->count = 8;
  // The same instance twice: sharing a child is not a cycle, so both places must survive the round
  // trip.
  outer->related = {inner, inner};
  outer->extra = {{"externFieldDict", Dictionary{{"x", 1.5}}}};
  // The nil at the end must keep its place, which is why three elements are expected back.
  const Value tree = Array{Value(outer), "plain", Value()};

  std::string error;
  auto data = KeyedArchive::archive(tree, &error);
  ASSERT_TRUE(data.has_value()) << error;
  auto back = KeyedArchive::unarchive(*data, &error);
  ASSERT_TRUE(back.has_value()) << error;
  const Array& list = *back->if_array();
  ASSERT_EQ(list.size(), 3u);
  auto restored = list[0].object_as<SearchEntry>();
  ASSERT_NE(restored, nullptr);
  EXPECT_NE(restored, outer); // a fresh instance
  EXPECT_EQ(restored->key, "电影");
  EXPECT_EQ(restored->count, 8);
  ASSERT_EQ(restored->related.size(), 2u);
  EXPECT_EQ(restored->related[1]->key, "inner");
  EXPECT_EQ(restored->extra, outer->extra);
  EXPECT_EQ(list[1], Value("plain"));
  EXPECT_TRUE(list[2].is_nil());
}

TEST_F(KeyedArchiveTest, FormatIsTaggedAndVersioned) {
  auto data = KeyedArchive::archive(Dictionary{{"n", 1}, {"d", 1.0}, {"b", true}});
  ASSERT_TRUE(data.has_value());
  // Keys come out sorted although the input order is n, d, b. The integer 1 stays bare while the
  // real 1.0 becomes {"real":"1"}, so the two kinds remain distinct when read. The "dict" wrapper
  // keeps an entry's own key from being taken for a tag.
  EXPECT_EQ(text(*data), R"({"format":"velmorin.keyed-archive","root":{"dict":{"b":true,"d":{"real":"1"},"n":1}},"version":1})");
}

TEST_F(KeyedArchiveTest, BadArchivesAreErrors) {
  // The 400 brackets are balanced, so this case is about nesting depth and not about broken
  // syntax.
  std::string deep = R"({"format":"velmorin.keyed-archive","version":1,"root":)";
  for (int i = 0; i < 400; ++i) deep += "[";
  for (int i = 0; i < 400; ++i) deep += "]";
  deep += "}";
  // Past the JSON reader's own stack limit the reader throws instead of
  // failing; that escaped unarchive and ended the process.
  std::string deeper = R"({"format":"velmorin.keyed-archive","version":1,"root":)";
  deeper += std::string(1000, '[') + std::string(1000, ']') + "}";
  // The cases move from unreadable text through a wrong envelope to wrong tags and values. A bare
  // 1.5 is refused because reals travel as tagged text. 18446744073709551615 is one less than 2 to
  // the 64th and does not fit int64_t, whose largest value is 9223372036854775807. Duplicate keys
  // must fail too, not let one value silently win.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"not json", "garbage"},
      {"other json", R"({"a":1})"},
      {"newer version", R"({"format":"velmorin.keyed-archive","version":2,"root":null})"},
      {"no root", R"({"format":"velmorin.keyed-archive","version":1})"},
      {"unknown class", R"({"format":"velmorin.keyed-archive","version":1,"root":{"object":{"class":"Nope","fields":{}}}})"},
      {"class not text", R"({"format":"velmorin.keyed-archive","version":1,"root":{"object":{"class":7}}})"},
      {"two tags", R"({"format":"velmorin.keyed-archive","version":1,"root":{"real":"1","data":""}})"},
      {"unknown tag", R"({"format":"velmorin.keyed-archive","version":1,"root":{"float":"1"}})"},
      {"untagged real", R"({"format":"velmorin.keyed-archive","version":1,"root":1.5})"},
      {"bad real text", R"({"format":"velmorin.keyed-archive","version":1,"root":{"real":"x"}})"},
      {"bad data", R"({"format":"velmorin.keyed-archive","version":1,"root":{"data":"!!"}})"},
      {"huge integer", R"({"format":"velmorin.keyed-archive","version":1,"root":18446744073709551615})"},
      {"duplicate keys", R"({"format":"velmorin.keyed-archive","version":1,"root":{"dict":{"a":1,"a":2}}})"},
      {"too deep", deep},
      {"deeper than the reader's stack", deeper},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    // Declared inside the loop so that a message left by an earlier case cannot satisfy the check
    // below.
    std::string error;
    EXPECT_FALSE(KeyedArchive::unarchive(std::string_view(bytes), &error).has_value());
    EXPECT_FALSE(error.empty());
  }
}

TEST_F(KeyedArchiveTest, UnarchivableAndCyclicObjectsAreRefused) {
  std::string error;
  EXPECT_FALSE(KeyedArchive::archive(Value(std::make_shared<NotArchivable>()), &error).has_value());
  EXPECT_NE(error.find("NotArchivable"), std::string::npos);
  auto a = std::make_shared<Node>();
  auto b = std::make_shared<Node>();
  // From here a leads to b and b back to a, so encoding would never reach an end; the refusal is
  // expected to come from the nesting limit, hence the word looked for in the message.
  a->next = Value(b);
  b->next = Value(a);
  EXPECT_FALSE(KeyedArchive::archive(Value(a), &error).has_value());
  EXPECT_NE(error.find("deeper"), std::string::npos);
  a->next = Value(); // break the cycle so the two can be freed
}

} // namespace
} // namespace platform::foundation

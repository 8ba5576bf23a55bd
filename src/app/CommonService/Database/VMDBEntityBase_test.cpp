/*
 * Checks the record base through a small Sample record with four properties, one of them
 * read-only. The first tests need no database: they set properties, ask for statements or values,
 * and compare the results as bound values and as literal text. The last test runs the bound
 * statements against a real table and loads the row back. The expected statement strings depend on
 * the order in which Sample registers its columns.
 */
#include "app/CommonService/Database/VMDBEntityBase.h"

#include "app/CommonService/Database/VmpDbTestSupport.h"

#include <gtest/gtest.h>

namespace {

// A record with a text key, a text and a number column, and a read-only one.
class Sample : public VMDBEntityBase {
public:
  // The base keeps pointers to the members below, so a property reads and writes the member
  // itself. That is why the tests can assign s.title directly and see the change in the next
  // statement.
  Sample() {
    declareValueProperty("key", PropertyKind::kText, &key);
    declareValueProperty("title", PropertyKind::kText, &title);
    declareValueProperty("amount", PropertyKind::kNumber, &amount);
    declareValueProperty("fixed", PropertyKind::kText, &fixed, /*readOnly=*/true);
    addToBaseWithMapping({{"k", "key"}, {"t", "title"}, {"n", "amount"}, {"f", "fixed"}}, "Sample");
  }
  pf::Value key, title, amount, fixed;
};

// Column f has a type here although its property is read-only, so its absence from the statements
// comes from the property and not from a missing type.
const VMDBEntityBase::FieldTypes kFields = {{"k", "VARCHAR(200)"}, {"t", "TEXT"}, {"n", "INTEGER"}, {"f", "VARCHAR"}};

} // namespace

// Each case starts from a fresh Sample whose members are nil, so an expected {} means the property
// is nil after the call. Trimming works on the ends only: " \tx y\t " becomes "x y" with its inner
// space kept.
TEST(VMDBEntityBaseTest, RowValuesConvertByPropertyKind) {
  struct Case {
    const char* column;
    pf::Value in;
    pf::Value title, amount;
  } cases[] = {
      {"t", pf::Value(" \tx y\t "), pf::Value("x y"), {}},
      {"t", pf::Value(12), pf::Value("12"), {}},
      {"t", pf::Value(2.5), pf::Value("2.5"), {}},
      {"n", pf::Value(" 12 "), {}, pf::Value(12)},
      {"n", pf::Value("abc"), {}, {}},
      {"n", pf::Value(7), {}, pf::Value(7)},
      {"t", pf::Value(), {}, {}},             // NULL leaves it unchanged
      {"unmapped", pf::Value("x"), {}, {}},
  };
  for (const auto& c : cases) {
    Sample s;
    s.setField(c.in, c.column);
    EXPECT_EQ(s.title, c.title) << c.column << " " << c.in.description();
    EXPECT_EQ(s.amount, c.amount) << c.column << " " << c.in.description();
  }
  // A read-only property is mapped like the others, yet setField must not write to it.
  Sample s;
  s.setField(pf::Value("x"), "f");
  EXPECT_TRUE(s.fixed.is_nil());
}

// A bound value goes in raw, so "it's" keeps its single quote here, while the literal form doubles
// it.
TEST(VMDBEntityBaseTest, StatementsBindValuesByColumnType) {
  Sample s;
  s.key = "y";
  s.title = "it's";
  auto insert = s.getInsertSqlWithTableName("T", kFields);
  ASSERT_TRUE(insert);
  EXPECT_EQ(insert->sql, "insert into T(k,t,n) values(?,?,?)");
  // Must hold before the indexing below; the three binds follow the column order k, t, n.
  ASSERT_EQ(insert->binds.size(), 3u);
  EXPECT_EQ(std::get<std::string>(insert->binds[1]), "it's");
  EXPECT_EQ(std::get<std::int64_t>(insert->binds[2]), 0); // nil number in an INTEGER column

  s.amount = 2;
  // The key column moves out of the set list into the where clause, leaving only t and n to be
  // set.
  auto update = s.getUpdateSqlWithTableName("T", "k", kFields);
  ASSERT_TRUE(update);
  EXPECT_EQ(update->sql, "update T set t=? ,n=? where k=?");
  auto remove = s.getDeleteSqlWithTableName("T", "k", kFields);
  ASSERT_TRUE(remove);
  EXPECT_EQ(remove->sql, "delete from T where k=?");

  Sample empty;
  s.title = pf::Value();
  EXPECT_EQ(std::get<std::string>(*empty.getSQLValueWithProperty("title", "VARCHAR")), "");
  EXPECT_FALSE(empty.getSQLValueWithProperty("fixed", "VARCHAR"));
  // An empty table name, or a primary key that is not a mapped column, gives no statement at all.
  EXPECT_FALSE(empty.getInsertSqlWithTableName("", kFields));
  EXPECT_FALSE(empty.getUpdateSqlWithTableName("T", "nokey", kFields));

  // With no mapping registered there are no columns to write, so all three verbs give nullopt.
  class Unmapped : public VMDBEntityBase {};
  Unmapped none;
  EXPECT_FALSE(none.getInsertSqlWithTableName("T", kFields));
  EXPECT_FALSE(none.getUpdateSqlWithTableName("T", "k", kFields));
  EXPECT_FALSE(none.getDeleteSqlWithTableName("T", "k", kFields));
}

// The literal text of each statement: values written in, text columns
// quoted with each quote doubled, nil as '' or 0.
TEST(VMDBEntityBaseTest, LiteralTextWritesEachValueIn) {
  Sample s;
  struct Case {
    const char* property;
    const char* type;
    pf::Value value;
    const char* literal;
  } cases[] = {
      {"title", "VARCHAR(200)", pf::Value("it's"), "'it''s'"},
      {"title", "VARCHAR(200)", pf::Value(), "''"},
      {"title", "INTEGER", pf::Value("12"), "12"},
      {"title", "INTEGER", pf::Value(), "0"},
      {"amount", "INTEGER", pf::Value(), "0"},
      {"amount", "DOUBLE", pf::Value(2.5), "2.5"},
      {"amount", "TEXT", pf::Value(7), "'7'"},
      {"amount", "TEXT", pf::Value(), "''"},
  };
  // The column type, not the property kind, decides on quotes: the text "12" is bare in an INTEGER
  // column, and the number 7 becomes '7' in a TEXT one.
  for (const auto& c : cases) {
    (std::string(c.property) == "title" ? s.title : s.amount) = c.value;
    EXPECT_EQ(s.getSQLStringValueWithProperty(c.property, c.type), c.literal) << c.property << " " << c.type;
  }
  EXPECT_FALSE(s.getSQLStringValueWithProperty("fixed", "VARCHAR")) << "read-only";
  EXPECT_FALSE(s.getSQLStringValueWithProperty("nothing", "VARCHAR"));

  s.key = "y";
  s.title = "x";
  s.amount = 2;
  EXPECT_EQ(s.getInsertSqlTextWithTableName("T", kFields), "insert into T(k,t,n) values('y','x',2)");
  // The last mapped column ("f", read-only) has no literal: no stray comma.
  EXPECT_EQ(s.getUpdateSqlTextWithTableName("T", "k", kFields), "update T set t='x' ,n=2 where k='y'");
  EXPECT_EQ(s.getDeleteSqlTextWithTableName("T", "k", kFields), "delete from T where k='y'");
  EXPECT_FALSE(s.getDeleteSqlTextWithTableName("T", "nokey", kFields));
}

// Column t is registered twice, and the two lookups settle it differently: the single lookup stops
// at the first mapping, while the merged list takes the last property.
TEST(VMDBEntityBaseTest, LaterMappingsReplaceEarlierOnes) {
  Sample s;
  s.addToBaseWithMapping({{"t", "key"}}, "Other");
  EXPECT_EQ(s.getParmeFromDic("t"), "title"); // the first mapping that has it
  const auto merged = s.getAllFieldToProperty();
  // Still four entries, because the second mapping names a column that is already there.
  ASSERT_EQ(merged.size(), 4u);
  EXPECT_EQ(merged[1], (std::pair<std::string, std::string>("t", "key"))); // merged last wins, place kept
}

class RowMapperStoreTest : public vmp_test::DbTest {};

// The key holds a quote and the title is not ASCII, so both must survive binding, storing and
// reading back.
TEST_F(RowMapperStoreTest, RecordRoundTripsThroughATable) {
  m_db->synInDatabase([](VmpDatabase& db) { db.update("CREATE TABLE T (k VARCHAR(200) PRIMARY KEY, t TEXT, n INTEGER)"); });
  Sample s;
  s.key = "id'1";
  s.title = "标题";
  s.amount = 5;
  m_db->execTableUpdate(*s.getInsertSqlWithTableName("T", kFields));
  s.amount = 6;
  m_db->execTableUpdate(*s.getUpdateSqlWithTableName("T", "k", kFields));
  // The query waits for the two writes queued before it. One row with amount 6 shows that the
  // update changed the inserted row and added none.
  auto rows = m_db->executeQuery("select * from T");
  ASSERT_EQ(rows.size(), 1u);
  Sample back;
  back.loadFromTable(&rows[0]);
  EXPECT_EQ(back.key, pf::Value("id'1"));
  EXPECT_EQ(back.title, pf::Value("标题"));
  EXPECT_EQ(back.amount, pf::Value(6));
  m_db->execTableUpdate(*s.getDeleteSqlWithTableName("T", "k", kFields));
  EXPECT_EQ(count("T"), 0);
}

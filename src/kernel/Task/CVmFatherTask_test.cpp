#include "kernel/Task/CVmFatherTask.h"

#include <gtest/gtest.h>

#include <list>

#include "kernel/common/VmPeer.h"

namespace father_task_test {

VM::peer hash_of(uint8_t n) {
  VM::peer hash;
  hash.data()[19] = n;
  return hash;
}

// modify_json lists the indexes 0 to count - 1, where count is the number
// of registered indexes: a missing index gives a zero hash, and an index at
// or past the count is not listed.
TEST(FatherTask, ModifyJsonListsTheIndexesBelowTheirCount) {
  CVmFatherTask father("show", L"/nowhere/", L"", hash_of(99));
  ASSERT_EQ(father.register_sub_task(hash_of(1), "a", "b", 0), 0);
  ASSERT_EQ(father.register_sub_task(hash_of(2), "a", "b", 2), 0);
  ASSERT_EQ(father.register_sub_task(hash_of(3), "a", "b", 5), 0);
  std::list<VM::peer> hashes;
  EXPECT_EQ(father.modify_json(hashes), 3);
  EXPECT_EQ(hashes, (std::list<VM::peer>{hash_of(1), VM::peer(), hash_of(2)}));
}

} // namespace father_task_test

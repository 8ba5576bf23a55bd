#include "kernel/udpt/VmCountedKeys.h"

#include <gtest/gtest.h>

#include <random>
#include <unordered_map>

namespace VmCountedKeys_test {

// The counts match a plain map's over long random runs of adds and removes
// on dense and scattered keys, through growth and through removals that
// move slots back (a key lost behind a hole would read 0).
TEST(CountedKeys, CountsWhatAPlainMapCounts) {
  for (const uint64_t spread : {uint64_t{64}, uint64_t{5000}, uint64_t{1} << 40}) {
    SCOPED_TRACE(spread);
    std::mt19937_64 random(spread);
    counted_keys<uint64_t> counted;
    std::unordered_map<uint64_t, int32_t> plain;
    for (int step = 0; step < 20000; ++step) {
      const uint64_t key = random() % spread;
      if (random() % 5 < 3) {
        counted.add(key);
        ++plain[key];
      } else {
        counted.remove(key);
        if (auto it = plain.find(key); it != plain.end() && --it->second == 0) plain.erase(it);
      }
      if (step % 97 == 0) {
        ASSERT_EQ(counted.size(), plain.size()) << step;
        for (const auto& [k, n] : plain)
          ASSERT_EQ(counted.count(k), n) << step << " " << k;
      }
    }
    for (uint64_t probe = 0; probe < 200; ++probe) {
      auto it = plain.find(probe);
      EXPECT_EQ(counted.count(probe), it == plain.end() ? 0 : it->second) << probe;
    }
  }
}

} // namespace VmCountedKeys_test

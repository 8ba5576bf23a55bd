#include "kernel/udpt/VmKeyedValues.h"

#include <gtest/gtest.h>

#include <random>
#include <unordered_map>

namespace VmKeyedValues_test {

// The values match a plain map's over long random runs of sets and erases
// on dense, negative and scattered keys, through growth and through erases
// that move slots back (a key lost behind a hole would read as absent).
TEST(KeyedValues, HoldsWhatAPlainMapHolds) {
  for (const int64_t spread : {int64_t{64}, int64_t{5000}, int64_t{1} << 30}) {
    SCOPED_TRACE(spread);
    std::mt19937_64 random(static_cast<uint64_t>(spread));
    keyed_values<int32_t, int64_t> keyed;
    std::unordered_map<int32_t, int64_t> plain;
    for (int step = 0; step < 20000; ++step) {
      const auto key = static_cast<int32_t>(static_cast<int64_t>(random() % (2 * spread)) - spread);
      if (random() % 5 < 3) {
        const auto value = static_cast<int64_t>(random() % 1000);
        keyed.set(key, value);
        plain[key] = value;
      } else {
        EXPECT_EQ(keyed.erase(key), plain.erase(key) == 1) << step;
      }
      if (step % 97 == 0) {
        ASSERT_EQ(keyed.size(), plain.size()) << step;
        for (const auto& [k, v] : plain) {
          const int64_t* held = keyed.find(k);
          ASSERT_NE(held, nullptr) << step << " " << k;
          ASSERT_EQ(*held, v) << step << " " << k;
        }
        size_t seen = 0;
        keyed.for_each([&](int32_t k, int64_t v) {
          ++seen;
          EXPECT_EQ(plain.at(k), v);
        });
        ASSERT_EQ(seen, plain.size());
      }
    }
    for (int32_t probe = -100; probe < 100; ++probe)
      EXPECT_EQ(keyed.find(probe) != nullptr, plain.count(probe) == 1) << probe;
  }
}

} // namespace VmKeyedValues_test

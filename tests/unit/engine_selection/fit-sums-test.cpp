// The vector forms of the fit sums give the same bits as the plain loop, in
// one pass or carried on block by block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fit_sums.h"
#include "isa.h"

namespace kerun2 {
namespace {

TEST(FitSums, every_variant_matches_the_plain_loop_bit_for_bit) {
  // Values of all magnitudes and signs, so that any change in the order of
  // additions shows in the last bits.
  std::uint64_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    const double m = static_cast<double>(seed >> 11) / 9007199254740992.0;
    const int e = static_cast<int>((seed >> 3) % 40) - 20;
    return (seed & 1 ? -m : m) * std::ldexp(1.0, e);
  };
  constexpr int n = 200;
  for (int nt = 2; nt <= 7; ++nt) {
    std::vector<double> design(static_cast<std::size_t>(nt) * n);
    for (double& v : design) {
      v = next();
    }
    struct range {
      int k1, k2;
    };
    static const range ranges[] = {{1, 200}, {1, 1},   {200, 200}, {5, 4},
                                   {1, 23},  {24, 46}, {3, 4},     {199, 200}};
    for (const range& r : ranges) {
      double plain[28], sse2[28], avx2[28];
      form_sums_plain(nt, design.data(), r.k1, r.k2, plain);
      form_sums_sse2(nt, design.data(), r.k1, r.k2, sse2);
      form_sums_avx2(nt, design.data(), r.k1, r.k2, avx2);
      const int count = nt * (nt + 1) / 2;
      for (int c = 0; c < count; ++c) {
        EXPECT_EQ(std::memcmp(&plain[c], &sse2[c], sizeof(double)), 0)
            << "sse2 nt=" << nt << " range " << r.k1 << ".." << r.k2;
        EXPECT_EQ(std::memcmp(&plain[c], &avx2[c], sizeof(double)), 0)
            << "avx2 nt=" << nt << " range " << r.k1 << ".." << r.k2;
      }
      // form_sums under each active instruction set
      const isa saved = active_isa();
      for (const isa set : every_isa) {
        set_active_isa(set);
        double chosen[28];
        form_sums(nt, design.data(), r.k1, r.k2, chosen);
        for (int c = 0; c < count; ++c) {
          EXPECT_EQ(std::memcmp(&plain[c], &chosen[c], sizeof(double)), 0)
              << isa_name(set) << " nt=" << nt;
        }
      }
      set_active_isa(saved);
    }
  }
}

TEST(FitSums, sums_carried_block_by_block_match_one_pass_bit_for_bit) {
  // Values of all magnitudes and signs: a sum restarted, split into partial
  // sums or reordered at a block boundary shows in the last bits.
  std::uint64_t seed = 987654321;
  auto next = [&seed] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    const double m = static_cast<double>(seed >> 11) / 9007199254740992.0;
    const int e = static_cast<int>((seed >> 3) % 60) - 30;
    return (seed & 1 ? -m : m) * std::ldexp(1.0, e);
  };
  constexpr int n = 2500;
  using sums_fn = void (*)(int, const double*, int, int, double*);
  struct variant {
    const char* name;
    sums_fn add;
  };
  static const variant variants[] = {{"plain", add_sums_plain},
                                     {"sse2", add_sums_sse2},
                                     {"avx2", add_sums_avx2},
                                     {"active", add_sums}};
  struct range {
    int k1, k2;
  };
  static const range ranges[] = {{1, 2500},    {1, 1},    {2500, 2500},
                                 {5, 4},       {1, 2049}, {7, 1030},
                                 {1024, 1025}, {3, 8},    {1000, 2500}};
  static const int block_sizes[] = {1, 2, 3, 7, 1024, 5000};
  for (int nt = 2; nt <= 7; ++nt) {
    std::vector<double> design(static_cast<std::size_t>(nt) * n);
    for (double& v : design) {
      v = next();
    }
    for (const range& r : ranges) {
      double want[28];
      form_sums_plain(nt, design.data(), r.k1, r.k2, want);
      const int count = nt * (nt + 1) / 2;
      for (const variant& f : variants) {
        for (const int size : block_sizes) {
          // Each block copied to scratch of its own points only, as the
          // refits hold it, and its points numbered from 1 there.
          double acc[28];
          for (int c = 0; c < count; ++c) {
            acc[c] = 0.0;
          }
          for (int first = r.k1; first <= r.k2; first += size) {
            const int last = first + size - 1 < r.k2 ? first + size - 1 : r.k2;
            const std::vector<double> block(
                design.begin() + static_cast<std::ptrdiff_t>(nt) * (first - 1),
                design.begin() + static_cast<std::ptrdiff_t>(nt) * last);
            f.add(nt, block.data(), 1, last - first + 1, acc);
          }
          for (int c = 0; c < count; ++c) {
            EXPECT_EQ(std::memcmp(&want[c], &acc[c], sizeof(double)), 0)
                << f.name << " nt=" << nt << " range " << r.k1 << ".." << r.k2
                << " block " << size << " sum " << c;
          }
        }
      }
    }
  }
}

TEST(FitSums, sums_are_the_products_over_the_range) {
  // nt = 3, points (1,2,3), (4,5,6), (7,8,9); range 2..3
  const double design[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  double acc[6];
  form_sums(3, design, 2, 3, acc);
  const double want[] = {16 + 49, 20 + 56, 24 + 63, 25 + 64, 30 + 72, 36 + 81};
  for (int c = 0; c < 6; ++c) {
    EXPECT_EQ(acc[c], want[c]) << c;
  }
}

}  // namespace
}  // namespace kerun2

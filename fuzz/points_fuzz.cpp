// libFuzzer target: reading a run's points.npy, alone and as the part of a
// model of version 3 beside its model.json and deck ftn2 (points_input.h).
//
// A points file is refused with an input_error or gives blocks lying one
// after the other to the file's end, whose values read and, written again,
// read back as the same blocks.  A model is refused with an input_error or
// writes back as files reading back as the same model (the same texts),
// whose values in user units are finite at every point.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_checks.h"
#include "model.h"
#include "model_again.h"
#include "points_file.h"
#include "points_input.h"
#include "table.h"

namespace {

using fuzz_checks::check;

void use(const gmdh::points_view& v, std::string_view bytes) {
  std::size_t end = 0;
  std::vector<gmdh::points_block> again;
  std::vector<std::vector<double>> reals;
  std::vector<std::vector<long long>> integers;
  reals.reserve(v.blocks().size());
  integers.reserve(v.blocks().size());
  for (const auto& b : v.blocks()) {
    check(b.count > 0 && b.offset >= end && b.offset <= bytes.size());
    check(v.find(b.name) == &b);
    const std::size_t w = b.kind == gmdh::block_kind::byte ? 1 : 8;
    check(b.count <= (bytes.size() - b.offset) / w);
    end = b.offset + b.count * w;
    const void* data = nullptr;
    if (b.kind == gmdh::block_kind::real) {
      reals.push_back(v.reals(b));
      check(reals.back().size() == b.count);
      data = reals.back().data();
    } else if (b.kind == gmdh::block_kind::integer) {
      integers.push_back(v.integers(b));
      check(integers.back().size() == b.count);
      data = integers.back().data();
    } else {
      check(v.bytes(b).size() == b.count);
      data = v.bytes(b).data();
    }
    again.push_back({b.name, b.kind, b.count, data});
  }
  check(end == bytes.size() || v.blocks().empty());
  std::string text;
  const gmdh::points_stamp s =
      gmdh::write_points(again, [&](std::string_view p) { text += p; });
  check(s.bytes == text.size() && s.checksum == gmdh::points_checksum(text));
  // The header written again is the one read, padded anew: up to 63 bytes
  // longer, past what the length's two bytes hold only near their limit.
  const std::size_t length = static_cast<unsigned char>(bytes[8]) |
                             static_cast<unsigned char>(bytes[9]) << 8;
  if (length > 65535 - 63) return;
  std::optional<gmdh::points_view> read_again;
  try {
    read_again.emplace(text, "again/points.npy");
  } catch (const gmdh::input_error&) {
    check(false);
  }
  const gmdh::points_view& w = *read_again;
  check(w.blocks().size() == v.blocks().size());
  for (std::size_t k = 0; k < w.blocks().size(); ++k) {
    const auto& a = v.blocks()[k];
    const auto& b = w.blocks()[k];
    check(a.name == b.name && a.kind == b.kind && a.count == b.count);
    const std::size_t n = a.count * (a.kind == gmdh::block_kind::byte ? 1 : 8);
    check(std::memcmp(bytes.data() + a.offset, text.data() + b.offset, n) == 0);
  }
}

void use(const gmdh::model& m) {
  fuzz_checks::check_written_again(m);
  for (const double v : gmdh::user_outputs(m)) check(std::isfinite(v));
  for (int k = 1; k <= m.run.deck_mp1; ++k)
    for (const double v : gmdh::user_values(m, k)) check(std::isfinite(v));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view bytes{reinterpret_cast<const char*>(data), size};
  const points_input::parts p = points_input::split(bytes);
  try {
    const gmdh::points_view v{p.points, "points.npy"};
    use(v, p.points);
  } catch (const gmdh::input_error&) {
  }
  if (!p.points_only) {
    try {
      use(points_input::read_model(p));
    } catch (const gmdh::input_error&) {
    }
  }
  return 0;
}

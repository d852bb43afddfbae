// The file of a run's values per point, points.npy, beside model.json:
// numpy's .npy format (version 1.0), one record whose fields are the
// blocks, each a named list of little-endian values of its own count
// ('<f8' reals, '<i8' integers, '|u1' bytes), one block after the other in
// the header's order.  numpy.load reads it as numpy.save writes such a
// record: numpy.load("points.npy")["model_values"] is a block.
#ifndef GMDH_MODEL_POINTS_FILE_H
#define GMDH_MODEL_POINTS_FILE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace gmdh {

inline constexpr std::string_view points_file = "points.npy";

enum class block_kind { real, integer, byte };

// One block to write: `count` values at `data` (doubles, long longs or
// bytes by kind).  Names are lower-case letters, digits and '_'.
struct points_block {
  std::string name;
  block_kind kind = block_kind::real;
  std::size_t count = 0;
  const void* data = nullptr;
};

// What model.json records of the file it wrote.
struct points_stamp {
  std::uint64_t bytes = 0;
  std::uint64_t checksum = 0;
};

// Writes the file to `put` in pieces.
points_stamp write_points(const std::vector<points_block>& blocks,
                          const std::function<void(std::string_view)>& put);

// The checksum model.json records: FNV-1a over the file's bytes taken
// eight at a time (little-endian), the last few one at a time.
std::uint64_t points_checksum(std::string_view bytes);
// The checksum as model.json writes it: 16 hexadecimal digits.
std::string checksum_text(std::uint64_t checksum);

// A points file read back: its header checked (the magic, the version, the
// grammar numpy writes, little-endian types, a size that is the header's
// and its blocks' exactly).
class points_view {
 public:
  struct block {
    std::string name;
    block_kind kind = block_kind::real;
    std::size_t count = 0;
    std::size_t offset = 0;  // of its first value in the file
  };
  // Throws input_error ("SHOWN: cause").
  points_view(std::string_view bytes, std::string shown);

  const std::vector<block>& blocks() const { return blocks_; }
  const std::string& shown() const { return shown_; }
  // The block of that name, or nullptr.
  const block* find(std::string_view name) const;
  std::vector<double> reals(const block& b) const;
  std::vector<long long> integers(const block& b) const;
  std::string_view bytes(const block& b) const;

 private:
  std::string_view file_;
  std::string shown_;
  std::vector<block> blocks_;
};

}  // namespace gmdh

#endif

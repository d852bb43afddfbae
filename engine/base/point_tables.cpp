#include "point_tables.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

namespace kerun2 {

namespace {

// Fresh pages from calloc are zero already, where value-initialisation
// would clear every table by hand (a fifth of a small run).
void* zeroed(std::size_t count, std::size_t size) {
  void* p = std::calloc(count, size);
  if (p == nullptr) {
    throw std::bad_alloc{};
  }
  return p;
}

// work_data keeps room past its last point for a read of a whole group of
// four adjacent values from that point's last variable.
constexpr std::size_t work_tail = 4;

}  // namespace

void point_tables::free_block::operator()(void* p) const { std::free(p); }

point_tables::point_tables()
    : data_{static_cast<shared_data*>(zeroed(1, sizeof(shared_data)))} {
  static_assert(std::is_trivially_default_constructible_v<shared_data> &&
                std::is_trivially_copyable_v<shared_data>);
}

point_tables::point_tables(const point_tables& other) : point_tables{} {
  std::memcpy(data_.get(), other.data_.get(), sizeof(shared_data));
  sized_ = other.sized_;
  n_ = other.n_;
  mp1_ = other.mp1_;
  for (int k = 0; k < table_count; ++k) {
    if (other.blocks_[k]) {
      const std::size_t doubles = doubles_of(k);
      blocks_[k].reset(static_cast<double*>(zeroed(doubles, sizeof(double))));
      std::memcpy(blocks_[k].get(), other.blocks_[k].get(),
                  doubles * sizeof(double));
    }
    point_at(k);
  }
}

// x, work_data, new_vars: (m+1) x N each; design: (L+1) x N at most
// (max_terms + 1) x N; the criterion's two vectors; point_order as N
// doubles' room.
std::size_t point_tables::doubles_for(int n, int mp1) {
  const auto points = static_cast<std::size_t>(n);
  const auto variables = static_cast<std::size_t>(mp1);
  return points * (3 * variables + (max_terms + 1) + 2 + 1) + work_tail;
}

std::size_t point_tables::doubles_of(int k) const {
  const auto points = static_cast<std::size_t>(n_);
  const std::size_t values = points * static_cast<std::size_t>(mp1_);
  switch (1u << k) {
    case x_table:
    case new_table:
      return values;
    case work_table:
      return values + work_tail;
    case design_table:
      return points * ((max_terms + 1) + 2);
    default:
      static_assert(sizeof(int) <= sizeof(double) &&
                    alignof(int) <= alignof(double));
      return points;
  }
}

void point_tables::point_at(int k) {
  shared_data& d = *data_;
  double* const base = blocks_[k].get();
  switch (1u << k) {
    case x_table:
      d.x = base;
      break;
    case work_table:
      d.work_data = base;
      break;
    case new_table:
      d.new_vars = base;
      break;
    case design_table:
      d.design = base;
      d.point_scratch =
          base == nullptr
              ? nullptr
              : base + static_cast<std::ptrdiff_t>(n_) * (max_terms + 1);
      break;
    default:
      d.point_order = reinterpret_cast<int*>(base);
      break;
  }
}

void point_tables::size(int n, int mp1, int l, unsigned tables) {
  expect_agree(!sized_ && n >= 1 && l >= 0 && l <= max_terms,
               "point_tables: sized once, 1 <= N, L <= 6");
  // A deck with no variables reads none, but keeps the layout whole.
  sized_ = true;
  n_ = n;
  mp1_ = mp1 < 1 ? 1 : mp1;
  add(tables);
}

void point_tables::add(unsigned tables) {
  expect_agree(sized_, "point_tables: sized before tables are added");
  for (int k = 0; k < table_count; ++k) {
    if ((tables & (1u << k)) != 0 && !blocks_[k]) {
      blocks_[k].reset(
          static_cast<double*>(zeroed(doubles_of(k), sizeof(double))));
      point_at(k);
    }
  }
}

void point_tables::release(unsigned tables) {
  for (int k = 0; k < table_count; ++k) {
    if ((tables & (1u << k)) != 0) {
      blocks_[k].reset();
      point_at(k);
    }
  }
}

}  // namespace kerun2

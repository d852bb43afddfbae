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

}  // namespace

void point_tables::free_block::operator()(void* p) const { std::free(p); }

point_tables::point_tables()
    : data_{static_cast<shared_data*>(zeroed(1, sizeof(shared_data)))} {
  static_assert(std::is_trivially_default_constructible_v<shared_data> &&
                std::is_trivially_copyable_v<shared_data>);
}

point_tables::point_tables(const point_tables& other) : point_tables{} {
  std::memcpy(data_.get(), other.data_.get(), sizeof(shared_data));
  data_->x = nullptr;
  data_->point_order = nullptr;
  data_->work_data = nullptr;
  data_->new_vars = nullptr;
  data_->design = nullptr;
  data_->point_scratch = nullptr;
  if (other.block_) {
    doubles_ = other.doubles_;
    n_ = other.n_;
    mp1_ = other.mp1_;
    block_.reset(static_cast<double*>(zeroed(doubles_, sizeof(double))));
    std::memcpy(block_.get(), other.block_.get(), doubles_ * sizeof(double));
    point_at(block_.get());
  }
}

// x, work_data, new_vars: (m+1) x N each; design: (L+1) x N at most
// (max_terms + 1) x N; the criterion's two vectors; point_order as N
// doubles' room.
std::size_t point_tables::doubles_for(int n, int mp1) {
  const auto points = static_cast<std::size_t>(n);
  const auto variables = static_cast<std::size_t>(mp1);
  return points * (3 * variables + (max_terms + 1) + 2 + 1);
}

void point_tables::point_at(double* base) {
  const auto points = static_cast<std::ptrdiff_t>(n_);
  const auto values = points * mp1_;
  shared_data& d = *data_;
  d.x = base;
  d.work_data = d.x + values;
  d.new_vars = d.work_data + values;
  d.design = d.new_vars + values;
  d.point_scratch = d.design + points * (max_terms + 1);
  static_assert(sizeof(int) <= sizeof(double) &&
                alignof(int) <= alignof(double));
  d.point_order = reinterpret_cast<int*>(d.point_scratch + 2 * points);
}

void point_tables::size(int n, int mp1, int l) {
  expect_agree(!block_ && n >= 1 && l >= 0 && l <= max_terms,
               "point_tables: sized once, 1 <= N, L <= 6");
  // A deck with no variables reads none, but keeps the layout whole.
  mp1 = mp1 < 1 ? 1 : mp1;
  doubles_ = doubles_for(n, mp1);
  n_ = n;
  mp1_ = mp1;
  block_.reset(static_cast<double*>(zeroed(doubles_, sizeof(double))));
  point_at(block_.get());
}

}  // namespace kerun2

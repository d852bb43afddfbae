// The shared data of one run with the tables indexed by point, sized from
// the run's own counts.
#ifndef ENGINE_BASE_POINT_TABLES_H
#define ENGINE_BASE_POINT_TABLES_H

#include <cstddef>
#include <memory>

#include "shared_data.h"

namespace kerun2 {

// Owns a shared_data (all zero at the start) and, once size() has run, its
// per-point tables, zero too.  Copies are deep.
class point_tables {
 public:
  point_tables();
  point_tables(const point_tables& other);
  point_tables(point_tables&&) noexcept = default;
  point_tables& operator=(const point_tables&) = delete;
  point_tables& operator=(point_tables&&) noexcept = default;
  ~point_tables() = default;

  // Allocates the per-point tables for N points, m+1 variables and L terms
  // (L at most max_terms) and points the shared data at them.  Throws
  // std::bad_alloc when they do not fit in memory.  At most once.
  void size(int n, int mp1, int l);
  // The doubles the per-point tables hold for these counts.
  static std::size_t doubles_for(int n, int mp1);

  shared_data& operator*() { return *data_; }
  shared_data* operator->() { return data_.get(); }
  const shared_data& operator*() const { return *data_; }
  const shared_data* operator->() const { return data_.get(); }

 private:
  struct free_block {
    void operator()(void* p) const;
  };
  std::unique_ptr<shared_data, free_block> data_;
  std::unique_ptr<double, free_block> block_;
  std::size_t doubles_ = 0;
  int n_ = 0;
  int mp1_ = 0;
  void point_at(double* base);
};

}  // namespace kerun2

#endif

// The shared data of one run with the tables indexed by point, sized from
// the run's own counts.
#ifndef ENGINE_BASE_POINT_TABLES_H
#define ENGINE_BASE_POINT_TABLES_H

#include <cstddef>
#include <memory>

#include "shared_data.h"

namespace kerun2 {

// Owns a shared_data (all zero at the start) and its per-point tables, each
// a block of its own, zero when allocated, so that a run holds only those
// it needs at the time.  Copies are deep.
class point_tables {
 public:
  // The per-point tables, as a set of bits.
  enum table : unsigned {
    x_table = 1,       // x
    work_table = 2,    // work_data
    new_table = 4,     // new_vars
    design_table = 8,  // design and the criterion's point_scratch
    order_table = 16,  // point_order
    all_tables = 31,
  };

  point_tables();
  point_tables(const point_tables& other);
  point_tables(point_tables&&) noexcept = default;
  point_tables& operator=(const point_tables&) = delete;
  point_tables& operator=(point_tables&&) noexcept = default;
  ~point_tables() = default;

  // Sets the counts of the tables for N points, m+1 variables and L terms
  // (L at most max_terms) and allocates `tables` of them.  At most once.
  // Throws std::bad_alloc when they do not fit in memory.
  void size(int n, int mp1, int l, unsigned tables = all_tables);
  // Allocates those of `tables` not held yet, zero; after size().
  void add(unsigned tables);
  // Frees those of `tables` held; the shared data's pointers to them become
  // null.
  void release(unsigned tables);
  // The doubles the per-point tables hold for these counts, all at once.
  static std::size_t doubles_for(int n, int mp1);

  shared_data& operator*() { return *data_; }
  shared_data* operator->() { return data_.get(); }
  const shared_data& operator*() const { return *data_; }
  const shared_data* operator->() const { return data_.get(); }

 private:
  struct free_block {
    void operator()(void* p) const;
  };
  static constexpr int table_count = 5;
  std::unique_ptr<shared_data, free_block> data_;
  std::unique_ptr<double, free_block> blocks_[table_count];
  bool sized_ = false;
  int n_ = 0;
  int mp1_ = 0;
  std::size_t doubles_of(int k) const;
  void point_at(int k);
};

}  // namespace kerun2

#endif

/*
 * Gives one thread to small work and the caller's count otherwise, judged by values or by file
 * size.
 */
#include "fit_workers.h"

#include <sys/stat.h>

namespace gmdh {

int fit_workers(int threads, long long n, long long mp1) {
  return n * mp1 < small_fit_values ? 1 : threads;
}

int reading_workers(int threads, const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      st.st_size < small_table_bytes)
    return 1;
  return threads;
}

}  // namespace gmdh

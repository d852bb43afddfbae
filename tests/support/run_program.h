// Runs a real program in a fresh temporary directory and captures what it
// leaves: exit status, standard output, standard error and files.
#ifndef TESTS_SUPPORT_RUN_PROGRAM_H
#define TESTS_SUPPORT_RUN_PROGRAM_H

#include <sys/resource.h>

#include <functional>
#include <string>
#include <vector>

#include "scratch_dir.h"

namespace testing_support {

struct run_result {
  int status{-1};  // exit status, 128 + signal, or -2 when it ran too long
  std::string out;
  std::string err;
};

// Limits on a run: its address space in bytes, its time in seconds and the
// size of each file it writes in bytes (0: none; SIGXFSZ ignored, so that a
// write past the size fails; standard output and error, files here, are
// held to it too).  A run past its time is killed and given status -2.
struct run_limits {
  rlim_t memory{0};
  int seconds{0};
  rlim_t file_size{0};
};

// Runs `program` with `args` in `dir` with standard input from /dev/null
// and the extra environment entries NAME=VALUE in `env`.  An optional
// LD_PRELOAD-style entry can go there too.
run_result run_in(const scratch_dir& dir, const std::string& program,
                  const std::vector<std::string>& args = {},
                  const std::vector<std::string>& env = {},
                  run_limits limits = {});

// The environment that makes the `op` ("read" or "write") of the file named
// `file` (or whose name matches the pattern `file`) fail with errno `err` after
// `after` bytes, through the preload library at `shim`
// (tests/support/failing_io.cpp).
std::vector<std::string> failing_io_env(const std::string& shim,
                                        const std::string& op,
                                        const std::string& file, long after,
                                        int err);

// Runs `body` in a child process whose files may grow to `limit` bytes at
// most (SIGXFSZ ignored, so a write beyond fails with EFBIG instead of
// killing it) and returns the text `body` returned there.
std::string in_child_with_file_limit(rlim_t limit,
                                     const std::function<std::string()>& body);

}  // namespace testing_support

#endif

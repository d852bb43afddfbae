// Test helper: another process that exchanges two entries of a directory
// over and over (renameat2 with RENAME_EXCHANGE), as a hostile user who may
// rename entries there would.
//   exchange_loop DIR A B SECONDS
// Stops after SECONDS, when DIR/.stop appears, or when its parent is gone;
// prints how many exchanges it made (an odd count leaves A and B swapped).
#include <fcntl.h>
#include <linux/fs.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

double now() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: exchange_loop DIR A B SECONDS\n");
    return 2;
  }
  const int dir = ::open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    std::perror(argv[1]);
    return 1;
  }
  const pid_t parent = ::getppid();
  const double end = now() + std::atof(argv[4]);
  long exchanges = 0;
  for (long round = 0;; ++round) {
    if (::renameat2(dir, argv[2], dir, argv[3], RENAME_EXCHANGE) == 0)
      ++exchanges;
    if (round % 64 == 0 && (now() > end || ::getppid() != parent ||
                            ::faccessat(dir, ".stop", F_OK, 0) == 0))
      break;
  }
  std::printf("%ld\n", exchanges);
  return 0;
}

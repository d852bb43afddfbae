// Test-only preload library: pthread_create() fails with EAGAIN once a
// number of threads have been started, as it does when the threads and
// processes a user may run are used up (ulimit -u; not enforced for root,
// which the tests may run as).  Set in the environment:
//   FAILING_THREADS_AFTER   how many threads may still start (default 0)
//   FAILING_THREADS_REPORT  a file that each refusal adds a line to, so that
//                           a test can see the limit was met
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace {

std::atomic<long> started{0};

void report_refusal() {
  const char* path = std::getenv("FAILING_THREADS_REPORT");
  if (path == nullptr || *path == '\0') {
    return;
  }
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    return;
  }
  const char line[] = "refused\n";
  const ssize_t put = ::write(fd, line, sizeof line - 1);
  static_cast<void>(put);
  ::close(fd);
}

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr,
                              void* (*start)(void*), void* arg) {
  using create_fn =
      int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const create_fn real =
      reinterpret_cast<create_fn>(::dlsym(RTLD_NEXT, "pthread_create"));
  const char* after = std::getenv("FAILING_THREADS_AFTER");
  const long limit = after != nullptr ? std::atol(after) : 0;
  if (started.fetch_add(1) >= limit) {
    started.fetch_sub(1);
    report_refusal();
    return EAGAIN;
  }
  return real(thread, attr, start, arg);
}

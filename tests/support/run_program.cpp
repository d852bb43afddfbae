/*
 * Runs test programs and test code in forked children, so that limits, environment and current
 * directory change there and not in the test process. A program's output goes through two files
 * that are read back and removed once the child has been reaped; a function's result comes back as
 * text through a pipe. The environment for a simulated I/O failure is built separately, as strings
 * that can be passed as the `env` of a run.
 */
#include "run_program.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace testing_support {

namespace fs = std::filesystem;

static std::string slurp(const std::string& path) {
  std::ifstream f{path, std::ios::binary};
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

run_result run_in(const scratch_dir& dir, const std::string& program,
                  const std::vector<std::string>& args,
                  const std::vector<std::string>& env, run_limits limits) {
  // The names are the directory's path plus a suffix, so /tmp/d gives /tmp/d.stdout beside it, and
  // the program doesn't find its own output files in its current directory.
  const std::string out_path = dir.path() + ".stdout";
  const std::string err_path = dir.path() + ".stderr";
  const pid_t pid = ::fork();
  if (pid < 0) {
    throw std::runtime_error{"fork failed"};
  }
  if (pid == 0) {
    if (::chdir(dir.path().c_str()) != 0) {
      ::_exit(126);
    }
    const int in = ::open("/dev/null", O_RDONLY);
    const int out =
        ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err =
        ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    for (const std::string& e : env) {
      ::putenv(const_cast<char*>(e.c_str()));
    }
    if (limits.memory != 0) {
      const rlimit lim{limits.memory, limits.memory};
      ::setrlimit(RLIMIT_AS, &lim);
    }
    // An ignored signal stays ignored across execv, so a write beyond the limit fails with EFBIG
    // instead of killing the program.
    if (limits.file_size != 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit lim{limits.file_size, limits.file_size};
      ::setrlimit(RLIMIT_FSIZE, &lim);
    }
    // execv searches no PATH, and a relative `program` is resolved after the chdir, from the
    // scratch directory.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) {
      argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  run_result r;
  int wstatus = 0;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds{limits.seconds};
  for (;;) {
    // Without a time limit this blocks until the child ends; with one it polls, pausing 5 ms
    // between rounds.
    const pid_t done =
        ::waitpid(pid, &wstatus, limits.seconds > 0 ? WNOHANG : 0);
    if (done == pid) {
      // A death by signal 9 gives 137; -2 is kept for a run that was killed at the deadline.
      r.status =
          WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
      break;
    }
    if (limits.seconds > 0 && std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &wstatus, 0) < 0) {
      }
      r.status = -2;
      break;
    }
    if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds{5});
  }
  r.out = slurp(out_path);
  r.err = slurp(err_path);
  std::remove(out_path.c_str());
  std::remove(err_path.c_str());
  return r;
}

std::vector<std::string> failing_io_env(const std::string& shim,
                                        const std::string& op,
                                        const std::string& file, long after,
                                        int err) {
  // The preload library comes before the sanitizer runtime; that is fine
  // here, as it only passes calls on.
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::string asan_options = asan != nullptr ? std::string{asan} + ":" : "";
  // Put last because the sanitizer lets a later option override an earlier one.
  asan_options += "verify_asan_link_order=0";
  return {"LD_PRELOAD=" + shim,
          "ASAN_OPTIONS=" + asan_options,
          "FAILING_IO_OP=" + op,
          "FAILING_IO_FILE=" + file,
          "FAILING_IO_AFTER=" + std::to_string(after),
          "FAILING_IO_ERRNO=" + std::to_string(err)};
}

// `body` runs in the child, so only its returned text reaches the caller; changes it makes to
// variables are lost.
std::string in_child_with_file_limit(rlim_t limit,
                                     const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) {
    throw std::runtime_error{"pipe failed"};
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    throw std::runtime_error{"fork failed"};
  }
  if (pid == 0) {
    ::close(fds[0]);
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit lim{limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    const std::string said = body();
    std::size_t done = 0;
    while (done < said.size()) {
      const ssize_t n = ::write(fds[1], said.data() + done, said.size() - done);
      if (n <= 0) {
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string said;
  char buf[256];
  ssize_t got = 0;
  // Read to the end before waitpid: a text larger than the pipe's buffer would otherwise block the
  // child for good. The end comes only because the parent has closed its own write end.
  while ((got = ::read(fds[0], buf, sizeof buf)) > 0) {
    said.append(buf, static_cast<std::size_t>(got));
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return said;
}

}  // namespace testing_support

/*
 * Starts programs and waits for them, and carries out batch steps with direct system calls.
 * run_command and the sc4 step both look the program up with find_program and hand the path to
 * run_program, which forks, execs and returns an errno if the start failed. run_command turns a
 * failed start into an exception, while the steps write to the diagnostics stream and let the
 * batch go on.
 */
#include "batch_executor.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "cp866.h"
#include "dos_file.h"
#include "messages.h"

namespace tovrin {

// The base class is initialised first, so the message is joined before the strings are moved into
// the members.
start_failure::start_failure(std::string program, std::string cause)
    : std::runtime_error{program + ": " + cause},
      program_{std::move(program)},
      cause_{std::move(cause)} {}

// The regular-file test matters because a directory can pass the X_OK check too. stat follows
// symbolic links, so a link to an executable counts.
static bool executable_file(const std::string& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         ::access(file.c_str(), X_OK) == 0;
}

std::string find_program(std::string_view name, const char* path) {
  if (name.empty()) {
    return {};
  }
  if (name.find('/') != std::string_view::npos) {
    // Returned without a check: a wrong path shows up later as the errno of the exec in
    // run_program.
    return std::string{name};
  }
  const std::string_view dirs{path != nullptr ? path : "/bin:/usr/bin"};
  std::size_t from = 0;
  // "/bin::/opt" is tried as "/bin", "." and "/opt". After a trailing colon `from` equals the
  // size, which substr accepts, and the empty rest again means ".".
  for (;;) {
    const std::size_t colon = dirs.find(':', from);
    const std::size_t to =
        colon == std::string_view::npos ? dirs.size() : colon;
    const std::string_view dir = dirs.substr(from, to - from);
    std::string file{dir.empty() ? std::string_view{"."} : dir};
    file += '/';
    file += name;
    if (executable_file(file)) {
      return file;
    }
    if (colon == std::string_view::npos) {
      return {};
    }
    from = colon + 1;
  }
}

int run_program(const std::string& file, const std::string* args, int count) {
  std::vector<char*> argv;
  for (int k = 0; k < count; ++k) {
    // The pointers refer to the caller's strings, which must stay unchanged until the fork. execv
    // takes non-const pointers but does not write through them.
    argv.push_back(const_cast<char*>(args[k].c_str()));
  }
  argv.push_back(nullptr);

  // A failed exec reports its errno to the launcher through this pipe; a
  // successful one closes it.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    return errno;
  }
  // Set before the fork, so that an interrupt typed as soon as the program runs cannot end the
  // launcher.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction old_int {};
  struct sigaction old_quit {};
  ::sigaction(SIGINT, &ignore, &old_int);
  ::sigaction(SIGQUIT, &ignore, &old_quit);
  // Output still buffered here would otherwise appear after the program's own.
  std::fflush(nullptr);

  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(report[0]);
    // Ignored signals and the signal mask survive an exec, so the child resets both. Interrupt and
    // quit go back to what the launcher had before this call, not to the default: if they were
    // ignored then, the program ignores them too.
    struct sigaction deflt {};
    deflt.sa_handler = SIG_DFL;
    sigemptyset(&deflt.sa_mask);
    ::sigaction(SIGINT, &old_int, nullptr);
    ::sigaction(SIGQUIT, &old_quit, nullptr);
    for (const int sig : {SIGPIPE, SIGXFSZ, SIGTSTP, SIGTTIN, SIGTTOU, SIGWINCH,
                          SIGTERM, SIGHUP}) {
      ::sigaction(sig, &deflt, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execv(file.c_str(), argv.data());
    // Reached just when execv has failed. _exit then leaves without running the launcher's exit
    // handlers or flushing its stdio buffers a second time.
    const int err = errno;
    [[maybe_unused]] const ssize_t put = ::write(report[1], &err, sizeof err);
    ::_exit(127);
  }
  int result = 0;
  if (pid < 0) {
    result = errno;
    ::close(report[0]);
  }
  ::close(report[1]);
  // The launcher's write end has to be closed by now, or the read below would never see end of
  // file. The read blocks until the child execs, giving 0 bytes, or reports a whole int.
  if (pid > 0) {
    int child_errno = 0;
    ssize_t got = 0;
    do {
      got = ::read(report[0], &child_errno, sizeof child_errno);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    int status = 0;
    // The child is reaped after a failed exec as well, so no zombie stays behind. Its exit status
    // is dropped: a program that exits with 3 still gives 0 here.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (got == static_cast<ssize_t>(sizeof child_errno)) {
      result = child_errno;
    }
  }
  ::sigaction(SIGINT, &old_int, nullptr);
  ::sigaction(SIGQUIT, &old_quit, nullptr);
  return result;
}

void run_command(const std::string& comspec, std::string_view command) {
  const std::string file = find_program(comspec, std::getenv("PATH"));
  if (file.empty()) {
    throw start_failure{comspec, "not found on PATH"};
  }
  // The command stays one argument, with no splitting or quoting on this side.
  const std::string args[3] = {comspec, "/C", std::string{command}};
  const int err = run_program(file, args, 3);
  if (err != 0) {
    throw start_failure{comspec, dosfile::cause_text(err)};
  }
}

// ----------------------------------------------------------- batch steps

// `step` is the batch line (CP866), `what` the failure as it is shown.
static void report(std::ostream& diagnostics, std::string_view step,
                   std::string_view what) {
  diagnostics << message(failure{cause::step_failed, std::string{step},
                                 std::string{what}})
              << '\n';
}

static bool csv_name(std::string_view name) {
  // The length test keeps size() - 4 from wrapping round. A file called just ".csv" matches.
  return name.size() >= 4 &&
         dosfile::same_name(name.substr(name.size() - 4), ".csv");
}

static void delete_csv(std::ostream& diagnostics) {
  DIR* dir = ::opendir(".");
  if (dir == nullptr) {
    report(diagnostics, "del *.csv", dosfile::cause_text(errno));
    return;
  }
  // The names are collected first, so that the directory does not change while readdir walks it.
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(dir)) {
    if (csv_name(e->d_name)) {
      names.emplace_back(e->d_name);
    }
  }
  ::closedir(dir);
  for (const std::string& name : names) {
    struct stat st {};
    // lstat looks at the entry itself, so a symbolic link to a directory is removed as a link,
    // while a real directory is passed over. A name that has vanished meanwhile is skipped without
    // a message.
    if (::lstat(name.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
      continue;
    }
    if (::unlink(name.c_str()) != 0) {
      report(diagnostics, "del *.csv",
             dosfile::cp866_to_utf8(name) + ": " + dosfile::cause_text(errno));
    }
  }
}

static void copy_template(const std::string& work_sheet,
                          std::ostream& diagnostics) {
  // The template is opened and checked before the work sheet is created, so a missing template
  // leaves no empty sheet behind.
  const std::string step = "copy tovrin.cll " + work_sheet;
  const std::string from = dosfile::find_name(sheet_template);
  if (from.empty()) {
    report(diagnostics, step,
           std::string{sheet_template} + ": " + dosfile::cause_text(ENOENT));
    return;
  }
  // O_NONBLOCK keeps a fifo of that name from stopping the launcher.
  const int fd = ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st {};
  // fstat examines the open descriptor, not the name, so the file checked is the very one that is
  // read.
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // EISDIR serves as a marker for a file that opened but did not pass the check; the message
    // below puts its own words in place of the system's text.
    const int err = fd < 0 ? errno : EISDIR;
    if (fd >= 0) {
      ::close(fd);
    }
    report(diagnostics, step,
           std::string{sheet_template} + ": " +
               (err == EISDIR ? std::string{"not a regular file"}
                              : dosfile::cause_text(err)));
    return;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // The work sheet is created new: whatever has taken its place since the
  // batch was written (a file, or a symbolic link, even a dangling one) is
  // left alone and reported.  A copy that fails part way is removed, so
  // that a later batch does not take it for the user's sheet.
  dosfile::text_writer to;
  try {
    to.open(work_sheet, dosfile::text_writer::mode::create_new);
  } catch (const dosfile::io_error& e) {
    ::close(fd);
    // No unlink on this path: whatever stands at that name was not made here.
    report(diagnostics, step,
           dosfile::cp866_to_utf8(e.file()) + ": " + e.cause());
    return;
  }
  try {
    char buf[8192];
    for (;;) {
      const ssize_t got = ::read(fd, buf, sizeof buf);
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got < 0) {
        // Saved first, since the clean-up calls below may change errno.
        const int err = errno;
        to.close_quietly();
        ::unlink(work_sheet.c_str());
        ::close(fd);
        report(diagnostics, step,
               std::string{sheet_template} + ": " + dosfile::cause_text(err));
        return;
      }
      if (got == 0) {
        break;
      }
      to.put(std::string_view{buf, static_cast<std::size_t>(got)});
    }
    // Closed inside the try block, so an io_error from the close also removes the incomplete
    // sheet.
    to.close();
  } catch (const dosfile::io_error& e) {
    to.close_quietly();
    ::unlink(work_sheet.c_str());
    report(diagnostics, step,
           dosfile::cp866_to_utf8(e.file()) + ": " + e.cause());
  }
  ::close(fd);
}

static void call_sc4(const std::string& work_sheet, std::ostream& diagnostics) {
  const std::string file = find_program("sc4", std::getenv("PATH"));
  if (file.empty()) {
    report(diagnostics, "call sc4", "sc4: not found on PATH");
    return;
  }
  const std::string args[2] = {"sc4", work_sheet};
  const int err = run_program(file, args, 2);
  // Just a failed start is reported; an error exit of sc4 itself goes unnoticed here.
  if (err != 0) {
    report(diagnostics, "call sc4", file + ": " + dosfile::cause_text(err));
  }
}

void carry_out_batch(const run_batch& batch, std::ostream& diagnostics) {
  for (const batch_step step : batch_steps(batch)) {
    switch (step) {
      case batch_step::echo_off:
      // These two steps have no effect outside a command interpreter.
      case batch_step::empty_command:
        break;
      case batch_step::delete_csv:
        delete_csv(diagnostics);
        break;
      case batch_step::copy_template:
        copy_template(batch.work_sheet, diagnostics);
        break;
      case batch_step::call_sc4:
        call_sc4(batch.work_sheet, diagnostics);
        break;
    }
  }
  diagnostics.flush();
}

}  // namespace tovrin

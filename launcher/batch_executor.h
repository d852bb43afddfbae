// Running the batch: through the command interpreter named by COMSPEC, or,
// without one, by carrying out the batch's own steps in the launcher.  No
// shell is ever started for a step, and the tag never passes through one.
#ifndef LAUNCHER_BATCH_EXECUTOR_H
#define LAUNCHER_BATCH_EXECUTOR_H

#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "run_batch.h"

namespace tovrin {

// The command interpreter could not be found or started.
class start_failure : public std::runtime_error {
 public:
  start_failure(std::string program, std::string cause);
  const std::string& program() const { return program_; }
  const std::string& cause() const { return cause_; }

 private:
  std::string program_;
  std::string cause_;
};

// Looks `name` up in the directories of `path` (a PATH value; an empty entry
// is the current directory; no value means "/bin:/usr/bin") and returns the
// first regular executable file found, or an empty string.  A name with a
// slash is taken as it stands.
std::string find_program(std::string_view name, const char* path);

// Starts the program at `file` with the arguments `args` (args[0] is the
// name it is called by) and waits for it, ignoring interrupt and quit in the
// launcher meanwhile.  Returns 0, or the errno of a start that failed.
int run_program(const std::string& file, const std::string* args, int count);

// Runs `command` through the command interpreter `comspec` with the
// arguments "/C" and the command, and waits; its result is not examined.
// Throws start_failure when the interpreter cannot be found or started.
void run_command(const std::string& comspec, std::string_view command);

// Carries out the lines of `batch` in the current directory: "del *.csv"
// removes the files whose names end in ".csv" in any letter case, "copy
// tovrin.cll W" copies the template byte for byte to W created new (never
// through a symbolic link; anything found in W's place is reported and left
// as it is, a copy that fails part way is removed), "call sc4 W" runs sc4
// found on PATH with W as its only argument and waits.  A step that fails
// writes a diagnostic to `diagnostics`; the next step still runs.
void carry_out_batch(const run_batch& batch, std::ostream& diagnostics);

}  // namespace tovrin

#endif

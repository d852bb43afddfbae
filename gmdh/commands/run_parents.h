// The directories above a run directory that do not exist yet (`--dir
// a/b/run` where a/b is missing), made before the run is staged.
#ifndef GMDH_COMMANDS_RUN_PARENTS_H
#define GMDH_COMMANDS_RUN_PARENTS_H

#include <string>
#include <vector>

namespace gmdh {

class run_parents {
 public:
  // Makes the missing directories above `target`, one name at a time and
  // through real directories only: a name among them that is a symbolic
  // link or a file is refused (input_error) before anything is made.  When
  // every parent exists nothing is examined here: the run's own checks
  // apply as before.
  explicit run_parents(const std::string& target);
  // Removes the directories made, the deepest first, those still empty (a
  // failed fit leaves none behind; a published run keeps its parents).
  ~run_parents();
  run_parents(const run_parents&) = delete;
  run_parents& operator=(const run_parents&) = delete;

 private:
  std::vector<std::string> made_;
};

}  // namespace gmdh

#endif

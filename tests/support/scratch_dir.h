// A fresh temporary directory for a test, and the file helpers the tests
// share: whole files written and read byte for byte, CR LF lines.
#ifndef TESTS_SUPPORT_SCRATCH_DIR_H
#define TESTS_SUPPORT_SCRATCH_DIR_H

#include <string>
#include <vector>

namespace testing_support {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class scratch_dir {
 public:
  scratch_dir();
  ~scratch_dir();
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;

  const std::string& path() const { return path_; }
  // The helpers below, for a name inside the directory.
  void write(const std::string& name, const std::string& bytes) const;
  bool exists(const std::string& name) const;
  std::string read(const std::string& name) const;

 private:
  std::string path_;
};

// Makes `dir` the current directory for the life of the object, for code
// that works in the current directory.
class inside {
 public:
  explicit inside(const scratch_dir& dir);
  ~inside();
  inside(const inside&) = delete;
  inside& operator=(const inside&) = delete;

 private:
  std::string old_;
};

// Writes `bytes` to the file `path`, replacing it.
void write_file(const std::string& path, const std::string& bytes);
// The bytes of the file `path`; "" when there is none.
std::string read_file(const std::string& path);
// True when something, even a dangling symbolic link, has the name `path`.
bool exists(const std::string& path);

// The lines, each followed by CR LF.
std::string crlf(const std::vector<std::string>& lines);

}  // namespace testing_support

#endif

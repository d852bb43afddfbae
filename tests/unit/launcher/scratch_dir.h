// A fresh temporary directory that is the current directory for the life of
// the object; removed with everything in it afterwards.
#ifndef TESTS_UNIT_LAUNCHER_SCRATCH_DIR_H
#define TESTS_UNIT_LAUNCHER_SCRATCH_DIR_H

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

class scratch_dir {
 public:
  scratch_dir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string path =
        std::string{tmp != nullptr ? tmp : "/tmp"} + "/tovrin-test-XXXXXX";
    // mkdtemp replaces the X's inside path itself, so path holds the real name only after this
    // call.
    if (::mkdtemp(path.data()) == nullptr) {
      throw std::runtime_error{"mkdtemp failed"};
    }
    path_ = path;
    // Has to be read before the change of directory, or there would be no way back.
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  ~scratch_dir() {
    // The error_code overloads report failures without throwing, as a destructor must not throw.
    // The directory is left before it is removed.
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
    std::filesystem::remove_all(path_, ec);
  }
  // A copy would remove the same directory a second time.
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::filesystem::path old_;
};

inline void write_file(const std::string& name, const std::string& bytes) {
  std::ofstream out{name, std::ios::binary};
  out << bytes;
}

// A file that cannot be opened reads as an empty string.
inline std::string read_file(const std::string& name) {
  std::ifstream in{name, std::ios::binary};
  return std::string{std::istreambuf_iterator<char>{in}, {}};
}

inline bool exists(const std::string& name) {
  std::error_code ec;
  // Looks at a link itself, so a dangling link exists.
  return std::filesystem::symlink_status(name, ec).type() !=
         std::filesystem::file_type::not_found;
}

#endif

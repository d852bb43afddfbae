/*
 * Makes and removes the tests' temporary directories and moves file contents as raw bytes. The
 * members of scratch_dir put the directory before the name and call the free functions below. The
 * constructors throw on failure, while the destructors pass an error_code so that cleaning up does
 * not throw.
 */
#include "scratch_dir.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

namespace fs = std::filesystem;

scratch_dir::scratch_dir() {
  std::string tmpl = (fs::temp_directory_path() / "kerun-test-XXXXXX").string();
  // mkdtemp overwrites the six X's in place, so `tmpl` must be writable and holds the real name
  // afterwards.
  if (::mkdtemp(tmpl.data()) == nullptr) {
    throw std::runtime_error{"mkdtemp failed"};
  }
  path_ = tmpl;
}

scratch_dir::~scratch_dir() {
  std::error_code ec;
  // Give back write permission first, in case a test took it away.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

void scratch_dir::write(const std::string& name,
                        const std::string& bytes) const {
  write_file(path_ + "/" + name, bytes);
}

bool scratch_dir::exists(const std::string& name) const {
  // Qualified, because plain `exists` would find the member itself.
  return testing_support::exists(path_ + "/" + name);
}

std::string scratch_dir::read(const std::string& name) const {
  return read_file(path_ + "/" + name);
}

// The old directory is stored before the switch; the destructor goes back to it.
inside::inside(const scratch_dir& dir) : old_{fs::current_path().string()} {
  fs::current_path(dir.path());
}

inside::~inside() {
  std::error_code ec;
  fs::current_path(old_, ec);
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream f{path, std::ios::binary | std::ios::trunc};
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const std::string& path) {
  std::ifstream f{path, std::ios::binary};
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool exists(const std::string& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

std::string crlf(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) {
    s += l + "\r\n";
  }
  return s;
}

}  // namespace testing_support

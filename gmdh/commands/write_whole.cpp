/*
 * Writes output files straight to a device or pipe or, for ordinary paths, through a writer that
 * replaces the target, and turns failures into input_error with a message naming the path. The
 * one-shot functions and the streaming class make the same choice by the same test. With the
 * class, put() calls come between construction and close(), which is where late write errors
 * surface.
 */
#include "write_whole.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include "dos_file.h"
#include "table.h"

namespace gmdh {

namespace {

// A device or a pipe (/dev/null, /dev/stdout): written as it is, since it
// cannot be replaced.
bool is_device(const std::string& path) {
  // status() follows links, so a link to /dev/null counts as a device; a path that cannot be
  // examined counts as an ordinary file.
  std::error_code ec;
  const auto st = std::filesystem::status(path, ec);
  return !ec && (st.type() == std::filesystem::file_type::character ||
                 st.type() == std::filesystem::file_type::fifo);
}

// The directory and the name of `path`.
std::pair<std::string, std::string> dir_and_name(const std::string& path) {
  // "a.csv" gives "." and "a.csv", "/a.csv" gives "/" and "a.csv", and "out/" gives an empty name,
  // which the callers refuse.
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace

void write_whole_in(const std::string& dir, const std::string& name,
                    const std::string& shown, std::string_view bytes) {
  if (name.empty())
    throw input_error{shown + ": cannot be written: not a file name"};
  try {
    dosfile::replace_whole(name, bytes, dir,
                           dosfile::text_writer::mode::replace_exact);
  } catch (const dosfile::io_error& e) {
    throw input_error{shown + ": cannot be written: " + e.cause()};
  }
}

void write_whole(const std::string& path, std::string_view bytes) {
  if (is_device(path)) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    const bool ok = f != nullptr && std::fwrite(bytes.data(), 1, bytes.size(),
                                                f) == bytes.size();
    // fclose must run even after a short write, so it is tested before ok; it also reports
    // buffered bytes that could not be delivered.
    if (f == nullptr || std::fclose(f) != 0 || !ok)
      throw input_error{path + ": cannot be written"};
    return;
  }
  const auto [dir, name] = dir_and_name(path);
  write_whole_in(dir, name, path, bytes);
}

whole_file_writer::whole_file_writer(const std::string& path) : path_{path} {
  if (is_device(path)) {
    device_ = std::fopen(path.c_str(), "wb");
    if (device_ == nullptr) throw input_error{path + ": cannot be written"};
    return;
  }
  const auto [dir, name] = dir_and_name(path);
  if (name.empty())
    throw input_error{path + ": cannot be written: not a file name"};
  try {
    out_.open(name, dosfile::text_writer::mode::replace_exact, dir);
  } catch (const dosfile::io_error& e) {
    throw input_error{path + ": cannot be written: " + e.cause()};
  }
}

whole_file_writer::~whole_file_writer() {
  if (device_ != nullptr) std::fclose(device_);
}

void whole_file_writer::put(std::string_view bytes) {
  if (device_ != nullptr) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), device_) != bytes.size())
      throw input_error{path_ + ": cannot be written"};
    return;
  }
  try {
    out_.put(bytes);
  } catch (const dosfile::io_error& e) {
    throw input_error{path_ + ": cannot be written: " + e.cause()};
  }
}

void whole_file_writer::close() {
  if (device_ != nullptr) {
    const bool ok = std::fclose(device_) == 0;
    // Cleared before the throw, so that the destructor does not close the same stream again.
    device_ = nullptr;
    if (!ok) throw input_error{path_ + ": cannot be written"};
    return;
  }
  try {
    out_.close();
  } catch (const dosfile::io_error& e) {
    throw input_error{path_ + ": cannot be written: " + e.cause()};
  }
}

void refuse_same_file(const std::string& out, const std::string& input,
                      const std::string& what) {
  struct stat a {
  }, b{};
  // Both files must exist for a match; an output not yet created cannot be the input.
  if (::stat(out.c_str(), &a) == 0 && ::stat(input.c_str(), &b) == 0 &&
      a.st_dev == b.st_dev && a.st_ino == b.st_ino)
    throw input_error{out + ": is " + what +
                      " itself; give another -o (nothing written)"};
}

}  // namespace gmdh

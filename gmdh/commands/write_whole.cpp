#include "write_whole.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "dos_file.h"
#include "table.h"

namespace gmdh {

whole_file_writer::whole_file_writer(const std::string& path) : path_{path} {
  // The package's "replace whole": a temporary file beside the target,
  // renamed over it once complete.
  const auto slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) throw input_error{path + ": cannot be written: not a file name"};
  std::error_code ec;
  const auto st = std::filesystem::status(path, ec);
  if (!ec && (st.type() == std::filesystem::file_type::character || st.type() == std::filesystem::file_type::fifo)) {
    // A device or a pipe (/dev/null, /dev/stdout) is written as it is: it
    // cannot be replaced.
    device_ = std::fopen(path.c_str(), "wb");
    if (device_ == nullptr) throw input_error{path + ": cannot be written"};
    return;
  }
  try {
    out_.open(name, dosfile::text_writer::mode::create_or_replace, dir);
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

void write_whole(const std::string& path, std::string_view bytes) {
  whole_file_writer out{path};
  out.put(bytes);
  out.close();
}

}  // namespace gmdh

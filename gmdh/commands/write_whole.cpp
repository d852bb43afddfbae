#include "write_whole.h"

#include "table.h"

namespace gmdh {

whole_file_writer::whole_file_writer(const std::string& path) : path_{path} {
  // The package's "replace whole": a temporary file beside the target,
  // renamed over it once complete.
  const auto slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) throw input_error{path + ": cannot be written: not a file name"};
  try {
    out_.open(name, dosfile::text_writer::mode::create_or_replace, dir);
  } catch (const dosfile::io_error& e) {
    throw input_error{path + ": cannot be written: " + e.cause()};
  }
}

void whole_file_writer::put(std::string_view bytes) {
  try {
    out_.put(bytes);
  } catch (const dosfile::io_error& e) {
    throw input_error{path_ + ": cannot be written: " + e.cause()};
  }
}

void whole_file_writer::close() {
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

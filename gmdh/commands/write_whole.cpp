#include "write_whole.h"

#include "dos_file.h"
#include "table.h"

namespace gmdh {

void write_whole(const std::string& path, std::string_view bytes) {
  // The package's "replace whole": a temporary file beside the target,
  // renamed over it once complete.
  const auto slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) throw input_error{path + ": cannot be written: not a file name"};
  try {
    dosfile::replace_whole(name, bytes, dir);
  } catch (const dosfile::io_error& e) {
    throw input_error{path + ": cannot be written: " + e.cause()};
  }
}

}  // namespace gmdh

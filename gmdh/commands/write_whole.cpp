#include "write_whole.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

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
  std::error_code ec;
  const auto st = std::filesystem::status(path, ec);
  if (!ec && (st.type() == std::filesystem::file_type::character || st.type() == std::filesystem::file_type::fifo)) {
    // A device or a pipe (/dev/null, /dev/stdout) is written as it is: it
    // cannot be replaced.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    const bool ok = f != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f == nullptr || std::fclose(f) != 0 || !ok) throw input_error{path + ": cannot be written"};
    return;
  }
  try {
    dosfile::replace_whole(name, bytes, dir);
  } catch (const dosfile::io_error& e) {
    throw input_error{path + ": cannot be written: " + e.cause()};
  }
}

}  // namespace gmdh

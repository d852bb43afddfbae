#include "write_whole.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "dos_file.h"
#include "table.h"

namespace gmdh {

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
  std::error_code ec;
  const auto st = std::filesystem::status(path, ec);
  if (!ec && (st.type() == std::filesystem::file_type::character ||
              st.type() == std::filesystem::file_type::fifo)) {
    // A device or a pipe (/dev/null, /dev/stdout) is written as it is: it
    // cannot be replaced.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    const bool ok = f != nullptr && std::fwrite(bytes.data(), 1, bytes.size(),
                                                f) == bytes.size();
    if (f == nullptr || std::fclose(f) != 0 || !ok)
      throw input_error{path + ": cannot be written"};
    return;
  }
  const auto slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : path.substr(0, slash);
  const std::string name =
      slash == std::string::npos ? path : path.substr(slash + 1);
  write_whole_in(dir, name, path, bytes);
}

void refuse_same_file(const std::string& out, const std::string& input,
                      const std::string& what) {
  struct stat a {
  }, b{};
  if (::stat(out.c_str(), &a) == 0 && ::stat(input.c_str(), &b) == 0 &&
      a.st_dev == b.st_dev && a.st_ino == b.st_ino)
    throw input_error{out + ": is " + what +
                      " itself; give another -o (nothing written)"};
}

}  // namespace gmdh

// Writing a result file of gmdh whole: the bytes go to a temporary file
// beside the target, which takes the target's place only when all of them
// are written and flushed, so a failure leaves the old file as it was.
#ifndef GMDH_COMMANDS_WRITE_WHOLE_H
#define GMDH_COMMANDS_WRITE_WHOLE_H

#include <cstdio>
#include <string>
#include <string_view>

#include "dos_file.h"

namespace gmdh {

// The name is used exactly as given (an existing Results.csv is not what
// -o results.csv replaces).  Throws input_error naming `path` and the cause.
void write_whole(const std::string& path, std::string_view bytes);
// The same for file `name` of directory `dir`, messages naming `shown`.
void write_whole_in(const std::string& dir, const std::string& name,
                    const std::string& shown, std::string_view bytes);

// A result file written as it is made, by the same rules: until close()
// the target is untouched, and a writer destroyed before close() leaves
// nothing behind.  A device or a pipe (/dev/null, /dev/stdout) is written
// as it is.  Throws input_error naming `path` and the cause.
class whole_file_writer {
 public:
  explicit whole_file_writer(const std::string& path);
  ~whole_file_writer();
  whole_file_writer(const whole_file_writer&) = delete;
  whole_file_writer& operator=(const whole_file_writer&) = delete;
  void put(std::string_view bytes);
  void close();  // the file takes the target's place
  bool in_place() const { return device_ != nullptr; }  // a device or pipe

 private:
  std::string path_;
  dosfile::text_writer out_;
  std::FILE* device_ = nullptr;
};

// Refuses OUT when it is the same file as `input` (same device and inode,
// however either is spelt): "OUT: is WHAT itself; give another -o (nothing
// written)".
void refuse_same_file(const std::string& out, const std::string& input,
                      const std::string& what);

}  // namespace gmdh

#endif  // GMDH_COMMANDS_WRITE_WHOLE_H

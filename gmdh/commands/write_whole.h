// Writing a result file of gmdh whole: the bytes go to a temporary file
// beside the target, which takes the target's place only when all of them
// are written and flushed, so a failure leaves the old file as it was.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "dos_file.h"

namespace gmdh {

// A result file written as it is made.  The name is matched ignoring letter
// case, as every file of the package (an existing REPORT.HTML is what -o
// report.html replaces).  Until close() the target is untouched; a writer
// destroyed before close() leaves nothing behind.  Throws input_error
// naming `path` and the cause.  A device or a pipe (/dev/null,
// /dev/stdout) is written as it is: it cannot be replaced.
class whole_file_writer {
 public:
  explicit whole_file_writer(const std::string& path);
  ~whole_file_writer();
  whole_file_writer(const whole_file_writer&) = delete;
  whole_file_writer& operator=(const whole_file_writer&) = delete;
  void put(std::string_view bytes);
  void close();  // the file takes the target's place

 private:
  std::string path_;
  dosfile::text_writer out_;
  std::FILE* device_ = nullptr;
};

// The same for bytes that are all at hand.
void write_whole(const std::string& path, std::string_view bytes);

}  // namespace gmdh

// libFuzzer target: the tag check, the run batch writer and the line editor
// of tovrin.
//
// The first byte chooses what the rest is.  With its high bit clear the rest
// is a tag; with it set the rest is typed into the line editor (0xFF and the
// next byte give one of the editing and ending keys, any other byte is a
// character) and the line, once ended, is the tag.  Bit 0 of the first byte
// makes the work sheet file exist.  An accepted tag is written as a batch in
// a scratch directory and read back.  The target traps when the verdict
// differs from an independent reading of the rules, when the editor's line
// or cursor leaves its bounds, or when the batch is not exactly form A or B.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dos_file.h"
#include "fuzz_files.h"
#include "line_editor.h"
#include "run_batch.h"
#include "tag_check.h"

namespace {

std::string scratch;

void remove_scratch() {
  ::unlink("tovri.bat");
  if (::chdir("/") == 0) {
    ::rmdir(scratch.c_str());
  }
}

// The rules as they read: more than 8 characters, the prefix "tovrin", a
// control byte or one of the listed characters.
bool rejected_by_rule(std::string_view tag) {
  if (tag.size() > 8) {
    return true;
  }
  if (tag.size() >= 6 && tag.substr(0, 6) == "tovrin") {
    return true;
  }
  for (const char c : tag) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F ||
        std::string_view{"\"%&*/:<>?\\^|!"}.find(c) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

std::string expected_batch(const std::string& w, bool exists) {
  const std::string crlf{"\r\n"};
  std::string text = "@ECHO OFF" + std::string(15, ' ') + crlf + "del *.csv" +
                     std::string(15, ' ') + crlf;
  if (!exists) {
    text += "copy tovrin.cll " + w + crlf;
  }
  text += "call sc4 " + w + crlf + std::string(24, ' ') + crlf;
  return text;
}

void check_and_write(std::string_view tag, bool sheet_exists) {
  const bool accepted = tovrin::check_tag(tag) == tovrin::tag_verdict::accepted;
  if (accepted == rejected_by_rule(tag)) {
    __builtin_trap();
  }
  if (!accepted) {
    return;
  }
  const std::string w = tovrin::work_sheet_name(tag);
  if (sheet_exists) {
    const int fd = ::open(w.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
      __builtin_trap();
    }
    ::close(fd);
  }
  tovrin::run_batch batch{w, dosfile::can_open(w)};
  if (batch.sheet_exists != sheet_exists) {
    __builtin_trap();
  }
  tovrin::write_batch(batch);
  if (fuzz_files::read_file("tovri.bat") != expected_batch(w, sheet_exists)) {
    __builtin_trap();
  }
  ::unlink("tovri.bat");
  if (sheet_exists) {
    ::unlink(w.c_str());
  }
}

void type_line(const std::uint8_t* data, std::size_t size, bool sheet_exists) {
  static constexpr int keys[] = {
      tovrin::key_enter, tovrin::key_escape,    tovrin::key_ctrl_z,
      tovrin::key_left,  tovrin::key_right,     tovrin::key_home,
      tovrin::key_end,   tovrin::key_backspace, tovrin::key_delete,
      tovrin::key_other,
  };
  tovrin::line_buffer line;
  int cursor = 0;
  for (std::size_t k = 0; k < size; ++k) {
    int key = data[k];
    if (data[k] == 0xFF && k + 1 < size) {
      key = keys[data[++k] % (sizeof keys / sizeof keys[0])];
    }
    const tovrin::edit_status status = tovrin::edit_line(line, cursor, key);
    if (line.len < 0 || line.len > tovrin::max_line || cursor < 0 ||
        cursor > line.len) {
      __builtin_trap();
    }
    if (status == tovrin::edit_status::entered) {
      check_and_write(line.text(), sheet_exists);
      return;
    }
    if (status == tovrin::edit_status::no_result) {
      return;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* tmp = std::getenv("TMPDIR");
  std::string path =
      std::string{tmp != nullptr ? tmp : "/tmp"} + "/tovrin-fuzz-XXXXXX";
  if (::mkdtemp(path.data()) == nullptr || ::chdir(path.c_str()) != 0) {
    std::perror("tovrin_fuzz: scratch directory");
    std::abort();
  }
  scratch = path;
  std::atexit(remove_scratch);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const bool sheet_exists = (data[0] & 0x01) != 0;
  try {
    if ((data[0] & 0x80) != 0) {
      type_line(data + 1, size - 1, sheet_exists);
    } else {
      check_and_write(
          std::string_view{reinterpret_cast<const char*>(data + 1), size - 1},
          sheet_exists);
    }
  } catch (const dosfile::io_error&) {
    // Nothing an accepted tag names can fail to be written.
    __builtin_trap();
  }
  return 0;
}

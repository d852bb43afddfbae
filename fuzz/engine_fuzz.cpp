// Fuzzes the whole engine on one deck: any bytes in "ftn2" end in a report,
// a fatal error or the no-model status, never a crash, hang or undefined
// behaviour.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "dos_file.h"
#include "engine_error.h"
#include "run_sequence.h"

namespace {

std::string work_dir() {
  static std::string dir = [] {
    char tmpl[] = "/tmp/engine-fuzz-XXXXXX";
    const char* made = ::mkdtemp(tmpl);
    return std::string{made != nullptr ? made : "/tmp"};
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string dir = work_dir();
  if (::chdir(dir.c_str()) != 0) {
    return 0;
  }
  std::remove("ftn3");
  std::remove("ftn6");
  if (FILE* f = std::fopen("ftn2", "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  auto d = std::make_unique<kerun2::shared_data>();
  auto files = std::make_unique<kerun2::engine_files>();
  try {
    kerun2::run_sequence(*d, *files);
  } catch (const kerun2::fatal_error&) {
  } catch (const dosfile::io_error&) {
  }
  files->close_quietly();
  return 0;
}

// Fuzzes the whole engine on one deck: any bytes in "ftn2" end in a report,
// a fatal error or the no-model status, never a crash, hang or undefined
// behaviour.  Every run is also checked for what any run must give:
//   - an exit status of 0..3 (model, fatal input/output error, no model,
//     fatal floating-point overflow);
//   - ftn6 and ftn3 made of whole CR LF lines, with no control byte other
//     than the CR LF that ends each line;
//   - the same status, message and bytes from the deck run in memory as
//     from the deck run on files;
//   - for a model, the model evaluated from the result alone at every deck
//     point giving the engine's own output there, bit for bit.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "dos_file.h"
#include "engine_entry.h"
#include "engine_error.h"
#include "fuzz_files.h"

namespace {

std::string work_dir() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/engine-fuzz-XXXXXX";
    const char* made = ::mkdtemp(tmpl);
    if (made == nullptr) {
      std::abort();
    }
    return std::string{made};
  }();
  return dir;
}

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "engine_fuzz: %s\n", what);
    std::abort();
  }
}

// Whole CR LF lines and no other control bytes.
bool whole_lines(const std::string& text) {
  for (std::size_t k = 0; k < text.size(); ++k) {
    const auto c = static_cast<unsigned char>(text[k]);
    if (c == '\r') {
      if (k + 1 >= text.size() || text[k + 1] != '\n') {
        return false;
      }
      ++k;
      continue;
    }
    if (c < 0x20 || c == 0x7F) {
      return false;
    }
  }
  return true;
}

struct outcome {
  int status{0};
  std::string message;
  kerun2::run_result result;
};

template <class Run>
outcome run(Run&& engine) {
  outcome o;
  try {
    o.result = engine();
    o.status = o.result.status == kerun2::run_status::model
                   ? 0
                   : kerun2::exit_no_model;
  } catch (const kerun2::fatal_error& e) {
    o.status = e.status();
    o.message = e.what();
  } catch (const dosfile::io_error& e) {
    o.status = kerun2::exit_io_error;
    o.message = e.what();
  }
  return o;
}

bool same_bits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string dir = work_dir();
  const std::string ftn3 = dir + "/ftn3";
  const std::string ftn6 = dir + "/ftn6";
  std::remove(ftn3.c_str());
  std::remove(ftn6.c_str());
  const std::string deck{reinterpret_cast<const char*>(data), size};
  fuzz_files::write_file((dir + "/ftn2").c_str(), deck);

  const outcome on_files = run([&] { return kerun2::run_deck_in(dir); });
  check(on_files.status >= 0 && on_files.status <= 3,
        "exit status beyond 0..3");
  const std::string report = fuzz_files::read_file(ftn6.c_str());
  const std::string records = fuzz_files::read_file(ftn3.c_str());
  check(whole_lines(report), "ftn6 is not made of whole CR LF lines");
  check(whole_lines(records), "ftn3 is not made of whole CR LF lines");

  std::string mem_report;
  std::string mem_records;
  const outcome in_memory = run(
      [&] { return kerun2::run_deck_bytes(deck, mem_report, mem_records); });
  check(in_memory.status == on_files.status, "memory run: another status");
  check(in_memory.message == on_files.message, "memory run: another message");
  check(mem_report == report, "memory run: another ftn6");
  check(mem_records == records, "memory run: another ftn3");

  const kerun2::run_result& res = on_files.result;
  if (on_files.status == 0 && res.model_variable != 0) {
    std::vector<double> point(res.deck_columns.size());
    for (int p = 0; p < res.n; ++p) {
      for (std::size_t c = 0; c < point.size(); ++c) {
        point[c] = res.deck_columns[c].values[static_cast<std::size_t>(p)];
      }
      const double got = kerun2::model_output(res, point);
      check(same_bits(got, res.model_values[static_cast<std::size_t>(p)]),
            "model_output differs from the engine's output");
    }
  }
  return 0;
}

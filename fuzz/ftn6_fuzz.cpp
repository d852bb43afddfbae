// libFuzzer target: the reader of the engine's report ftn6 that `gmdh
// report` uses for a run directory holding ftn6 alone, and the page it makes
// from what it read.
//
// Any bytes give an ftn6_content whose data columns each have a name and
// whose table of models has rows numbered from 1, and a page that is valid
// UTF-8 and whole (it ends with </html>).  Nothing is sized by a count the
// text claims, so libFuzzer's memory limit catches a page that is.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_checks.h"
#include "html.h"
#include "report_ftn6.h"
#include "report_ftn6_page.h"

namespace {

using fuzz_checks::check;
using fuzz_checks::valid_utf8;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string bytes{reinterpret_cast<const char*>(data), size};
  const gmdh::ftn6_content f = gmdh::read_ftn6(bytes);
  check(f.names.size() == f.data.size());
  for (const auto& ml : f.models) {
    check(ml.row >= 1);
  }
  check(valid_utf8(f.title));
  for (const std::string& why :
       {std::string{}, std::string{"the engine stopped on ftn2"}}) {
    const gmdh::html::report_content c =
        gmdh::report_from_ftn6("run", bytes, why);
    check(c.final_model_row < static_cast<int>(c.model_rows.size()));
    for (const auto& row : c.model_rows) {
      check(row.size() == c.model_header.size());
    }
    const std::string page = gmdh::html::page(c);
    check(valid_utf8(page));
    check(page.size() >= 8 &&
          page.compare(page.find_last_not_of("\r\n") - 6, 7, "</html>") == 0);
  }
  return 0;
}

// Fuzzes the reader of line descriptions and the statements that walk them:
// any bytes either are rejected as a description or render and read lines
// without a crash, a hang or undefined behaviour.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine_error.h"
#include "field_notation.h"

namespace {

class fixed_input : public kerun2::line_input {
 public:
  bool next_line(std::string& line) override {
    if (next_ >= 3) {
      return false;
    }
    static const char* lines[] = {"  12 -1.5E2abc  7", "1.2.3   ", ""};
    line = lines[next_++];
    return true;
  }
  long line_number() const override { return next_; }
  const std::string& name() const override { return name_; }

 private:
  long next_{0};
  std::string name_{"fuzz"};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    const kerun2::line_description d{text};
    kerun2::string_output out;
    kerun2::output_statement s{out, d};
    static const double reals[] = {0.0,   -1.5,    99999.5, 0.0999996,
                                   1e300, -1e-310, 123456.0};
    for (int k = 0; k < 12; ++k) {
      try {
        s.put(k * 37 - 100);
      } catch (const std::logic_error&) {
        s.put(std::string_view{"abcdefgh", static_cast<std::size_t>(k % 9)});
      }
      try {
        s.put(reals[k % 7]);
      } catch (const std::logic_error&) {
      }
    }
    s.finish();
    fixed_input in;
    kerun2::input_statement r{in, d};
    for (int k = 0; k < 6; ++k) {
      double v;
      try {
        r.get(v);
      } catch (const std::logic_error&) {
        try {
          int i;
          r.get(i);
        } catch (const std::logic_error&) {
          char t[8];
          r.get(t, 8);
        }
      }
    }
    r.finish();
  } catch (const std::invalid_argument&) {
  } catch (const std::logic_error&) {
  } catch (const kerun2::fatal_error&) {
  }
  return 0;
}

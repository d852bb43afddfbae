// The instruction set of a run: KERUN2_ISA chooses it; an unknown value or
// one the processor lacks is refused with exit status 1, naming the value
// and the choices.
#include "isa.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "engine_error.h"

namespace kerun2 {
namespace {

// Restores the active choice and KERUN2_ISA after each test.
class IsaChoice : public ::testing::Test {
 protected:
  void TearDown() override {
    ::unsetenv("KERUN2_ISA");
    set_active_isa(saved_);
  }
  isa saved_ = active_isa();
};

// The message of the refusal of `value`, or "" when it is accepted.
std::string refusal(const char* value) {
  ::setenv("KERUN2_ISA", value, 1);
  try {
    apply_isa_environment();
  } catch (const fatal_error& e) {
    EXPECT_EQ(e.status(), 1) << value;
    return e.what();
  }
  return "";
}

TEST_F(IsaChoice,
       each_name_becomes_the_active_choice_when_the_processor_has_it) {
  for (const isa set : every_isa) {
    set_active_isa(isa::portable);
    const std::string name = isa_name(set);
    if (isa_available(set)) {
      EXPECT_EQ(refusal(name.c_str()), "") << name;
      EXPECT_EQ(active_isa(), set) << name;
    } else {
      EXPECT_EQ(refusal(name.c_str()),
                "KERUN2_ISA=\"" + name +
                    "\": this processor lacks it (choices: " +
                    available_isa_names() + ")");
      EXPECT_EQ(active_isa(), isa::portable) << name;
    }
  }
}

TEST_F(IsaChoice, unknown_values_are_refused_naming_the_value_and_the_choices) {
  set_active_isa(isa::portable);
  const char* const values[] = {"avx9", "AVX2", "avx2 ", "sse", "off", "\x01"};
  for (const char* value : values) {
    EXPECT_EQ(refusal(value), "KERUN2_ISA=" + quote_bytes(value) +
                                  ": unknown instruction set (choices: "
                                  "portable, sse2, avx2)");
    EXPECT_EQ(active_isa(), isa::portable) << value;
  }
}

TEST_F(IsaChoice, an_unset_or_empty_variable_keeps_the_active_choice) {
  set_active_isa(isa::portable);
  ::unsetenv("KERUN2_ISA");
  apply_isa_environment();
  EXPECT_EQ(active_isa(), isa::portable);
  EXPECT_EQ(refusal(""), "");
  EXPECT_EQ(active_isa(), isa::portable);
}

TEST_F(IsaChoice, the_processor_runs_portable_always_and_the_best_by_default) {
  EXPECT_TRUE(isa_available(isa::portable));
  EXPECT_TRUE(isa_available(best_isa()));
#if defined(__x86_64__)
  EXPECT_TRUE(isa_available(isa::sse2));
#endif
  const std::string names = available_isa_names();
  EXPECT_EQ(names.substr(0, 8), "portable");
  EXPECT_NE(names.find(isa_name(best_isa())), std::string::npos);
}

}  // namespace
}  // namespace kerun2

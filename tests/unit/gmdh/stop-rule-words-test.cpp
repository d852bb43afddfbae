// The words that state the engine's rules are made from the run's values:
// the package's own give the words of every run so far, others given
// through the options are said as given.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engine_entry.h"
#include "html.h"
#include "words.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in{p, std::ios::binary};
  return {std::istreambuf_iterator<char>{in}, {}};
}

TEST(RuleValueText, shortest_single_precision_decimal_short_exponent) {
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {0.0001f, "1e-4"},   {0.001f, "0.001"}, {0.25f, "0.25"},
      {2.5e-5f, "2.5e-5"}, {3e-4f, "3e-4"},   {1e10f, "1e10"},
      {0.1f, "0.1"},       {0.0f, "0"},       {1.0f, "1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kerun2::rule_value_text(c.value), c.text) << c.text;
  }
}

// The case of 46 points and 63 arguments: with the package's margin it
// keeps 5 rows and stops at row 6 (its report lists rows 1 to 5); a margin
// of 0.5 stops at row 2, since no correlation betters row 1's best
// (0.98713 or more) by so much.
TEST(StopWords, say_the_margin_of_the_run) {
  const fs::path dir = fs::path{CASES_DIR} / "limits_n46_m64";
  const std::string deck = slurp(dir / "input" / "ftn2");
  ASSERT_FALSE(deck.empty());

  std::string ftn6;
  std::string ftn3;
  const kerun2::run_result defaults = kerun2::run_deck_bytes(deck, ftn6, ftn3);
  EXPECT_TRUE(ftn6 == slurp(dir / "expected" / "ftn6"));
  EXPECT_EQ(defaults.kept_rows, 5);
  EXPECT_EQ(gmdh::stop_words(defaults),
            "row 6's best criterion did not improve on the rows before by "
            "more than 1e-4");

  kerun2::run_options options;
  options.rules.stop_margin = 0.5f;
  std::string wide_ftn6;
  std::string wide_ftn3;
  const kerun2::run_result wide =
      kerun2::run_deck_bytes(deck, wide_ftn6, wide_ftn3, options);
  EXPECT_EQ(wide.kept_rows, 1);
  EXPECT_EQ(wide.stop, kerun2::stop_reason::margin);
  EXPECT_FALSE(wide_ftn6 == ftn6);
  EXPECT_EQ(gmdh::stop_words(wide),
            "row 2's best criterion did not improve on the rows before by "
            "more than 0.5");
}

TEST(StopWords, the_page_states_the_margin_it_is_given) {
  gmdh::html::report_content c;
  c.criterion_svg = "<svg id=\"c\"></svg>\n";
  EXPECT_NE(gmdh::html::page(c).find(
                "by more than 1e-4, or at the row limit.</figcaption>"),
            std::string::npos);
  c.stop_margin = 0.0025f;
  EXPECT_NE(gmdh::html::page(c).find(
                "by more than 0.0025, or at the row limit.</figcaption>"),
            std::string::npos);
}

}  // namespace

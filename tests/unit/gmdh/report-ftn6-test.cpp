// Reading back what a report ftn6 holds, on the engine's own reports of the
// program cases, and on damaged copies of them.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "cp866.h"
#include "report_ftn6.h"

namespace {

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::filesystem::path cases = CASES_DIR;

// The report is CP866; the pieces above are written in UTF-8.
std::string dosfile_bytes(const std::string& utf8) {
  try {
    return dosfile::to_cp866(utf8);
  } catch (const std::exception&) {
    return utf8;  // a piece CP866 lacks: the raw bytes will do
  }
}

TEST(ReadFtn6, every_part_of_a_full_report) {
  const auto f =
      gmdh::read_ftn6(slurp(cases / "mode1_l3_crit1_all/expected/ftn6"));
  EXPECT_EQ(f.title, "Опыт 1: выход продукта, линейная модель");
  EXPECT_EQ(f.m, 4);
  EXPECT_EQ(f.n, 20);
  EXPECT_EQ(f.na, 8);
  EXPECT_EQ(f.nb, 8);
  EXPECT_EQ(f.nc, 4);
  EXPECT_EQ(f.l, 3);
  ASSERT_EQ(f.names.size(), 5u);
  EXPECT_EQ(f.names[0], "Температура");
  EXPECT_EQ(f.names[4], "Выход продукта");
  for (const auto& col : f.data) EXPECT_EQ(col.size(), 20u);
  EXPECT_EQ(f.data[1][6], 0.018);  // ".18000E-01"
  EXPECT_EQ(f.data[4][19], 22.146);
  ASSERT_EQ(f.point_order.size(), 20u);
  EXPECT_EQ(f.point_order[0], 7);
  EXPECT_EQ(f.point_order[19], 20);
  ASSERT_EQ(f.listing.size(), 4u);
  for (const auto& [var, v] : f.listing) EXPECT_EQ(v.size(), 20u) << var;
  EXPECT_EQ(f.listing.at(1)[0], 12.130);
  EXPECT_EQ(f.listing.at(4)[6], 2.9933);
  ASSERT_EQ(f.models.size(), 12u);
  EXPECT_EQ(f.models[0].row, 3);
  EXPECT_EQ(f.models[0].variable, 1);
  EXPECT_EQ(f.models[0].partner, 4);
  EXPECT_EQ(f.models[0].coef[0], -0.069481);
  EXPECT_EQ(f.models[0].criterion, 0.99814);
  EXPECT_EQ(f.models[11].row, 1);
  EXPECT_EQ(f.models[11].rms, 3.1818);
  EXPECT_FALSE(f.overflow);
}

TEST(ReadFtn6, exclusions_and_the_index_array) {
  // Column 3 is constant: its exclusion line follows its values and is no
  // column of its own.
  const auto f =
      gmdh::read_ftn6(slurp(cases / "const_middle_n25/expected/ftn6"));
  ASSERT_EQ(f.names.size(), static_cast<std::size_t>(f.m + 1));
  for (const auto& col : f.data)
    EXPECT_EQ(col.size(), static_cast<std::size_t>(f.n));
  EXPECT_EQ(f.dropped, std::vector<int>{3});
  ASSERT_TRUE(f.im.has_value());
  EXPECT_EQ(*f.im, (std::array<int, 10>{0, 1, 0, 0, 0, 0, 7, 1, 0, 0}));
}

// Beyond the package's tables gmdh fit's report names the deck's columns
// without their values: the names and exclusions read as before, no
// values, and every other part as from the full report.
TEST(ReadFtn6, a_data_listing_of_names_only) {
  const std::string full = slurp(cases / "const_middle_n25/expected/ftn6");
  const std::string head = dosfile::to_cp866("Исходные данные-массив x");
  const std::string index = dosfile::to_cp866("Индексный массив im");
  const std::size_t from = full.find(head);
  const std::size_t to = full.find(index);
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  std::string names_only = full.substr(0, from);
  for (std::size_t at = from; at < to;) {
    const std::size_t end = full.find('\n', at) + 1;
    const std::string line = full.substr(at, end - at);
    const std::size_t first = line.find_first_not_of(' ');
    const char c = first == std::string::npos ? ' ' : line[first];
    if (!(c == '-' || c == '.' || (c >= '0' && c <= '9'))) names_only += line;
    at = end;
  }
  names_only += full.substr(to);
  ASSERT_LT(names_only.size(), full.size());
  const auto f = gmdh::read_ftn6(full);
  const auto g = gmdh::read_ftn6(names_only);
  EXPECT_EQ(g.names, f.names);
  ASSERT_EQ(g.data.size(), f.data.size());
  for (const auto& col : g.data) EXPECT_TRUE(col.empty());
  EXPECT_EQ(g.dropped, f.dropped);
  EXPECT_EQ(g.title, f.title);
  EXPECT_EQ(g.n, f.n);
  EXPECT_EQ(g.im, f.im);
  EXPECT_EQ(g.point_order, f.point_order);
  EXPECT_EQ(g.listing, f.listing);
  EXPECT_EQ(g.models.size(), f.models.size());
}

TEST(ReadFtn6, a_report_that_lists_only_the_best) {
  const auto f =
      gmdh::read_ftn6(slurp(cases / "mode2_l6_crit8_exam/expected/ftn6"));
  ASSERT_EQ(f.listing.size(), 1u);
  EXPECT_EQ(f.listing.begin()->first, 3);
  EXPECT_EQ(f.listing.begin()->second.size(), static_cast<std::size_t>(f.n));
  ASSERT_EQ(f.models.size(), 2u);
  EXPECT_EQ(f.models[1].coef[1], -0.090683);
  EXPECT_EQ(f.models[1].criterion, -0.46507);
}

TEST(ReadFtn6, any_text_reads_without_fault) {
  // Every report of the cases, whole, cut at every few bytes and with bytes
  // changed: nothing may fail, and what is found stays consistent.
  int reports = 0;
  for (const auto& dir : std::filesystem::directory_iterator(cases)) {
    const auto path = dir.path() / "expected" / "ftn6";
    ASSERT_TRUE(std::filesystem::exists(path))
        << path;  // every case has a report
    ++reports;
    const std::string full = slurp(path);
    for (std::size_t cut = 0; cut < full.size(); cut += 97) {
      std::string damaged = full.substr(0, cut);
      if (cut % 3 == 0 && !damaged.empty())
        damaged[damaged.size() / 2] = static_cast<char>(cut & 0xFF);
      const auto f = gmdh::read_ftn6(damaged);
      EXPECT_EQ(f.names.size(), f.data.size()) << path << " cut " << cut;
    }
    if (dir.path().filename() == "overflow_l6_crit7") {
      EXPECT_TRUE(gmdh::read_ftn6(full).overflow);
    }
  }
  EXPECT_GE(reports, 20);
  // Lines made of the report's own pieces in random order and number.
  const char* pieces[] = {"Исходные данные-массив x",
                          " X1",
                          "   1.5000      .20000E-01 ",
                          "   I=",
                          "  7",
                          "    ПАРА            КОЭФФИЦИЕНТЫ",
                          " РЯД  ",
                          "   1   2",
                          "    .5    ",
                          "      X MAX            X MIN",
                          "     3     1     2",
                          "",
                          "***********",
                          "Индексный массив im",
                          " число аргументов  ",
                          "-",
                          "E+99999",
                          "\xF0\x80"};
  unsigned seed = 12345;
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    for (int k = 0; k < 40; ++k) {
      seed = seed * 1103515245u + 12345u;
      text += pieces[(seed >> 16) % (sizeof pieces / sizeof pieces[0])];
      if ((seed >> 8) % 3 == 0) text += "\r\n";
    }
    const auto f = gmdh::read_ftn6(dosfile_bytes(text));
    EXPECT_EQ(f.names.size(), f.data.size());
  }
  const auto empty = gmdh::read_ftn6("");
  EXPECT_TRUE(empty.names.empty() && empty.models.empty() &&
              empty.listing.empty());
  const auto junk = gmdh::read_ftn6(
      std::string("\x00\xFF\r\n   I=99999999999999\n РЯД -5\n", 32));
  EXPECT_TRUE(junk.listing.empty());
}

}  // namespace

// The DOS file conventions: names ignoring case, line ends, 0x1A, CP866.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cp866.h"
#include "dos_file.h"
#include "run_program.h"

namespace {

using testing_support::scratch_dir;

// Drives the dosfile readers, writers and CP866 conversions with real files in scratch directories
// and with byte tables. Reading cases go mostly through lines_of, which writes a file, enters its
// directory and collects what next_line yields until it returns false. Writing cases open or
// replace a file, read the bytes back, and often list the directory to show that no temporary file
// stayed behind. Cases that need a write to fail run in a child process, so the file size limit
// doesn't bind the test runner itself.
std::vector<std::string> lines_of(const std::string& bytes,
                                  std::size_t keep = 4096) {
  scratch_dir dir;
  dir.write("in.txt", bytes);
  std::vector<std::string> lines;
  {
    const testing_support::inside here{dir};
    dosfile::text_reader r{keep};
    // The file was written as in.txt, so each case also passes through the name search that
    // ignores case.
    r.open_existing("IN.TXT");
    std::string line;
    while (r.next_line(line)) {
      lines.push_back(line);
    }
  }
  return lines;
}

TEST(DosFile, lines_end_at_lf_and_the_file_at_0x1a) {
  using v = std::vector<std::string>;
  // CR LF and a bare LF both end a line, and a last line with no end still counts as one.
  EXPECT_EQ(lines_of("a\r\nb\nc"), (v{"a", "b", "c"}));
  // The blank line between the two ends is a line of its own, but the final LF doesn't start a
  // third.
  EXPECT_EQ(lines_of("a\r\n\r\n"), (v{"a", ""}));
  EXPECT_EQ(lines_of("a\rb\r\n"), (v{"a\rb"}));  // a lone CR stays
  // The literal is split after \x1a because a hex escape swallows every hex digit behind it, and c
  // and d are hex digits.
  EXPECT_EQ(lines_of("ab\x1a"
                     "cd\r\n"),
            (v{"ab"}));  // 0x1A ends the file
  EXPECT_EQ(lines_of("\x1a"
                     "ab"),
            (v{}));
  // An empty file gives no line at all, not one empty line.
  EXPECT_EQ(lines_of(""), (v{}));
  // The length 4 is spelled out because a string built from the bare literal would stop at its
  // zero byte. The zero is ordinary data and stays in the line.
  EXPECT_EQ(lines_of(std::string("a\0b\n", 4)), (v{std::string("a\0b", 3)}));
  // Long lines keep their first bytes; the rest is skipped up to the LF.
  EXPECT_EQ(lines_of(std::string(100000, 'x') + "\r\nz\n", 5),
            (v{"xxxxx", "z"}));
  // Four characters and the CR make five bytes, just what keep allows, yet the CR must not be kept
  // as the fifth.
  EXPECT_EQ(lines_of("abcd\r\n", 5), (v{"abcd"}));
  // Here the text alone fills the five bytes and the CR comes sixth; the line must be neither
  // shortened nor split.
  EXPECT_EQ(lines_of("abcde\r\n", 5), (v{"abcde"}));
}

TEST(DosFile, names_match_ignoring_case_exact_first) {
  scratch_dir dir;
  dir.write("Ftn2", "x");
  // The result is the name as it stands on disk, not as it was asked for; an empty string means no
  // match.
  EXPECT_EQ(dosfile::find_name("FTN2", dir.path()), "Ftn2");
  EXPECT_EQ(dosfile::find_name("ftn3", dir.path()), "");
  // Both spellings must exist side by side, so the scratch directory has to be on a file system
  // that tells case apart.
  dir.write("FTN2", "y");
  EXPECT_EQ(dosfile::find_name("FTN2", dir.path()), "FTN2");
  // Neither name matches exactly now, so byte order decides: T (0x54) sorts before t (0x74), which
  // puts FTN2 ahead of Ftn2.
  EXPECT_EQ(dosfile::find_name("ftn2", dir.path()), "FTN2");  // smallest
  EXPECT_EQ(dosfile::find_name("a/b", dir.path()), "");
}

TEST(DosFile, create_new_and_create_or_replace) {
  scratch_dir dir;
  dir.write("FTN6", "old");
  dir.write("TOVRI.BAT", "a much longer old batch");
  {
    const testing_support::inside here{dir};
    dosfile::text_writer w;
    try {
      // No file is called ftn6, but FTN6 is there, and the cause names the file that was found.
      w.open("ftn6", dosfile::text_writer::mode::create_new);
      FAIL() << "a case variant must block a new file";
    } catch (const dosfile::io_error& e) {
      EXPECT_EQ(e.cause(), "file exists (FTN6)");
    }
    // The same writer is opened again, so the failed open above must leave it usable.
    w.open("tovri.bat", dosfile::text_writer::mode::create_or_replace);
    // The new text is shorter than the old batch, so a file overwritten in place without being cut
    // would show the old tail.
    w.line("@ECHO OFF");
    w.close();
  }
  EXPECT_EQ(dir.read("TOVRI.BAT"), "@ECHO OFF\r\n");
  EXPECT_FALSE(dir.exists("tovri.bat"));
}

TEST(DosFile, files_of_another_directory_without_changing_to_it) {
  scratch_dir dir;
  dir.write("Kv01.CSV", "a\r\nb\r\n");
  dir.write("FTN6", "old");
  dir.write("TOVRI.BAT", "old batch");
  // The directory is given without and with a closing slash, and both forms must reach the same
  // files.
  for (const std::string& d : {dir.path(), dir.path() + "/"}) {
    EXPECT_TRUE(dosfile::can_open("kv01.csv", d));
    EXPECT_FALSE(dosfile::can_open("kv02.csv", d));
    EXPECT_FALSE(dosfile::can_open("kv01.csv"));  // not in "."
    dosfile::text_reader r;
    r.open_existing("KV01.csv", d);
    std::string line;
    ASSERT_TRUE(r.next_line(line));
    EXPECT_EQ(line, "a");
    // name() gives back the spelling the caller used, although the file on disk is Kv01.CSV.
    EXPECT_EQ(r.name(), "KV01.csv");
    dosfile::text_writer w;
    EXPECT_THROW(w.open("ftn6", dosfile::text_writer::mode::create_new, d),
                 dosfile::io_error);
    w.open("ftn3", dosfile::text_writer::mode::create_new, d);
    w.line("new");
    w.close();
    w.open("tovri.bat", dosfile::text_writer::mode::create_or_replace, d);
    w.line("@ECHO OFF");
    w.close();
    EXPECT_EQ(dir.read("ftn3"), "new\r\n");
    EXPECT_EQ(dir.read("TOVRI.BAT"), "@ECHO OFF\r\n");
    EXPECT_FALSE(dir.exists("tovri.bat"));
    // The second pass creates ftn3 with create_new again, which would throw if the file were still
    // there.
    std::remove((dir.path() + "/ftn3").c_str());
  }
}

TEST(DosFile, fifos_and_directories_do_not_hang) {
  scratch_dir dir;
  // Opening a fifo plainly for reading waits for a writer, and none ever comes here, so a careless
  // open would hang the test.
  ASSERT_EQ(::mkfifo((dir.path() + "/ftn2").c_str(), 0644), 0);
  ASSERT_EQ(::mkdir((dir.path() + "/kv01.csv").c_str(), 0755), 0);
  {
    const testing_support::inside here{dir};
    dosfile::text_reader r;
    EXPECT_THROW(r.open_existing("ftn2"), dosfile::io_error);
    try {
      r.open_existing("KV01.CSV");
      FAIL();
    } catch (const dosfile::io_error& e) {
      EXPECT_EQ(e.cause(), "is a directory");
    }
    dosfile::text_writer w;
    try {
      w.open("ftn2", dosfile::text_writer::mode::create_or_replace);
      FAIL() << "a fifo is not replaced";
    } catch (const dosfile::io_error& e) {
      EXPECT_EQ(e.cause(), "not a regular file");
    }
    try {
      w.open("kv01.csv", dosfile::text_writer::mode::create_or_replace);
      FAIL() << "a directory is not replaced";
    } catch (const dosfile::io_error& e) {
      EXPECT_EQ(e.cause(), "is a directory");
    }
  }
}

// Names in `dir` other than the ones given, one per line.
std::string other_names(const scratch_dir& dir,
                        const std::vector<std::string>& known) {
  std::string names;
  DIR* d = ::opendir(dir.path().c_str());
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != ".." &&
        std::find(known.begin(), known.end(), name) == known.end()) {
      // readdir promises no order, which does no harm because the callers compare with the empty
      // string; on a mismatch the message then lists the names.
      names += name + "\n";
    }
  }
  ::closedir(d);
  return names;
}

TEST(DosFile, a_link_in_the_place_of_a_replaced_file_is_not_followed) {
  // Four cases: either way of writing, each with a link to an existing file and with a dangling
  // one.
  for (const bool streaming : {false, true}) {
    for (const bool target_exists : {true, false}) {
      scratch_dir dir;
      scratch_dir elsewhere;
      const std::string target = elsewhere.path() + "/other";
      if (target_exists) {
        elsewhere.write("other", "keep");
      }
      ASSERT_EQ(::symlink(target.c_str(), (dir.path() + "/ftn2").c_str()), 0);
      if (streaming) {
        dosfile::text_writer w;
        w.open("FTN2", dosfile::text_writer::mode::create_or_replace,
               dir.path());
        w.line("deck");
        w.close();
      } else {
        dosfile::replace_whole("FTN2", "deck\r\n", dir.path());
      }
      struct stat st {};
      // lstat looks at the entry itself; stat would follow a link that had survived and report its
      // target as a regular file.
      ASSERT_EQ(::lstat((dir.path() + "/ftn2").c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(dir.read("ftn2"), "deck\r\n");
      // With a dangling link this checks that nothing was created at the far end.
      EXPECT_EQ(elsewhere.exists("other"), target_exists);
      if (target_exists) {
        EXPECT_EQ(elsewhere.read("other"), "keep");
      }
      EXPECT_EQ(other_names(dir, {"ftn2"}), "");
    }
  }
}

TEST(DosFile, a_replacement_keeps_the_mode_and_comes_only_when_whole) {
  scratch_dir dir;
  dir.write("Tovri.Bat", "old batch");
  // A newly created text file normally gets no execute bits, so 0751 can only survive if the mode
  // is carried over.
  ASSERT_EQ(::chmod((dir.path() + "/Tovri.Bat").c_str(), 0751), 0);
  {
    // Given up before close(): the old file stays, no temporary file.
    dosfile::text_writer w;
    w.open("tovri.bat", dosfile::text_writer::mode::create_or_replace,
           dir.path());
    w.line("new");
    // flush pushes the text out of the writer, yet the old file must still be what a reader sees
    // until close().
    w.flush();
    EXPECT_EQ(dir.read("Tovri.Bat"), "old batch");
  }
  EXPECT_EQ(dir.read("Tovri.Bat"), "old batch");
  EXPECT_EQ(other_names(dir, {"Tovri.Bat"}), "");
  dosfile::replace_whole("tovri.bat", "new", dir.path());
  EXPECT_EQ(dir.read("Tovri.Bat"), "new");
  struct stat st {};
  ASSERT_EQ(::stat((dir.path() + "/Tovri.Bat").c_str(), &st), 0);
  // The mask drops the file type bits of st_mode and leaves the permission bits to compare.
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  EXPECT_EQ(other_names(dir, {"Tovri.Bat"}), "");
}

// In a child with the file size limited to `limit` bytes: replaces "f" of
// `dir` by `bytes`; returns what the failure said ("" for none).
std::string replace_under_limit(const scratch_dir& dir, rlim_t limit,
                                const std::string& bytes) {
  return testing_support::in_child_with_file_limit(limit, [&] {
    try {
      // An exception can't cross from the child to the parent, so it is turned into a string here.
      dosfile::replace_whole("f", bytes, dir.path());
    } catch (const dosfile::io_error& e) {
      return std::string{e.what()};
    }
    return std::string{};
  });
}

TEST(DosFile, a_replacement_that_fails_leaves_the_old_file_whole) {
  const std::string big(100000, 'n');  // more than one buffer
  // The limits stop the 100000 bytes at three points: before the first byte, after 10, and after
  // 40000, when part of the text may already be on disk.
  for (const rlim_t limit : {rlim_t{0}, rlim_t{10}, rlim_t{40000}}) {
    scratch_dir dir;
    dir.write("f", "old");
    EXPECT_EQ(replace_under_limit(dir, limit, big), "f: file too large")
        << limit;
    EXPECT_EQ(dir.read("f"), "old") << limit;
    EXPECT_EQ(other_names(dir, {"f"}), "") << limit;
  }
  scratch_dir dir;
  // With no old file to keep, a failure must leave the directory empty, without a partial f.
  EXPECT_EQ(replace_under_limit(dir, 10, big), "f: file too large");
  EXPECT_EQ(other_names(dir, {}), "");
  // A limit above 100000 lets the same call succeed, which shows that the failures came from the
  // limit and not from the child.
  EXPECT_EQ(replace_under_limit(dir, 200000, big), "");
  EXPECT_EQ(dir.read("f"), big);
}

// The CP866 bytes of the whole Russian alphabet and of the box-drawing
// characters of the launcher's frame, worked out from the code page's
// chart: every fixed text is made of these.
TEST(DosFile, cp866_alphabet_and_frame_characters) {
  using dosfile::operator""_cp866;
  const struct {
    std::string_view compiled;
    std::string utf8;
    std::string bytes;
  } rows[] = {
      {"АБВГДЕЖЗИЙКЛМНОП"_cp866, "АБВГДЕЖЗИЙКЛМНОП",
       "\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8a\x8b\x8c\x8d\x8e\x8f"},
      {"РСТУФХЦЧШЩЪЫЬЭЮЯ"_cp866, "РСТУФХЦЧШЩЪЫЬЭЮЯ",
       "\x90\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9a\x9b\x9c\x9d\x9e\x9f"},
      {"абвгдежзийклмноп"_cp866, "абвгдежзийклмноп",
       "\xa0\xa1\xa2\xa3\xa4\xa5\xa6\xa7\xa8\xa9\xaa\xab\xac\xad\xae\xaf"},
      {"рстуфхцчшщъыьэюя"_cp866, "рстуфхцчшщъыьэюя",
       "\xe0\xe1\xe2\xe3\xe4\xe5\xe6\xe7\xe8\xe9\xea\xeb\xec\xed\xee\xef"},
      {"Ёё"_cp866, "Ёё", "\xf0\xf1"},
      {"┌┐└┘─│"_cp866, "┌┐└┘─│", "\xda\xbf\xc0\xd9\xc4\xb3"},
      {" ZOZU 8-ми (!)."_cp866, " ZOZU 8-ми (!).", " ZOZU 8-\xac\xa8 (!)."},
  };
  // Each row is checked three ways: the literal converted at compile time, the conversion at run
  // time, and the way back.
  for (const auto& row : rows) {
    EXPECT_EQ(row.compiled, row.bytes) << row.utf8;
    EXPECT_EQ(dosfile::to_cp866(row.utf8), row.bytes) << row.utf8;
    EXPECT_EQ(dosfile::cp866_to_utf8(row.bytes), row.utf8) << row.utf8;
  }
  static_assert(dosfile::cp866_char(U'┌') == '\xda');
  static_assert(dosfile::cp866_char(U'│') == '\xb3');
}

// The whole upper half of the code page, typed from its chart one row of
// sixteen bytes at a time: every byte 0x80..0xFF to its character and back.
TEST(DosFile, cp866_whole_upper_half_against_the_chart) {
  // The chart as printed (clang-format would align it by bytes).
  // clang-format off
  const std::string_view chart[8] = {
      "АБВГДЕЖЗИЙКЛМНОП", "РСТУФХЦЧШЩЪЫЬЭЮЯ", "абвгдежзийклмноп",
      "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐", "└┴┬├─┼╞╟╚╔╩╦╠═╬╧", "╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀",
      "рстуфхцчшщъыьэюя", "ЁёЄєЇїЎў°∙·√№¤■\u00A0",
  };
  // clang-format on
  for (int row = 0; row < 8; ++row) {
    std::string bytes;
    for (int col = 0; col < 16; ++col) {
      // Row 0 starts at 0x80 and row 7 ends at 0x80 + 112 + 15 = 0xFF, so the eight rows cover the
      // upper half without a gap.
      bytes += static_cast<char>(0x80 + 16 * row + col);
    }
    EXPECT_EQ(dosfile::cp866_to_utf8(bytes), chart[row]) << "row " << row;
    EXPECT_EQ(dosfile::to_cp866(chart[row]), bytes) << "row " << row;
  }
}

TEST(DosFile, cp866_round_trip_and_bad_utf8) {
  const std::string text = "Параметры ЁёЪ ─│┌┐└┘ ОШИБКА";
  const std::string bytes = dosfile::to_cp866(text);
  EXPECT_EQ(dosfile::cp866_to_utf8(bytes), text);
  // The list mixes overlong forms (C1 81 would spell A), a cut-off sequence, a surrogate, and two
  // well-formed characters that CP866 lacks, the euro sign and an emoji.
  for (const char* bad : {"\xC1\x81", "\xC0\x80", "\xE0\x80\x80", "\xD0",
                          "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xED\xA0\x80"}) {
    EXPECT_THROW(dosfile::to_cp866(bad), std::invalid_argument) << bad;
  }
  // Every byte goes to UTF-8 and back.
  std::string all;
  for (int b = 0; b < 256; ++b) {
    all += static_cast<char>(b);
  }
  // The string holds the zero byte and the control bytes too, so both conversions must go by
  // length and not stop at a zero.
  EXPECT_EQ(dosfile::to_cp866(dosfile::cp866_to_utf8(all)), all);
}

}  // namespace

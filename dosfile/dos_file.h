// DOS file conventions on a POSIX file system.
//
// The package's programs open files by fixed names in the current directory.
// On DOS names were compared without regard to letter case; here a fixed name
// is looked up ignoring ASCII letter case, an exact-case match first.  Text
// files are written with CR LF line ends; on input a line ends at LF (a CR
// just before it belongs to the line end) and the byte 0x1A ends the file.
// Bytes are never converted.
#ifndef DOSFILE_DOS_FILE_H
#define DOSFILE_DOS_FILE_H

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace dosfile {

// A failed open, read or write.  `file` is the name as the program knows it,
// `line` the line that could not be read (0 when no line is concerned),
// `cause` a short lower-case text (from errno or our own checks).  what()
// reads "ftn2 line 7: input/output error" or "ftn6: file exists (FTN6)".
class io_error : public std::runtime_error {
 public:
  io_error(std::string file, std::string cause, long line = 0);
  const std::string& file() const { return file_; }
  const std::string& cause() const { return cause_; }
  long line() const { return line_; }

 private:
  std::string file_;
  std::string cause_;
  long line_;
};

// Looks up `name` in directory `dir` ignoring ASCII letter case.  Returns the
// name as it stands in the directory (an exact-case match first, otherwise
// the smallest matching name in byte order), or an empty string.
std::string find_name(std::string_view name, const std::string& dir = ".");

// ASCII case-insensitive comparison of two names.
bool same_name(std::string_view a, std::string_view b);

// The path of entry `name` of directory `dir`: `name` itself when `dir` is
// ".", otherwise dir/name.
std::string path_in(const std::string& dir, std::string_view name);

// True when some case variant of `name` in directory `dir` can be opened for
// reading as a regular file.
bool can_open(std::string_view name, const std::string& dir = ".");

// Reads a text file line by line.  A line ends at LF; a CR just before the LF
// is dropped; 0x1A ends the file; a last line without LF still counts.  Only
// the first `keep` bytes of a line are stored (the rest is skipped, though
// still scanned for the line end and 0x1A), so no input line can make the
// reader hold more than that.
class text_reader {
 public:
  explicit text_reader(std::size_t keep = 4096);
  ~text_reader();
  text_reader(const text_reader&) = delete;
  text_reader& operator=(const text_reader&) = delete;

  // Opens an existing regular file of directory `dir` (name matched ignoring
  // case).  Throws io_error naming `name` when there is none or it cannot be
  // opened.
  void open_existing(std::string_view name, const std::string& dir = ".");
  bool is_open() const { return fd_ >= 0; }
  void close();

  // Reads the next line into `line`.  Returns false at the end of the file.
  // Throws io_error when the read itself fails.
  bool next_line(std::string& line);

  // Number of the line last returned (1-based), 0 before the first.
  long line_number() const { return line_no_; }
  const std::string& name() const { return name_; }

 private:
  bool fill();

  std::size_t keep_;
  int fd_{-1};
  std::string name_;
  long line_no_{0};
  bool at_end_{false};
  char buf_[65536];
  std::size_t pos_{0};
  std::size_t len_{0};
};

// Writes a text file, line by line, CR LF after each line.  Output is
// buffered; a failed write or close throws io_error naming the file, so no
// failure can pass unnoticed.
//
// A file that is created new is written in place.  A file that is created
// or replaced is written whole to a temporary file in the same directory
// (".NAME.XXXXXX"), which close() renames over the name: until then the old
// file stays as it was, and a failure at any step removes the temporary file
// and leaves the old file whole.  A symbolic link in the file's place is
// replaced by the file; its target is never written.
class text_writer {
 public:
  enum class mode {
    create_new,         // fails when any case variant of the name exists
    create_or_replace,  // replaces an existing case variant whole at close()
                        // (under its own name), else creates the file
    replace_exact,      // as create_or_replace, for exactly the name given
                        // (a name the user typed, not one of the package's)
  };

  text_writer() = default;
  ~text_writer();
  text_writer(const text_writer&) = delete;
  text_writer& operator=(const text_writer&) = delete;

  // Opens `name` in directory `dir`.  Throws io_error naming `name`.
  //
  // create_or_replace refuses, as a failed open, a directory ("is a
  // directory") or any other kind of file that is not a regular file or a
  // symbolic link ("not a regular file"), and an existing file that cannot
  // be opened for writing (its cause, e.g. "permission denied").  The new
  // file gets the permission bits of the file it replaces.
  void open(std::string_view name, mode how, const std::string& dir = ".");
  bool is_open() const { return fd_ >= 0; }

  void put(std::string_view bytes);
  void put(char c);
  void end_line();  // CR LF
  // Writes a whole line: the bytes, then CR LF.
  void line(std::string_view bytes) {
    put(bytes);
    end_line();
  }

  // Hands everything buffered to the system.  Throws io_error on failure.
  void flush();
  // Flushes and closes; a replacement is made durable (fsync, unless
  // deferred_sync is in force) and then takes the file's place, provided its
  // temporary name still is the file that was written (anything renamed into
  // its place is refused, "replaced by another file").  Throws io_error on
  // failure.
  void close();
  // Ends the file without reporting failures (used on the way out after
  // another error has already been reported).  A new file is flushed and
  // closed; a replacement that close() has not completed is dropped, so the
  // old file stays.
  void close_quietly() noexcept;

  const std::string& name() const { return name_; }

 private:
  [[noreturn]] void fail(int err);
  void drop_temporary() noexcept;
  void write_out(const char* p, std::size_t n);  // all n bytes, or fail

  int fd_{-1};
  std::string name_;
  int dir_fd_{-1};         // the directory of a replacement
  std::string temporary_;  // name of the replacement while it is written
  std::string final_;      // name it takes at close()
  int live_{-1};           // its entry among the live temporaries
  std::size_t len_{0};
  char buf_[32768];
};

// Replaces file `name` of directory `dir` (or its existing case variant;
// with replace_exact exactly `name`) whole by `bytes`, as text_writer does:
// the bytes go to a temporary file that takes the file's place only when all
// of them are written.  Throws io_error naming `name`; the old file is then
// unchanged.
void replace_whole(
    std::string_view name, std::string_view bytes, const std::string& dir = ".",
    text_writer::mode how = text_writer::mode::create_or_replace);

// Reads the whole regular file `path` (opened once, without blocking on a
// fifo), at most `limit` bytes.  Throws io_error naming `path`: "not a
// regular file" for a fifo, device or directory ("is a directory"), "larger
// than N MiB; the reader takes at most that" past the limit, or the cause of
// a failed open or read.  `dir_fd` (when not -1) is the directory `path` is
// relative to, with `shown` the name to report.
std::string read_whole(const std::string& path, std::size_t limit,
                       int dir_fd = -1, const std::string& shown = {});

// While an object of this class lives, replacements are not made durable
// one by one: the caller makes the files durable together (syncfs) before
// publishing them.
class deferred_sync {
 public:
  deferred_sync();
  ~deferred_sync();
  deferred_sync(const deferred_sync&) = delete;
  deferred_sync& operator=(const deferred_sync&) = delete;
};

// Short lower-case description of an errno value ("no such file or
// directory").
std::string cause_text(int err);

}  // namespace dosfile

#endif

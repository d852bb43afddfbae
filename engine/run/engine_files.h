// The engine's three units: unit 3 "ftn3" (result records), unit 6 "ftn6"
// (the report), both created new, and unit 2 "ftn2" (the input deck); as
// files of a directory or as bytes in memory.
#ifndef ENGINE_RUN_ENGINE_FILES_H
#define ENGINE_RUN_ENGINE_FILES_H

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "dos_file.h"
#include "field_notation.h"

namespace kerun2 {

// What the run sequence reads and writes through.
class engine_units {
 public:
  virtual ~engine_units() = default;
  // Opens unit 3, unit 6 (both new) and unit 2 (existing), in this order.
  // Throws dosfile::io_error on failure; units already opened stay.
  virtual void open() = 0;
  virtual line_output& ftn3() = 0;
  virtual line_output& ftn6() = 0;
  virtual line_input& ftn2() = 0;
  // Closes unit 2 (the deck is read once).
  virtual void close_deck() = 0;
  // Flushes and closes units 3 and 6; throws dosfile::io_error on failure.
  virtual void close() = 0;
  // Flushes and closes whatever is open, ignoring failures: the way out
  // after a fatal error, so that the report shows how far the run got.
  virtual void close_quietly() noexcept = 0;
};

class file_output : public line_output {
 public:
  void put(std::string_view bytes) override { file.put(bytes); }
  void end_line() override { file.end_line(); }
  dosfile::text_writer file;
};

class file_input : public line_input {
 public:
  file_input() : reader{1024} {}
  bool next_line(std::string& line) override { return reader.next_line(line); }
  long line_number() const override { return reader.line_number(); }
  const std::string& name() const override { return reader.name(); }
  dosfile::text_reader reader;
};

// The units as the files of directory `dir`.
struct engine_files : engine_units {
  explicit engine_files(std::string directory = ".")
      : dir{std::move(directory)} {}

  void open() override;
  line_output& ftn3() override { return records; }
  line_output& ftn6() override { return report; }
  line_input& ftn2() override { return deck; }
  void close_deck() override { deck.reader.close(); }
  void close() override;
  void close_quietly() noexcept override;

  std::string dir;
  file_output records;  // unit 3
  file_output report;   // unit 6
  file_input deck;      // unit 2
};

// Lines of a text held in memory, by the rules of dosfile::text_reader: a
// line ends at LF, a CR just before the LF is dropped, 0x1A ends the text, a
// last line without LF still counts, and only the first `keep` bytes of a
// line are kept.
class memory_input : public line_input {
 public:
  memory_input(std::string_view text, std::string name, std::size_t keep = 1024)
      : text_{text}, name_{std::move(name)}, keep_{keep} {}
  bool next_line(std::string& line) override;
  long line_number() const override { return line_no_; }
  const std::string& name() const override { return name_; }

 private:
  std::string_view text_;
  std::string name_;
  std::size_t keep_;
  std::size_t pos_{0};
  long line_no_{0};
  bool at_end_{false};
};

// The units in memory: the deck's bytes in, the bytes of ftn6 and ftn3
// appended to the two strings given.
class memory_units : public engine_units {
 public:
  memory_units(std::string_view deck, std::string& ftn6, std::string& ftn3)
      : deck_{deck, "ftn2"}, report_{ftn6}, records_{ftn3} {}

  void open() override {}
  line_output& ftn3() override { return records_; }
  line_output& ftn6() override { return report_; }
  line_input& ftn2() override { return deck_; }
  void close_deck() override {}
  void close() override {}
  void close_quietly() noexcept override {}

 private:
  class append_output : public line_output {
   public:
    explicit append_output(std::string& text) : text_{text} {}
    void put(std::string_view bytes) override { text_.append(bytes); }
    void end_line() override { text_.append("\r\n"); }

   private:
    std::string& text_;
  };
  memory_input deck_;
  append_output report_;
  append_output records_;
};

// Where one of a run's files goes piece by piece: the bytes in order, as
// they would be written to the file.  write() may throw; the run then ends
// with that exception.
class byte_sink {
 public:
  virtual ~byte_sink() = default;
  virtual void write(std::string_view bytes) = 0;
};

// The units in memory with the deck's bytes handed over, freed once the
// deck is read, and the bytes of ftn6 and ftn3 passed on to two sinks in
// pieces of some tens of kilobytes.
class sink_units : public engine_units {
 public:
  sink_units(std::string deck, byte_sink& ftn6, byte_sink& ftn3)
      : deck_bytes_{std::move(deck)},
        deck_{deck_bytes_, "ftn2"},
        report_{ftn6},
        records_{ftn3} {}
  // The deck's bytes kept by the caller; `deck_read` is called once they
  // are read.
  sink_units(std::string_view deck, std::function<void()> deck_read,
             byte_sink& ftn6, byte_sink& ftn3)
      : deck_{deck, "ftn2"},
        deck_read_{std::move(deck_read)},
        report_{ftn6},
        records_{ftn3} {}

  void open() override {}
  line_output& ftn3() override { return records_; }
  line_output& ftn6() override { return report_; }
  line_input& ftn2() override { return deck_; }
  void close_deck() override {
    std::string{}.swap(deck_bytes_);
    if (deck_read_) {
      std::exchange(deck_read_, nullptr)();
    }
  }
  void close() override {
    records_.flush();
    report_.flush();
  }
  void close_quietly() noexcept override {
    records_.flush_quietly();
    report_.flush_quietly();
  }

 private:
  class sink_output : public line_output {
   public:
    explicit sink_output(byte_sink& sink) : sink_{sink} {}
    void put(std::string_view bytes) override {
      held_.append(bytes);
      if (held_.size() >= piece) {
        flush();
      }
    }
    void end_line() override { put("\r\n"); }
    void flush() {
      if (held_.empty()) {
        return;
      }
      try {
        sink_.write(held_);
      } catch (...) {
        held_.clear();  // a sink that failed is not given them again
        throw;
      }
      held_.clear();
    }
    void flush_quietly() noexcept {
      try {
        flush();
      } catch (...) {
        // the way out after a fatal error: the sink keeps what it took
      }
    }

   private:
    static constexpr std::size_t piece = std::size_t{1} << 16;
    byte_sink& sink_;
    std::string held_;
  };
  std::string deck_bytes_;
  memory_input deck_;
  std::function<void()> deck_read_;
  sink_output report_;
  sink_output records_;
};

}  // namespace kerun2

#endif

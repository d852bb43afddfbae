// The engine's three files: unit 3 "ftn3" (result records), unit 6 "ftn6"
// (the report), both created new, and unit 2 "ftn2" (the input deck).
#ifndef ENGINE_RUN_ENGINE_FILES_H
#define ENGINE_RUN_ENGINE_FILES_H

#include <string>

#include "dos_file.h"
#include "field_notation.h"

namespace kerun2 {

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

struct engine_files {
  file_output ftn3;
  file_output ftn6;
  file_input ftn2;

  // Flushes and closes whatever is open, ignoring failures: the way out
  // after a fatal error, so that the report shows how far the run got.
  void close_quietly() {
    ftn3.file.close_quietly();
    ftn6.file.close_quietly();
    ftn2.reader.close();
  }
};

}  // namespace kerun2

#endif

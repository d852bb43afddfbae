/*
 * Turns a work sheet name into the command lines of the batch and writes them to its file.
 * write_batch takes the order from batch_steps and the text of each step from batch_line. Both
 * fields of run_batch must be set before that.
 */
#include "run_batch.h"

#include "dos_file.h"

namespace tovrin {

std::string work_sheet_name(std::string_view tag) {
  std::string name{tag};
  name += ".cal";
  return name;
}

std::vector<batch_step> batch_steps(const run_batch& batch) {
  // The copy step is left out here, as it would put the template in place of the existing sheet.
  if (batch.sheet_exists) {
    return {batch_step::echo_off, batch_step::delete_csv, batch_step::call_sc4,
            batch_step::empty_command};
  }
  return {batch_step::echo_off, batch_step::delete_csv,
          batch_step::copy_template, batch_step::call_sc4,
          batch_step::empty_command};
}

std::string batch_line(const run_batch& batch, batch_step step) {
  switch (step) {
    case batch_step::echo_off:
      return "@ECHO OFF               ";
    case batch_step::delete_csv:
      return "del *.csv               ";
    case batch_step::copy_template:
      // A tag "abc" gives "copy tovrin.cll abc.cal".
      return "copy tovrin.cll " + batch.work_sheet;
    case batch_step::call_sc4:
      return "call sc4 " + batch.work_sheet;
    case batch_step::empty_command:
      break;
  }
  return std::string(24, ' ');
}

void write_batch(const run_batch& batch) {
  dosfile::text_writer outfile;
  outfile.open(batch_file, dosfile::text_writer::mode::create_or_replace);
  for (const batch_step step : batch_steps(batch)) {
    outfile.line(batch_line(batch, step));
  }
  outfile.close();
}

}  // namespace tovrin

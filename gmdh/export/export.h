// The final model of a run as a self-contained text in another language:
// Python, R, C, SQL or a flat OpenDocument spreadsheet (.fods).
//
// Every export evaluates the model with the arithmetic of `gmdh predict
// --raw`: each argument as given, divided (or multiplied) by its column's
// power of ten, normalised with the run's range, every partial description
// of the final model summed term by term from the constant up (terms 1, u,
// v, u*v, u*u, v*v), the output converted back.  Only the arguments the
// final model uses are taken, all exports in the same order (increasing
// kept variable).  Names from the table are escaped or mapped wherever
// they enter the text, so that no name can change what the text does.
#ifndef GMDH_EXPORT_EXPORT_H
#define GMDH_EXPORT_EXPORT_H

#include <string>
#include <string_view>
#include <vector>

#include "model.h"

namespace gmdh::exporting {

enum class language { python, r, c, sql, spreadsheet };

// "python", "r", "c", "sql", "spreadsheet": false for another word.
bool parse_language(std::string_view word, language& lang);
// "python, r, c, sql, spreadsheet"
const char* language_list();

struct export_options {
  std::string run;        // the run directory as the user named it
  std::string sql_table;  // SQL: the table's name; empty: the fitted table's
                          // file name without extension
  // Spreadsheet: rows to fill in, one value per argument in the export's
  // order (NaN leaves the cell empty); none: one empty row.
  std::vector<std::vector<double>> rows;
  std::string rows_from;  // the file the rows came from (named on the sheet)
};

// The table's names of the arguments the final model uses, in the order
// every export takes them.  Throws input_error without a model.
std::vector<std::string> argument_names(const model& m);

// The export text.  Throws input_error when the run holds no model or the
// model holds a value that is not finite.
std::string export_model(const model& m, language lang,
                         const export_options& opts);

// Identifiers for names that are not ASCII identifiers: runs of other
// characters become one '_', a name not starting with a letter gets an 'x'
// in front, a reserved word a '_' after it, and a name already taken a
// suffix _2, _3, ... (in order).  Exposed for the tests.
std::vector<std::string> identifiers(const std::vector<std::string>& names);

}  // namespace gmdh::exporting

#endif

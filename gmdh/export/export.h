// The final model of a run as a self-contained text in another language
// (the table of languages at the end of export.cpp).
//
// Every export evaluates the model with the arithmetic of `gmdh predict
// --raw`: each argument as given, divided (or multiplied) by its column's
// power of ten, normalised with the run's range, every partial description
// of the final model summed term by term from the constant up (terms 1, u,
// v, u*v, u*u, v*v), the output converted back.  Only the arguments the
// final model uses are taken, all exports in the same order (increasing
// kept variable); a model of a series' difference y[t] - y[t-D] takes
// y[t-D] too (after them, when it is none of them) and adds it to the
// output, as predict does.  Names from the table are escaped or mapped wherever
// they enter the text, so that no name can change what the text does.
#ifndef GMDH_EXPORT_EXPORT_H
#define GMDH_EXPORT_EXPORT_H

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model.h"

namespace gmdh::exporting {

// What a writer takes beyond the model.
struct writer_options {
  std::string run;        // the run directory as the user named it
  std::string sql_table;  // SQL: the table's name; empty: the fitted table's
                          // file name without extension
  // Spreadsheet: rows to fill in, one value per argument in the export's
  // order (NaN leaves the cell empty); none: one empty row.
  std::vector<std::vector<double>> rows;
  // The same rows' cells of the text arguments ([row][argument], empty for
  // a number argument or a missing cell), where the model has any.
  std::vector<std::vector<std::string>> texts;
  std::string rows_from;  // the file the rows came from (named on the sheet)
};

struct plan;  // the model as the exports evaluate it (export.cpp)

// How an export takes the table's column names.
enum class naming {
  quoted,      // as they are, in quoted strings, quoted names or cells
  identifier,  // as identifiers: identifiers() with the language's words
};

// One export language.  The table of them (languages(), in export.cpp) is
// the one place a language is named: `gmdh export --help`, the error for
// another word after --to, `gmdh --help` and the tests are made from it.
struct language {
  std::string_view name;          // the word after --to
  std::string_view title;         // "Python", "a spreadsheet"
  std::string_view entry_points;  // what the export defines, for --help
  naming names;
  // The words an identifier may not be, blank-separated: the language's
  // reserved words and the names its export defines beside the arguments.
  std::string_view reserved;
  std::string (*write)(const model& m, const plan& p, const writer_options& o,
                       const language& lang);
};

// Every language, in the order --help and the README list them.
std::span<const language> languages();

// The language named `word` (exactly, lower case), or null.
const language* find_language(std::string_view word);

// A field of every language joined, `last` between the last two and
// `between` between the others: (&language::name, ", ", " or ") is
// "python, r, c, sql or spreadsheet".
std::string language_list(std::string_view language::*field,
                          std::string_view between, std::string_view last);

// The table's names of the arguments the final model uses, in the order
// every export takes them.  Throws input_error without a model.
std::vector<std::string> argument_names(const model& m);
// For each of them, whether it is a text column (its levels indicators).
std::vector<bool> text_arguments(const model& m);

// The export text.  Throws input_error when the run holds no model or the
// model holds a value that is not finite.
std::string export_model(const model& m, const language& lang,
                         const writer_options& opts);

// The names as `lang` takes them.  naming::quoted: as they are.
// naming::identifier: runs of characters that are not ASCII letters, digits
// or '_' become one '_' (Cyrillic letters are spelled in Latin), a name not
// starting with a letter gets an 'x' in front, a word `lang` reserves a '_'
// after it, and a name already taken a suffix _2, _3, ... (in order).
std::vector<std::string> identifiers(const std::vector<std::string>& names,
                                     const language& lang);

}  // namespace gmdh::exporting

#endif

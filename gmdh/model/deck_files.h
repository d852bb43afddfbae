// The deck's files of a run as gmdh fit writes them (the parameter file,
// the column files, the title, the listing choice), shared by gmdh fit and
// the fit from values in memory (fit_values.h), so that both write the
// same bytes.
#ifndef GMDH_MODEL_DECK_FILES_H
#define GMDH_MODEL_DECK_FILES_H

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "deck_value.h"

namespace gmdh {

// The lines, each ended by CR LF.
std::string crlf_lines(const std::vector<std::string>& lines);

// The second line of a column file: the scale a column was divided by
// ("x 1E3").
std::string scale_line(int power);

// The name the deck builder opens for argument column n (kv01.csv ...).
std::string kv_name(int n);

// A column file: its name line, the scale line (empty when unscaled), one
// field a line.
std::string column_file_text(const deckbuild::deck_column& c, int power);

// The model outputs ftn6 lists, im(8): as asked, else all variables of the
// last row within the package's tables (as deckbuild + kerun2 would), and
// beyond them only the final model's (a listing of m x N values would bury
// the report).
int listed_outputs(const std::optional<int>& asked, int n, int mp1);

// True for a deck beyond the package's tables (more than kerun2's points or
// values), where ftn6 lists only the final model's outputs by default and
// the deck's values only with --list-data.
bool beyond_package_tables(int n, int mp1);

// The deck of a run without its columns: the counts (m+1, N, NA, NB, L),
// the title, and the index line from the options `o` (terms, order,
// design, criterion, list_outputs, list_models: gmdh fit's and the fit from
// values' alike).
template <class Options>
deckbuild::deck deck_head(const Options& o, int n, int mp1, int na, int nb,
                          std::string title) {
  deckbuild::deck deck;
  deck.counts = {std::to_string(mp1), std::to_string(n), std::to_string(na),
                 std::to_string(nb), std::to_string(o.terms)};
  deck.title = std::move(title);
  deck.index = {0,
                o.order,
                o.design,
                0,
                0,
                0,
                o.criterion,
                listed_outputs(o.list_outputs, n, mp1),
                o.list_models,
                0};
  return deck;
}

// A title given by the user, in code page 866: refused (input_error naming
// `option`, "--title" or "title") for a control character, a character the
// code page lacks, or more than the deck's title width.
std::string given_title(const std::string& utf8, std::string_view option);

}  // namespace gmdh

#endif

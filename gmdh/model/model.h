// The model of one gmdh run: what the engine found (kerun2::run_result) plus
// where its numbers came from in the user's table, and its files: model.json
// (the model) and points.npy (the values per point; points_file.h).
//
// model.json holds every number in full precision (the shortest decimal that
// reads back as the same double), so that a later command recomputes the
// engine's outputs exactly (kerun2::model_output).  Texts are UTF-8 in the
// file; the run_result keeps the deck's CP866 bytes.  Version 3 keeps the
// deck's values in the run's ftn2 and reads them back from it; version 2
// held every value per point in model.json and is still read.
#ifndef GMDH_MODEL_MODEL_H
#define GMDH_MODEL_MODEL_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "flat_model.h"
#include "run_result.h"
#include "series_record.h"
#include "shared_data.h"

namespace gmdh {

inline constexpr int model_format_version = 3;
// The oldest version read.
inline constexpr int oldest_model_format_version = 2;

// One deck column as it came from the table: the arguments in deck order,
// then the output.
struct model_column {
  std::string name;       // the table's column name, UTF-8
  int table_column = -1;  // index into model::table_columns; -1 when unknown
  int scale = 0;          // user value = deck value * 10^scale
  double max_change = 0;  // largest change of the six-character rendering,
                          // relative to the column's largest magnitude
  bool name_cut = false;  // the deck name is the first 20 bytes of the name
  // The table's own values at each deck point (user units, full precision);
  // empty for a run without a table (the deck's values stand in for them).
  std::vector<double> table_values;
  // A column of a series fitted with --lags: table_column's value `lag`
  // rows before (0: the column as it stands); -1 for any other column.
  int lag = -1;
  // An indicator of a text column's level (categories.h): the index of the
  // text column in model::categories (table_column is that column), else -1.
  int category = -1;
  std::string level = std::string{};  // the level it is 1 at
};

// A text column that entered the fit as indicator columns.
struct model_category {
  std::string column;               // its name, UTF-8
  int table_column = -1;            // index into model::table_columns
  std::vector<std::string> levels;  // every level the fit saw, byte order
  std::string reference;            // the level without an indicator
};

// One option set of a tuning grid and how it scored.
struct tuned_set {
  int design = 0;     // im(3)
  int criterion = 1;  // im(7)
  int terms = 6;      // L
  int order = 1;      // im(2)
  // combi's and multi's sets: the algorithm, the basis, the ridge term
  // (the rows of pairs: mia, no basis, 0).
  fit_algorithm algorithm = fit_algorithm::mia;
  std::string basis;
  double ridge = 0.0;
  // The final model's root-mean-square error on the held-out points of each
  // fold, user units; NaN for a fold that gave no model or a non-finite one.
  std::vector<double> fold_errors;
  double cv_error = 0;  // their mean (NaN when a fold failed)
  double spread = 0;    // their standard deviation over the folds
  // --lags auto: the lags of every column (lag_list, as --lags writes them)
  // and how many they are; 0 and empty otherwise.
  int lags = 0;
  std::string lag_list;
  // --lags auto: D > 0 when the set models the output's difference
  // y[t] - y[t-D] (series_record's difference).
  int difference = 0;
  bool scored() const;  // every fold gave a finite error
};

// The options `o` (gmdh fit's, or the fit from values') take the chosen
// set's design, criterion, terms and order.
template <class Options>
void take_tuned_set(Options& o, const tuned_set& c) {
  o.design = c.design;
  o.criterion = c.criterion;
  o.terms = c.terms;
  o.order = c.order;
}

// How `gmdh fit --tune` chose the options: enough to replay the choice.
struct tuning {
  std::string grid;        // the grid in --tune-grid words
  int folds = 0;           // K
  std::uint64_t seed = 0;  // the seed that dealt the points to folds
  std::vector<int>
      fold_of_point;  // fold (1..K) of each tuning point, deck order
  // Every set of the grid, as the tuning table lists them: by mean error,
  // smallest first, the sets without a model on every fold last, grid order
  // among equals.
  std::vector<tuned_set> sets;
  int chosen = 0;  // index into sets
};

struct model {
  std::string table_file;                  // as the user named it
  std::vector<std::string> table_columns;  // all header names, UTF-8
  std::vector<model_column> columns;       // deck columns 1..deck_mp1
  std::vector<long> point_rows;            // spreadsheet row of each deck point
  std::vector<long> dropped_rows;          // rows dropped for a missing value
  // The table's row name of each deck point (R's row names); empty when the
  // table has none.
  std::vector<std::string> point_names;
  // How the rows were put into deck order: shuffled by `seed`, or the table's
  // order ("last": the last rows examine).  Empty for a run without a table.
  std::string holdout;
  bool output_by_default =
      false;  // the output is the table's last column, not chosen
  std::uint64_t seed = 0;
  kerun2::run_result run;
  std::optional<gmdh::tuning> tuning;   // when the options were tuned
  std::optional<series_record> series;  // a fit with --lags
  // The model of combi or multi (then `run` holds the deck's part only).
  std::optional<flat_model> flat;
  std::vector<model_category> categories;  // the text columns, if any
};

// A final model to evaluate: the engine's, or combi's or multi's.
inline bool has_final_model(const model& m) {
  return m.flat.has_value() || m.run.has_model();
}

// --- model.json ------------------------------------------------------------

// model.json written to `put` in pieces of a few hundred KB, so that the
// whole text is never held; long lists of numbers made on up to `threads`
// threads (the same text for every count).
void write_model_json(const model& m,
                      const std::function<void(std::string_view)>& put,
                      int threads = 1);
// points.npy and model.json into a staged run.  Throws input_error.
class staged_run;
void write_model_json(const staged_run& run, const model& m, int threads = 1);
// model.json as one text.
std::string model_json(const model& m);
// The texts of model.json and points.npy.
struct model_texts {
  std::string json, points;
};
model_texts model_file_texts(const model& m);
// The word of model.json for why the selection rows ended ("row_limit").
const char* stop_key(kerun2::stop_reason s);

// A file of the run beside model.json, by its name in the run ("points.npy",
// "ftn2"): its bytes and its name in messages.
struct companion_file {
  std::string bytes;
  std::string shown;
};
// What a model.json of version 3 is read with: the run's files (nullopt for
// a file the run does not have), or the deck's columns of a model already
// read standing for ftn2 (a model written again in memory).
struct model_companions {
  std::function<std::optional<companion_file>(std::string_view name)> files;
  const std::vector<kerun2::deck_variable>* deck = nullptr;
};
// Reads model.json text; throws input_error (naming `file`, or the
// companion file at fault) on a fault.  Without companions only a file of
// version 2 reads.
model parse_model_json(std::string_view text, const std::string& file,
                       const model_companions& companions = {});

// --- units and samples -----------------------------------------------------

// The display name of deck column k (1-based): the table's name, or the
// deck's name (trailing blanks removed) when the model has no table.
std::string column_name(const model& m, int deck_column);

// The power of ten deck column k (1-based) was divided by (user value =
// deck value * 10^scale); 0 for a column the model does not describe.
int deck_column_scale(const model& m, int deck_column);

// The deck values of a point before its arguments are filled in: each deck
// column's first value, standing for the columns the final model does not
// use (dropped ones included).
std::vector<double> standing_deck_values(const model& m);
// Deck column of kept variable k (1-based; the output is kept_mp1).
int kept_column(const model& m, int k);
// The model output at every deck point in the user's units (the listing's
// values times the output's scale); empty without a model.
std::vector<double> user_outputs(const model& m);
// The deck values of deck column k in the user's units.
std::vector<double> user_values(const model& m, int deck_column);
// The table's values of deck column k where the model has them, else the
// deck's values in the user's units.
std::vector<double> measured_values(const model& m, int deck_column);
// `row 6` or, where the table has row names, `row 6 ("5")`, for deck point
// p (0-based).
std::string point_label(const model& m, int p);

struct sample_error {
  int points = 0;
  double rms = 0;  // root-mean-square of output - model, user units
};
// Errors of the final model on the training, checking and examination
// points (index sample_kind - 1), against the table's values of the output
// (measured_values); the engine's own figures, against the deck's rounded
// values, stay in its report ftn6.
std::vector<sample_error> sample_errors(const model& m);

// --- run directories -------------------------------------------------------

struct load_options {
  // For a run of the original programs without ftn2: accept ftn3's
  // five-digit coefficients (prints how far they miss the listing).
  bool from_records = false;
};
// The model of a run directory: its model.json; else, when the directory
// holds ftn2, the engine rerun in memory on it (its ftn6 must be
// byte-identical to the stored one); else, with from_records, the model
// records of ftn3.  Notes for the user (what was done) go to `notes`.
// Throws input_error.
model load_run(const std::string& dir, const load_options& opts,
               std::vector<std::string>& notes);
// The same for a run directory already held open.
class open_run;
model load_run(const open_run& run, const load_options& opts,
               std::vector<std::string>& notes);

// The companions of model.json in the run held open: its points.npy and its
// deck ftn2 (found ignoring letter case), read when asked for.
model_companions run_companions(const open_run& run);

// How the workbench runs the engine: with the deck fields' limits (N up to
// 99,999, m+1 up to 64) and the pairs of a row on `threads` threads; beyond
// the package's tables the report lists the deck's values only with
// `list_data` (--list-data).
inline kerun2::run_options engine_options(int threads = 1,
                                          bool list_data = false) {
  kerun2::run_options o;
  o.limits = kerun2::deck_field_limits;
  o.threads = threads;
  o.leave_out_data_beyond_tables = !list_data;
  return o;
}

}  // namespace gmdh

#endif

// What one run of the engine found, as plain values: the content of
// model.json.  Nothing here refers to the engine's working tables; a result
// is complete in itself and enough to evaluate the model at a new point
// (model_output, engine_entry.h).
//
// Conventions: numbers of variables, rows, deck columns and deck points are
// 1-based as in the report; vectors indexed by them are 0-based (entry k-1
// belongs to number k).  Texts are the deck's bytes (CP866), unconverted.
#ifndef ENGINE_RUN_RUN_RESULT_H
#define ENGINE_RUN_RUN_RESULT_H

#include <array>
#include <string>
#include <vector>

#include "engine_rules.h"

namespace kerun2 {

// Status of a run that ended normally (fatal errors are thrown).
enum class run_status : int {
  model = 0,     // the selection ran; `rows` and the model are filled in
  no_model = 2,  // deck_error: only the deck part is filled in
};

// The sample a deck point belongs to, by its working position.
enum class sample_kind : int {
  training = 1,     // positions 1..NA
  checking = 2,     // positions NA+1..NA+NB
  examination = 3,  // positions NA+NB+1..N
};

// Why the selection rows ended.
enum class stop_reason : int {
  none = 0,       // no row ran (no model)
  margin = 1,     // the row's best did not improve by more than the margin
  row_limit = 2,  // the row number reached m
  overflow = 3,   // a new variable exceeded the magnitude limits
};

// One column of the deck, kept or dropped.
struct deck_variable {
  std::string name;            // 20 bytes as in the deck
  std::vector<double> values;  // N values in deck point order, as read
  int kept_index{0};           // its variable number after exclusions, 0 if
                               // dropped as constant
};

// The range of one kept variable, as the engine holds it.
struct variable_range {
  double maximum{0.0};  // over deck points 1..NA+NB
  double minimum{0.0};
  double range{0.0};  // maximum - minimum, as the engine computes it
};

// The partial description of variable i in one kept row.
struct row_description {
  int partner{0};  // best_partner(r, i); 0 when i passed the row unchanged
  // coef_all as fitted, normalised units: L coefficients (terms 1, u, v,
  // u*v, u^2, v^2 in this order), then the residual sum of squares.
  std::vector<double> fitted;
  // The six coefficients after the back-transformation (zeros past L) and
  // the root-mean-square error, as the table of models prints them.
  std::array<double, 6> printed{};
  double rms_error{0.0};
  double criterion{0.0};  // best_crit(r, i)
};

// One selection row that ran.
struct selection_row {
  // The best criterion of the row (first variable on ties), as the stop
  // test compares it.
  double best_criterion{0.0};
  // Filled in for kept rows only (1..R): one entry per variable i = 1..m.
  std::vector<row_description> variables;
};

struct run_result {
  run_status status{run_status::no_model};
  std::string no_model_cause;  // when status is no_model

  // The deck.
  std::string title;                        // 55 bytes
  int deck_mp1{0};                          // m+1 as read
  int kept_mp1{0};                          // variables kept (the output last)
  int n{0};                                 // N
  int na{0};                                // NA
  int nb{0};                                // NB
  int l{0};                                 // L
  std::array<int, 10> im{};                 // im(1..10)
  std::vector<deck_variable> deck_columns;  // deck columns 1..deck_mp1
  // Deck column of each kept variable 1..kept_mp1.
  std::vector<int> kept_columns;
  // Deck columns dropped as constant, increasing.
  std::vector<int> dropped_columns;

  // Preparation (status model only).
  std::vector<variable_range> ranges;  // kept variables 1..kept_mp1
  std::vector<int> point_order;        // deck point at working position q
  std::vector<sample_kind> sample;     // sample of deck point p

  // Selection (status model only).  rows holds every row that ran, the
  // row that stopped the search last; R = kept_rows of them are kept.
  // The tolerance, the ridge term and the stop margin the rows used.
  engine_rules rules;
  std::vector<selection_row> rows;
  int kept_rows{0};  // R
  stop_reason stop{stop_reason::none};
  int stop_best_var{0};  // best_var as the stop test left it
  int best_var{0};       // best_var after the model listing (im(8) 2, 3)

  // The final model: the variable with the best criterion in the last kept
  // row, the first on ties; 0 when no row was kept.
  int model_variable{0};
  // The outputs of the variables 1..m of the last kept row at every deck
  // point in output units, as the model listing computes them
  // (last_row_outputs[i-1][p-1]).  With no kept row, the arguments.
  std::vector<std::vector<double>> last_row_outputs;
  // last_row_outputs of model_variable; empty when it is 0.
  std::vector<double> model_values;

  // A final model to evaluate: the selection ran and kept a row.
  bool has_model() const {
    return status == run_status::model && kept_rows > 0 && model_variable > 0;
  }
  // The options of the index array by their meaning.
  int order() const { return im[1]; }   // im(2): the point order of rangd2
  int design() const { return im[2]; }  // im(3): 1 second inputs from the deck
  int criterion() const { return im[6]; }     // im(7): 1..8
  int list_outputs() const { return im[7]; }  // im(8): the model output listing
  int list_models() const { return im[8]; }   // im(9): the table of models
};

}  // namespace kerun2

#endif

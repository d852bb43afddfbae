// The workbench's words for the engine's options and results, written once
// for the fit's summary, the page and --help.
#ifndef GMDH_MODEL_WORDS_H
#define GMDH_MODEL_WORDS_H

#include <string>

#include "run_result.h"

namespace gmdh {

// A selection criterion, im(7) 1..8: "correlation of model and output on
// the checking points"; another value says it is none of them.
std::string criterion_words(int criterion);
// A point order, im(2) 0..3.
std::string order_words(int order);
// The design option, im(3) 0..1.
std::string design_words(int design);
// Why the selection rows ended: "row 3's best criterion did not improve on
// the rows before by more than 1e-4", the run's stop margin.
std::string stop_words(const kerun2::run_result& r);
// "training", "checking", "examination".
const char* sample_words(kerun2::sample_kind s);

// "1 WORDS, 2 WORDS, ..." for an option's --help.
std::string criterion_help();
std::string order_help();
std::string design_help();

}  // namespace gmdh

#endif

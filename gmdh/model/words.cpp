/*
 * Turns option numbers and run results into English phrases by looking them up in three fixed
 * tables. The functions that word one option check its range before indexing and answer an unknown
 * number with a sentence instead of reading past the table; the help functions join a whole table
 * through one shared helper. Criteria count from 1 while orders and designs count from 0, so
 * number and table position differ for criteria only.
 */
#include "words.h"

namespace gmdh {

namespace {

const char* const criteria[8] = {
    "correlation of model and output on the checking points",
    "signed root of the determination on the checking points",
    "agreement of the outputs of two fits (on the training and on the checking "
    "points)",
    "agreement of the coefficients of two fits (on the training and on the "
    "checking points)",
    "criterion 1 combined with 3",
    "criterion 1 combined with 4",
    "criterion 2 combined with 3",
    "criterion 2 combined with 4",
};

const char* const orders[4] = {
    "training and checking points in deck order, odd ones first, even ones "
    "after",
    "training and checking points ranked by their distance from the centre, "
    "odd ranks to training "
    "first, even ranks after",
    "training and checking points ranked by their distance from the centre, "
    "farthest first",
    "training and checking points in deck order, odd ones first, even ones "
    "after",
};

const char* const designs[2] = {
    "both inputs of a row above the first are the row below's outputs",
    "the second input of every row above the first is an argument",
};

// words[0] belongs to the number first, hence k - first: listed(criteria, 1, 8) prints criteria[0]
// as number 1. The table's length is not known here, so the caller must pass a last that fits it.
std::string listed(const char* const* words, int first, int last) {
  std::string s;
  for (int k = first; k <= last; ++k)
    s += (k == first ? "" : "; ") + std::to_string(k) + " " + words[k - first];
  return s;
}

}  // namespace

std::string criterion_words(int c) {
  if (c < 1 || c > 8)
    return std::to_string(c) + ": not one of the eight criteria";
  // Criterion 1 sits at index 0; the range check above keeps c - 1 within 0..7.
  return std::to_string(c) + ": " + criteria[c - 1];
}

std::string order_words(int o) {
  if (o < 0 || o > 3)
    return std::to_string(o) + ": not one of the point orders";
  return std::to_string(o) + ": " + orders[o];
}

std::string design_words(int d) {
  if (d < 0 || d > 1)
    return std::to_string(d) + ": not one of the design options";
  return std::to_string(d) + ": " + designs[d];
}

std::string stop_words(const kerun2::run_result& r) {
  switch (r.stop) {
    case kerun2::stop_reason::margin:
      // The count of stored rows serves as the last row's number: with three rows in r.rows the
      // text names row 3.
      return "row " + std::to_string(r.rows.size()) +
             "'s best criterion did not improve on the rows before by more "
             "than " +
             kerun2::rule_value_text(r.rules.stop_margin);
    case kerun2::stop_reason::row_limit:
      return "the number of rows reached the number of arguments";
    case kerun2::stop_reason::overflow:
      return "a value of row " + std::to_string(r.rows.size()) +
             " overflowed the engine's limits (\"ОСТАНОВ ПО ПЕРЕПОЛНЕНИЮ\")";
    default:
      return "no row ran";
  }
}

const char* sample_words(kerun2::sample_kind s) {
  switch (s) {
    case kerun2::sample_kind::training:
      return "training";
    case kerun2::sample_kind::checking:
      return "checking";
    default:
      return "examination";
  }
}

std::string criterion_help() { return listed(criteria, 1, 8); }
std::string order_help() { return listed(orders, 0, 3); }
std::string design_help() { return listed(designs, 0, 1); }

}  // namespace gmdh

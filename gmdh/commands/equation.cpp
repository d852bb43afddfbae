// gmdh equation RUN: the final model of a run as equations in the user's
// units.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli.h"
#include "equations.h"
#include "model.h"
#include "table.h"

namespace gmdh {
namespace {

struct equation_options {
  bool all = false;
};

int do_equation(const equation_options& o, const model& m) {
  // A flat model has its own equation lines, so --all and the composed form below do not apply to
  // it.
  if (m.flat) {
    write_text_output(flat_equation_lines(m), "the equations");
    return status_ok;
  }
  std::string out;
  int last_row = 0;
  for (const auto& e : model_equations(m, o.all)) {
    // A heading is written where the row number changes: from 0, rows 1, 1, 2 give "# row 1"
    // before the first description and "# row 2" before the third.
    if (o.all && e.row != last_row)
      out += "# row " + std::to_string(e.row) + "\n";
    last_row = e.row;
    out += equation_text(m, e) + "\n";
  }
  // With three terms each description is linear (1, u, v), and linear functions of linear
  // functions stay linear, so the whole model reduces to one.
  if (m.run.l == 3)
    out +=
        "# composed: the same model as a linear function of the arguments\n" +
        composed_text(m, composed_linear(m)) + "\n";
  write_text_output(out, "the equations");
  return status_ok;
}

}  // namespace

void add_equation(CLI::App& cmd, command_action& act) {
  // Shared with the action's lambda, because parsing fills the options after this function has
  // returned.
  auto o = std::make_shared<equation_options>();
  auto* c = &cmd;
  c->footer(
      "One line per partial description the final model is built from, row by "
      "row: zR_I is variable I "
      "of row R, in the output's units; the last line is the output.  The "
      "terms of a description are "
      "1, u, v, u*v, u^2, v^2 (the first L of them).  Coefficients are shown "
      "in full precision; for "
      "L = 3 the composed linear model in the arguments follows.\n"
      "RUN is a run directory of gmdh fit (model.json), or of the original "
      "programs: with ftn2 the "
      "engine is rerun on it and must reproduce the stored ftn6 byte for byte; "
      "without ftn2, "
      "--from-records uses ftn3's five-digit coefficients.");
  c->add_flag(
      "--all", o->all,
      "Every description of the kept rows, not only those of the final model");
  // in.md needs no test here: run_command returns status_no_model before the action when there is
  // no model.
  act.run = [o](command_input& in) { return do_equation(*o, *in.md); };
}

}  // namespace gmdh

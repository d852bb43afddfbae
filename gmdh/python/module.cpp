// kerun2._kerun2: the workbench's fit, prediction and run directories for
// Python.  A fit takes the values as arrays (a deck value in memory), and a
// run holds the model and its run directory's files; the estimator
// (kerun2/__init__.py) is written over these.  The engine works with the
// GIL released.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fit_values.h"
#include "forecast_text.h"
#include "model.h"
#include "table.h"
#include "tune.h"

namespace py = pybind11;

namespace {

using gmdh::fit_settings;
using gmdh::input_error;

constexpr int max_threads = 256;

// The options of `gmdh fit` the estimator takes, by the CLI's names (dashes
// as underscores), each with its default (the library's, as the CLI has it)
// and how a value goes into the settings.  A new option of gmdh fit is a new
// row here; the estimator's parameters are made from this table.
struct option_row {
  const char* name;
  py::object (*fallback)();
  void (*take)(fit_settings&, py::handle);
};

template <typename T>
T as(py::handle v, const char* name) {
  if (py::isinstance<py::bool_>(v) && !std::is_same_v<T, bool>)
    throw input_error{std::string{name} + ": " +
                      py::str(v).cast<std::string>() + " is not a number"};
  try {
    return v.cast<T>();
  } catch (const py::cast_error&) {
    throw input_error{std::string{name} + ": " +
                      py::repr(v).cast<std::string>() + " is not " +
                      (std::is_same_v<T, std::string> ? "a text"
                       : std::is_same_v<T, bool>      ? "True or False"
                       : std::is_floating_point_v<T>  ? "a number"
                                                      : "a whole number")};
  }
}

template <typename T>
std::optional<T> optional_as(py::handle v, const char* name) {
  if (v.is_none()) return std::nullopt;
  return as<T>(v, name);
}

py::object none() { return py::none(); }

// --categorical's and --numeric's columns: None (none), one name, or a list
// of names.
std::vector<std::string> names_of(py::handle v, const char* name) {
  if (v.is_none()) return {};
  if (py::isinstance<py::str>(v)) return {v.cast<std::string>()};
  std::vector<std::string> out;
  try {
    for (const py::handle item : py::iter(v)) {
      if (!py::isinstance<py::str>(item))
        throw input_error{std::string{name} + ": " +
                          py::repr(item).cast<std::string>() +
                          " is not a column name"};
      out.push_back(item.cast<std::string>());
    }
  } catch (const py::error_already_set&) {
    throw input_error{std::string{name} + ": " +
                      py::repr(v).cast<std::string>() +
                      " is not a list of column names"};
  }
  return out;
}

// The threads parameter: None for the processors this process may run on,
// as the CLI's default.
int threads_of(py::handle v) {
  const std::optional<int> t = optional_as<int>(v, "threads");
  if (!t) return std::clamp(gmdh::available_cores(), 1, max_threads);
  if (*t < 1 || *t > max_threads)
    throw input_error{"threads: " + std::to_string(*t) +
                      " is not a thread count (1 or more, at most " +
                      std::to_string(max_threads) + ")"};
  return *t;
}

const fit_settings defaults{};

const std::vector<option_row>& option_table() {
  static const std::vector<option_row> rows = {
      {"terms", [] { return py::object(py::int_(defaults.terms)); },
       [](fit_settings& s, py::handle v) { s.terms = as<int>(v, "terms"); }},
      {"train", none,
       [](fit_settings& s, py::handle v) {
         s.train = optional_as<int>(v, "train");
       }},
      {"check", none,
       [](fit_settings& s, py::handle v) {
         s.check = optional_as<int>(v, "check");
       }},
      {"seed", [] { return py::object(py::int_(defaults.seed)); },
       [](fit_settings& s, py::handle v) {
         s.seed = as<std::uint64_t>(v, "seed");
       }},
      {"holdout", [] { return py::object(py::str(defaults.holdout)); },
       [](fit_settings& s, py::handle v) {
         s.holdout = as<std::string>(v, "holdout");
       }},
      {"title", none,
       [](fit_settings& s, py::handle v) {
         s.title = optional_as<std::string>(v, "title");
       }},
      // None, as the CLI without --criterion: 1 for the rows of pairs, 0
      // (regularity) for combi and multi.
      {"criterion", none,
       [](fit_settings& s, py::handle v) {
         const std::optional<int> c = optional_as<int>(v, "criterion");
         s.criterion = c.value_or(defaults.criterion);
         s.flat.criterion_given = c.has_value();
       }},
      {"order", [] { return py::object(py::int_(defaults.order)); },
       [](fit_settings& s, py::handle v) { s.order = as<int>(v, "order"); }},
      {"design", [] { return py::object(py::int_(defaults.design)); },
       [](fit_settings& s, py::handle v) { s.design = as<int>(v, "design"); }},
      {"list_outputs", none,
       [](fit_settings& s, py::handle v) {
         s.list_outputs = optional_as<int>(v, "list_outputs");
       }},
      {"list_models", [] { return py::object(py::int_(defaults.list_models)); },
       [](fit_settings& s, py::handle v) {
         s.list_models = as<int>(v, "list_models");
       }},
      {"tune", [] { return py::object(py::bool_(defaults.tune)); },
       [](fit_settings& s, py::handle v) { s.tune = as<bool>(v, "tune"); }},
      {"tune_grid", none,
       [](fit_settings& s, py::handle v) {
         s.tune_grid = optional_as<std::string>(v, "tune_grid");
       }},
      {"folds", [] { return py::object(py::int_(defaults.folds)); },
       [](fit_settings& s, py::handle v) { s.folds = as<int>(v, "folds"); }},
      {"threads", none,
       [](fit_settings& s, py::handle v) { s.threads = threads_of(v); }},
      {"categorical", none,
       [](fit_settings& s, py::handle v) {
         s.categorical = names_of(v, "categorical");
       }},
      {"numeric", none,
       [](fit_settings& s, py::handle v) {
         s.numeric = names_of(v, "numeric");
       }},
      {"algorithm", none,
       [](fit_settings& s, py::handle v) {
         s.flat.algorithm = optional_as<std::string>(v, "algorithm");
       }},
      {"basis", none,
       [](fit_settings& s, py::handle v) {
         s.flat.basis = optional_as<std::string>(v, "basis");
       }},
      {"degree", none,
       [](fit_settings& s, py::handle v) {
         s.flat.degree = optional_as<int>(v, "degree");
       }},
      {"refit", [] { return py::object(py::str(defaults.flat.refit)); },
       [](fit_settings& s, py::handle v) {
         s.flat.refit = as<std::string>(v, "refit");
       }},
      {"keep", [] { return py::object(py::int_(defaults.flat.keep)); },
       [](fit_settings& s, py::handle v) { s.flat.keep = as<int>(v, "keep"); }},
      {"ridge", [] { return py::object(py::float_(defaults.flat.ridge)); },
       [](fit_settings& s, py::handle v) {
         s.flat.ridge = as<double>(v, "ridge");
       }},
      // lags: a count (3) or the CLI's words ("1-3,12", "auto").
      {"lags", none,
       [](fit_settings& s, py::handle v) {
         if (v.is_none()) return s.lags.reset();
         if (py::isinstance<py::str>(v)) {
           s.lags = v.cast<std::string>();
         } else if (py::isinstance<py::int_>(v) &&
                    !py::isinstance<py::bool_>(v)) {
           s.lags = py::str(v).cast<std::string>();
         } else {
           throw input_error{"lags: " + py::repr(v).cast<std::string>() +
                             " is neither a count of lags nor a text of "
                             "gmdh fit's --lags (\"1-3,12\", \"auto\")"};
         }
       }},
      {"period", none,
       [](fit_settings& s, py::handle v) {
         // --period takes 1 to 100000; None is none given (0).
         s.period = optional_as<int>(v, "period").value_or(0);
         if (!v.is_none() && s.period < 1)
           throw input_error{"period: Value " + std::to_string(s.period) +
                             " not in range 1 to 100000"};
       }},
  };
  return rows;
}

fit_settings settings_of(const py::dict& given) {
  fit_settings s;
  for (const auto& row : option_table()) {
    const py::str key{row.name};
    row.take(s, given.contains(key) ? py::handle(given[key])
                                    : py::handle(row.fallback()));
  }
  for (const auto& item : given) {
    const std::string key = py::str(item.first);
    const bool known =
        std::any_of(option_table().begin(), option_table().end(),
                    [&](const option_row& r) { return key == r.name; });
    if (!known) throw input_error{key + ": not an option of gmdh fit"};
  }
  return s;
}

using matrix = py::array_t<double, py::array::c_style | py::array::forcecast>;
// A column of numbers: one dimension, any stride (a column of a table in
// rows is a view, not a copy).
using column = py::array_t<double, py::array::forcecast>;

// A fitted run as Python holds it: the run directory's files are made once,
// when first asked for (saving, pickling).
struct run {
  gmdh::fitted_run r;
  mutable std::optional<std::vector<std::pair<std::string, std::string>>> made;
  // Made with the GIL released, kept with it held (another thread may have
  // made them meanwhile).
  const std::vector<std::pair<std::string, std::string>>& files() const {
    if (!made) {
      std::vector<std::pair<std::string, std::string>> f;
      {
        py::gil_scoped_release unlocked;
        f = gmdh::run_files(r);
      }
      if (!made) made = std::move(f);
    }
    return *made;
  }
};

py::dict files_of(const run& x) {
  py::dict d;
  for (const auto& [name, bytes] : x.files())
    d[py::str(name)] = py::bytes(bytes);
  return d;
}

std::shared_ptr<run> run_of_files(const py::dict& d, const std::string& shown) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& item : d)
    files.emplace_back(item.first.cast<std::string>(),
                       item.second.cast<std::string>());
  auto x = std::make_shared<run>();
  x->r = gmdh::run_from_files(std::move(files), shown);
  return x;
}

// A column's values into `out`, the values of a column of numbers or the
// cells of a text column (a list of str; None for a missing cell).
void take_column(py::handle given, const std::string& where, std::size_t rows,
                 std::vector<double>& numbers,
                 std::vector<std::string>& texts) {
  if (py::isinstance<py::list>(given)) {
    const auto cells = py::reinterpret_borrow<py::list>(given);
    if (cells.size() != rows)
      throw input_error{where + ": " + std::to_string(cells.size()) +
                        " cells for " + std::to_string(rows) + " rows"};
    texts.reserve(rows);
    for (std::size_t r = 0; r < rows; ++r) {
      const py::handle cell = cells[r];
      if (cell.is_none())
        throw input_error{where + ", row " + std::to_string(r) +
                          ": a missing value"};
      texts.push_back(py::str(cell).cast<std::string>());
    }
    return;
  }
  const column c = py::cast<column>(given);
  if (c.ndim() != 1 || static_cast<std::size_t>(c.shape(0)) != rows)
    throw input_error{where + ": " + std::to_string(c.size()) + " values for " +
                      std::to_string(rows) + " rows"};
  const auto values = c.unchecked<1>();
  numbers.resize(rows);
  for (std::size_t r = 0; r < rows; ++r)
    numbers[r] = values(static_cast<py::ssize_t>(r));
}

// The fit from the arguments' columns (each a column of numbers or a text
// column's cells) and the output's values, `names` naming them all.  Each
// column is copied once, straight into the values the fit takes over.
std::shared_ptr<run> fit(const py::list& columns, const column& y,
                         const std::vector<std::string>& names,
                         const py::dict& options, const std::string& file) {
  if (y.ndim() != 1)
    throw input_error{"y: " + std::to_string(y.ndim()) +
                      " dimensions; the output is one value a point"};
  const auto rows = static_cast<std::size_t>(y.shape(0));
  const std::size_t cols = columns.size();
  if (names.size() != cols + 1)
    throw input_error{"names: " + std::to_string(names.size()) + " names for " +
                      std::to_string(cols + 1) + " columns"};
  const fit_settings s = settings_of(options);
  gmdh::value_columns v;
  v.file = file;
  v.names = names;
  // Columns beyond the engine's are refused before they are copied.
  if (cols + 1 > gmdh::max_fit_variables)
    gmdh::check_engine_limits(file, rows, cols + 1);
  v.columns.resize(cols + 1);
  std::vector<std::vector<std::string>> texts(cols + 1);
  bool any_text = false;
  for (std::size_t k = 0; k < cols; ++k) {
    take_column(columns[k], file + ", column \"" + names[k] + "\"", rows,
                v.columns[k], texts[k]);
    any_text = any_text || !texts[k].empty();
  }
  take_column(y, "y", rows, v.columns[cols], texts[cols]);
  if (any_text) v.texts = std::move(texts);
  auto out = std::make_shared<run>();
  {
    py::gil_scoped_release unlocked;
    out->r = gmdh::fit_values(std::move(v), s);
  }
  return out;
}

// The rows and columns of the values of the arguments; refused unless a
// table (two dimensions).
std::pair<std::size_t, std::size_t> table_shape(const matrix& X,
                                                const std::string& file) {
  if (X.ndim() != 2)
    throw input_error{file + ": " + std::to_string(X.ndim()) +
                      " dimensions; the values of the arguments are a table, "
                      "a row a point"};
  return {static_cast<std::size_t>(X.shape(0)),
          static_cast<std::size_t>(X.shape(1))};
}

py::array_t<double> predict(const run& x, const matrix& X,
                            const std::string& file, py::handle threads) {
  const auto [rows, cols] = table_shape(X, file);
  const int t = threads_of(threads);
  py::array_t<double> out(static_cast<py::ssize_t>(rows));
  double* o = out.mutable_data();
  const double* in = X.data();
  {
    py::gil_scoped_release unlocked;
    gmdh::predict_values(x.r.md, in, rows, cols, file, o, nullptr, t);
  }
  return out;
}

py::array_t<bool> outside(const run& x, const matrix& X,
                          const std::string& file, py::handle threads) {
  const auto [rows, cols] = table_shape(X, file);
  const int t = threads_of(threads);
  std::vector<double> values(rows);
  py::array_t<bool> out(static_cast<py::ssize_t>(rows));
  bool* o = out.mutable_data();
  const double* in = X.data();
  {
    py::gil_scoped_release unlocked;
    gmdh::predict_values(x.r.md, in, rows, cols, file, values.data(), o, t);
  }
  return out;
}

// What a point of the run's model is given as: the model's inputs in the
// order of their first deck argument, each (name, levels) -- levels None
// for a number, the fit's levels for a text column -- and for each deck
// argument (input, level): level None for a number, else the level its
// indicator is 1 at.  None for a model without text columns (its inputs are
// its deck arguments).
py::object inputs_of(const run& x) {
  const gmdh::model& md = x.r.md;
  if (md.categories.empty()) return py::none();
  py::list inputs, arguments;
  std::vector<int> input_of_category(md.categories.size(), -1);
  for (int c = 1; c < md.run.deck_mp1; ++c) {
    const gmdh::model_column& mc =
        md.columns.at(static_cast<std::size_t>(c - 1));
    if (mc.category < 0) {
      arguments.append(py::make_tuple(py::len(inputs), py::none()));
      inputs.append(py::make_tuple(mc.name, py::none()));
      continue;
    }
    int& k = input_of_category[static_cast<std::size_t>(mc.category)];
    const gmdh::model_category& cat =
        md.categories[static_cast<std::size_t>(mc.category)];
    if (k < 0) {
      k = static_cast<int>(py::len(inputs));
      inputs.append(py::make_tuple(cat.column, cat.levels));
    }
    arguments.append(py::make_tuple(k, mc.level));
  }
  return py::make_tuple(inputs, arguments);
}

// The tuning of a run as plain values: one dict per set of the grid.
py::object tuning_of(const run& x) {
  const auto& t = x.r.md.tuning;
  if (!t) return py::none();
  py::list sets;
  for (const auto& s : t->sets) {
    py::dict d;
    d["design"] = s.design;
    d["criterion"] = s.criterion;
    d["terms"] = s.terms;
    d["order"] = s.order;
    d["algorithm"] = gmdh::algorithm_name(s.algorithm);
    d["basis"] = s.basis.empty() || s.basis == "powers" ? py::object(py::none())
                                                        : py::str(s.basis);
    d["ridge"] = s.ridge;
    d["lags"] = s.lags ? py::object(py::str(s.lag_list)) : py::none();
    d["fold_errors"] = s.fold_errors;
    d["cv_error"] = s.cv_error;
    d["spread"] = s.spread;
    sets.append(d);
  }
  py::dict out;
  out["sets"] = sets;
  out["chosen"] = t->chosen;
  out["folds"] = t->folds;
  out["grid"] = t->grid;
  return out;
}

// The forecast of a series' run as gmdh forecast writes it (CSV text):
// `future` the arguments' values past the series' end by column name (None:
// none given), `file` naming them in messages.
std::string forecast(const run& x, py::handle steps, py::handle future,
                     const std::string& file) {
  const std::optional<int> h = optional_as<int>(steps, "steps");
  if (h && (*h < 1 || *h > 100000))
    throw input_error{"steps: Value " + std::to_string(*h) +
                      " not in range 1 to 100000"};
  std::vector<gmdh::series::Column> columns;
  if (!future.is_none())
    for (const auto& item : py::cast<py::dict>(future)) {
      const column c = py::cast<column>(item.second);
      gmdh::series::Column col{py::str(item.first).cast<std::string>(), {}};
      const auto v = c.unchecked<1>();
      for (py::ssize_t r = 0; r < c.shape(0); ++r) col.values.push_back(v(r));
      columns.push_back(std::move(col));
    }
  py::gil_scoped_release unlocked;
  return gmdh::forecast_text(x.r.md, "the run", h, columns,
                             future.is_none() ? std::string{} : file);
}

// The settings of combi and multi, the ridge and the series, as the
// parameters that fit such a run: None where the run took the default.
void more_settings(const gmdh::model& md, py::dict& d) {
  d["algorithm"] = py::none();
  d["basis"] = py::none();
  d["degree"] = py::none();
  d["keep"] = defaults.flat.keep;
  d["ridge"] = static_cast<double>(md.run.rules.ridge);
  if (md.run.rules.ridge != 0.0f) {
    // The float the engine took, as the shortest text that gives it.
    char text[32];
    const auto end =
        std::to_chars(text, text + sizeof text, md.run.rules.ridge);
    d["ridge"] = std::stod(std::string{text, end.ptr});
  }
  if (md.flat) {
    const gmdh::flat_model& f = *md.flat;
    d["algorithm"] = gmdh::algorithm_name(f.algorithm);
    if (f.basis == "powers")
      d["degree"] = f.degree;
    else
      d["basis"] = f.basis;
    if (f.algorithm == gmdh::fit_algorithm::multi) d["keep"] = f.keep;
    d["ridge"] = f.ridge;
    d["criterion"] = f.criterion;
  }
  d["lags"] = py::none();
  d["period"] = py::none();
  if (md.series) {
    d["lags"] = md.series->lags;
    if (md.series->period > 0) d["period"] = md.series->period;
  }
}

}  // namespace

PYBIND11_MODULE(_kerun2, m) {
  m.doc() = "The GMDH engine and the gmdh workbench's fit, for kerun2";
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const input_error& e) {
      PyErr_SetString(PyExc_ValueError, e.what());
    }
  });
  m.def("options", [] {
    py::list out;
    for (const auto& row : option_table())
      out.append(py::make_tuple(row.name, row.fallback()));
    return out;
  });
  py::class_<run, std::shared_ptr<run>>(m, "Run")
      .def("predict", &predict, py::arg("X"), py::arg("file") = "X",
           py::arg("threads") = py::none())
      .def("outside", &outside, py::arg("X"), py::arg("file") = "X",
           py::arg("threads") = py::none())
      .def("equation",
           [](const run& x) { return gmdh::equations_text(x.r.md); })
      .def(
          "save",
          [](const run& x, const std::string& dir, bool force) {
            py::gil_scoped_release unlocked;
            gmdh::save_run(x.r, dir, force);
          },
          py::arg("path"), py::arg("force") = false)
      .def("files", &files_of)
      .def_property_readonly("warnings",
                             [](const run& x) { return x.r.warnings; })
      .def_property_readonly(
          "has_model", [](const run& x) { return x.r.md.run.has_model(); })
      .def_property_readonly("names",
                             [](const run& x) {
                               std::vector<std::string> names;
                               for (int c = 1; c <= x.r.md.run.deck_mp1; ++c)
                                 names.push_back(gmdh::column_name(x.r.md, c));
                               return names;
                             })
      .def_property_readonly("settings",
                             [](const run& x) {
                               const auto& r = x.r.md.run;
                               py::dict d;
                               d["terms"] = r.l;
                               d["criterion"] = r.criterion();
                               d["order"] = r.order();
                               d["design"] = r.design();
                               d["list_outputs"] = r.list_outputs();
                               d["list_models"] = r.list_models();
                               d["train"] = r.na;
                               d["check"] = r.nb;
                               d["seed"] = x.r.md.seed;
                               d["holdout"] = x.r.md.holdout;
                               more_settings(x.r.md, d);
                               return d;
                             })
      .def_property_readonly("tuning", &tuning_of)
      .def_property_readonly("inputs", &inputs_of)
      .def("forecast", &forecast, py::arg("steps") = py::none(),
           py::arg("future") = py::none(), py::arg("file") = "future")
      .def_property_readonly(
          "is_series", [](const run& x) { return x.r.md.series.has_value(); })
      .def(py::pickle([](const run& x) { return files_of(x); },
                      [](const py::dict& d) {
                        return run_of_files(d, "the pickled run");
                      }));
  m.def("fit", &fit, py::arg("columns"), py::arg("y"), py::arg("names"),
        py::arg("options"), py::arg("file") = "X");
  m.def(
      "load",
      [](const std::string& dir) {
        auto x = std::make_shared<run>();
        {
          py::gil_scoped_release unlocked;
          x->r = gmdh::load_run_files(dir);
        }
        return x;
      },
      py::arg("path"));
  m.def("from_files",
        [](const py::dict& d) { return run_of_files(d, "the run's files"); });
}

#include "cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "table.h"

namespace gmdh {
namespace {
int g_status = status_ok;

std::vector<std::pair<int, add_subcommand_fn>>& registry() {
  static std::vector<std::pair<int, add_subcommand_fn>> r;
  return r;
}
}  // namespace

void set_exit_status(int s) { g_status = s; }
int exit_status() { return g_status; }

void write_standard_output(std::string_view text, std::string_view what) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  if (!written || std::fflush(stdout) != 0 || std::ferror(stdout)) {
    throw input_error{"standard output: " + std::string{what} + " could not be written"};
  }
}

bool register_subcommand(int order, add_subcommand_fn add) {
  registry().emplace_back(order, add);
  return true;
}

int run_cli(int argc, char** argv) {
  CLI::App app{
      "gmdh: empirical models of a table by the group method of data handling.\n"
      "Exit status: 0 a model was built; 1 bad input or a failed read or write;\n"
      "2 the data allow no model; 3 the engine stopped on a single-precision overflow.",
      "gmdh"};
  app.require_subcommand(1);
  auto subs = registry();
  std::stable_sort(subs.begin(), subs.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& s : subs) s.second(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help is status 0; a usage fault is bad input, status 1.
    int code = app.exit(e);
    std::cout.flush();
    if (code == 0 && (!std::cout || std::fflush(stdout) != 0 || std::ferror(stdout))) {
      std::fprintf(stderr, "gmdh: standard output: write failed\n");
      return status_input;
    }
    return code == 0 ? status_ok : status_input;
  } catch (const input_error& e) {
    std::fprintf(stderr, "gmdh: %s\n", e.what());
    return status_input;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gmdh: %s\n", e.what());
    return status_input;
  }
  return exit_status();
}

}  // namespace gmdh

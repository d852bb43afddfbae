/*
 * Carries a model's text columns between the fit, model.json and the cells of new points. After a
 * fit, the deck columns made of a text column are tied to an entry of md.categories by their
 * category index and level; those ties are what is written, rebuilt on reading, and used to turn a
 * cell into 1 or 0. The levels must stay in byte order, because the lookup is a binary search and
 * the file pairs indicators with levels by position.
 */
#include "model_categories.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "input_messages.h"

namespace gmdh {

// On entry the deck columns still carry the indicator's own column index; a match is redirected to
// the text column itself, so that it no longer points beyond the shortened table_columns.
void take_categories(model& md, const text_columns& tc) {
  if (tc.sets.empty()) return;
  md.table_columns.resize(tc.own_columns);
  for (const level_set& s : tc.sets) {
    model_category k;
    k.column = s.name;
    k.table_column = s.column;
    k.levels = s.levels;
    k.reference = s.levels[s.reference];
    const int index = static_cast<int>(md.categories.size());
    md.categories.push_back(std::move(k));
    // l walks through the levels while i advances for those that have an indicator: with three
    // levels and reference 1, level 0 takes indicators[0] and level 2 takes indicators[1].
    for (std::size_t i = 0, l = 0; l < s.levels.size(); ++l) {
      if (l == s.reference) continue;
      const int pseudo = s.indicators[i++];
      for (model_column& c : md.columns)
        if (c.table_column == pseudo && c.category < 0) {
          c.table_column = s.column;
          c.category = index;
          c.level = s.levels[l];
        }
    }
  }
}

std::string categories_json(const model& md) {
  nlohmann::json list = nlohmann::json::array();
  for (std::size_t k = 0; k < md.categories.size(); ++k) {
    const model_category& c = md.categories[k];
    nlohmann::json ind = nlohmann::json::array();
    for (std::size_t d = 0; d < md.columns.size(); ++d)
      if (md.columns[d].category == static_cast<int>(k))
        ind.push_back(static_cast<int>(d + 1));
    list.push_back({{"column", c.column},
                    {"indicators", ind},
                    {"levels", c.levels},
                    {"reference", c.reference},
                    {"table_column", c.table_column}});
  }
  // Bytes that are not valid UTF-8 become the replacement character; the default handler would
  // throw on them.
  return list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Needs md.table_columns and md.columns filled beforehand, since the indices are checked against
// them. A throw can leave md partly changed, because columns are marked before their category is
// appended.
void read_categories(const nlohmann::json& j, model& md,
                     const std::string& file) {
  if (!j.contains("categories")) return;
  const auto fail = [&](const std::string& what) {
    throw input_error{file + ": \"categories\": " + what};
  };
  const nlohmann::json& list = j.at("categories");
  if (!list.is_array()) fail("a list was expected");
  for (const nlohmann::json& o : list) {
    if (!o.is_object() || !o.contains("column") || !o.contains("levels") ||
        !o.contains("reference") || !o.contains("indicators") ||
        !o.contains("table_column"))
      fail(
          "each entry needs \"column\", \"indicators\", \"levels\", "
          "\"reference\" and \"table_column\"");
    model_category c;
    if (!o["column"].is_string() || !o["reference"].is_string() ||
        !o["levels"].is_array() || !o["indicators"].is_array() ||
        !o["table_column"].is_number_integer())
      fail("an entry of the wrong form");
    c.column = o["column"].get<std::string>();
    c.reference = o["reference"].get<std::string>();
    c.table_column = o["table_column"].get<int>();
    if (c.table_column < 0 ||
        c.table_column >= static_cast<int>(md.table_columns.size()))
      fail("\"table_column\" " + std::to_string(c.table_column) +
           " is not a column of the table");
    for (const nlohmann::json& l : o["levels"]) {
      if (!l.is_string()) fail("a level that is not a text");
      c.levels.push_back(l.get<std::string>());
    }
    if (!std::is_sorted(c.levels.begin(), c.levels.end()) ||
        std::adjacent_find(c.levels.begin(), c.levels.end()) != c.levels.end())
      fail("the levels are not distinct and in byte order");
    if (!known_level(c, c.reference))
      fail("the reference " + shown_text(c.reference) +
           " is not among the levels");
    const auto ind = o["indicators"];
    if (ind.size() + 1 != c.levels.size())
      fail("one indicator per level but the reference was expected");
    const int index = static_cast<int>(md.categories.size());
    std::size_t l = 0;
    for (const nlohmann::json& d : ind) {
      if (!d.is_number_integer()) fail("a deck column number was expected");
      const int col = d.get<int>();
      // The last deck column is the output, so of five columns 1 to 4 pass.
      if (col < 1 || col >= static_cast<int>(md.columns.size()))
        fail("the indicator " + std::to_string(col) +
             " is not an argument's deck column");
      // Stepping over the reference keeps l in range, since the levels are distinct and one more
      // than the indicators: for A, B, C with reference B, the two indicators get A and C.
      if (c.levels[l] == c.reference) ++l;
      model_column& mc = md.columns[static_cast<std::size_t>(col - 1)];
      if (mc.category >= 0) fail("a deck column is two indicators");
      mc.category = index;
      mc.level = c.levels[l++];
    }
    md.categories.push_back(std::move(c));
  }
}

bool known_level(const model_category& k, std::string_view level) {
  return std::binary_search(
      k.levels.begin(), k.levels.end(), level,
      [](std::string_view a, std::string_view b) { return a < b; });
}

double indicator_value(const model& md, int c, std::string_view cell,
                       bool& seen) {
  const model_column& mc = md.columns.at(static_cast<std::size_t>(c - 1));
  // An unseen level yields 0 just as the reference does, so `seen` is what tells the two apart.
  // For a column without a category the index -1 becomes huge and at() throws.
  seen = known_level(md.categories.at(static_cast<std::size_t>(mc.category)),
                     cell);
  return cell == mc.level ? 1.0 : 0.0;
}

}  // namespace gmdh

namespace gmdh {

std::string indicator_symbol(const model& md, int c) {
  if (c < 1 || c > static_cast<int>(md.columns.size())) return {};
  const model_column& mc = md.columns[static_cast<std::size_t>(c - 1)];
  if (mc.category < 0) return {};
  return "[" + md.categories.at(static_cast<std::size_t>(mc.category)).column +
         " = " + mc.level + "]";
}

}  // namespace gmdh

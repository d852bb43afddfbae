// Reads what `tmux capture-pane -p -e` prints and writes one line per
// screen row: the row number, the text with blanks of the terminal's own
// colours trimmed at the end, and the colours of all 80 cells as runs of
// PC text attributes ("3:-- 40:0C 37:--": count, then background and
// foreground as hex digits, "-" for the terminal's own colour).  A bold
// foreground of colour 0..7 counts as the bright colour 8..15, as a PC shows
// it.  Colour state carries over from one line to the next, as tmux writes it.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int rows = 25;
constexpr int cols = 80;

// PC colour of an ANSI colour 0..15.
int pc_colour(int ansi) {
  static const int table[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return table[ansi & 7] + (ansi >= 8 ? 8 : 0);
}

struct pen {
  int fg{-1};  // ANSI colour 0..255, -1 the terminal's own
  int bg{-1};
  bool bold{false};
  bool reverse{false};
};

struct screen_cell {
  std::string text{" "};
  std::string attr{"--"};
};

std::string attr_of(const pen& p) {
  int fg = p.fg;
  int bg = p.bg;
  if (p.bold && fg >= 0 && fg < 8) {
    fg += 8;
  }
  if (p.reverse) {
    std::swap(fg, bg);
  }
  auto digit = [](int c) -> char {
    if (c < 0) {
      return '-';
    }
    if (c >= 16) {
      return '?';
    }
    return "0123456789ABCDEF"[pc_colour(c)];
  };
  return std::string{digit(bg), digit(fg)};
}

void apply_sgr(pen& p, const std::vector<int>& params) {
  if (params.empty()) {
    p = pen{};
    return;
  }
  for (std::size_t k = 0; k < params.size(); ++k) {
    const int v = params[k];
    if (v == 0) {
      p = pen{};
    } else if (v == 1) {
      p.bold = true;
    } else if (v == 22) {
      p.bold = false;
    } else if (v == 7) {
      p.reverse = true;
    } else if (v == 27) {
      p.reverse = false;
    } else if (v >= 30 && v <= 37) {
      p.fg = v - 30;
    } else if (v >= 90 && v <= 97) {
      p.fg = v - 90 + 8;
    } else if (v == 39) {
      p.fg = -1;
    } else if (v >= 40 && v <= 47) {
      p.bg = v - 40;
    } else if (v >= 100 && v <= 107) {
      p.bg = v - 100 + 8;
    } else if (v == 49) {
      p.bg = -1;
    } else if ((v == 38 || v == 48) && k + 2 < params.size() &&
               params[k + 1] == 5) {
      (v == 38 ? p.fg : p.bg) = params[k + 2];
      k += 2;
    } else if ((v == 38 || v == 48) && k + 4 < params.size() &&
               params[k + 1] == 2) {
      (v == 38 ? p.fg : p.bg) = 256;  // a true colour: shown as '?'
      k += 4;
    }
  }
}

}  // namespace

int main() {
  const std::string in{std::istreambuf_iterator<char>{std::cin}, {}};
  std::vector<std::vector<screen_cell>> screen(rows,
                                               std::vector<screen_cell>(cols));
  pen p;
  int row = 0;
  int col = 0;
  std::size_t k = 0;
  while (k < in.size()) {
    const auto c = static_cast<unsigned char>(in[k]);
    if (c == 0x1B && k + 1 < in.size() && in[k + 1] == '[') {
      std::size_t j = k + 2;
      std::vector<int> params;
      int value = 0;
      bool any = false;
      while (j < in.size() &&
             ((in[j] >= '0' && in[j] <= '9') || in[j] == ';' || in[j] == ':')) {
        if (in[j] == ';' || in[j] == ':') {
          params.push_back(any ? value : 0);
          value = 0;
          any = false;
        } else {
          value = value * 10 + (in[j] - '0');
          any = true;
        }
        ++j;
      }
      if (any || !params.empty()) {
        params.push_back(any ? value : 0);
      }
      if (j < in.size() && in[j] == 'm') {
        apply_sgr(p, params);
      }
      k = j + 1;
      continue;
    }
    if (c == 0x1B) {  // any other escape: skip it and the next byte
      k += 2;
      continue;
    }
    if (c == '\n') {
      ++row;
      col = 0;
      ++k;
      continue;
    }
    std::size_t len = 1;
    if (c >= 0xF0) {
      len = 4;
    } else if (c >= 0xE0) {
      len = 3;
    } else if (c >= 0xC0) {
      len = 2;
    }
    if (row < rows && col < cols) {
      screen[row][col] = screen_cell{in.substr(k, len), attr_of(p)};
    }
    ++col;
    k += len;
  }
  for (int r = 0; r < rows; ++r) {
    int last = cols;
    while (last > 0 && screen[r][last - 1].text == " " &&
           screen[r][last - 1].attr == "--") {
      --last;
    }
    std::string text;
    for (int c = 0; c < last; ++c) {
      text += screen[r][c].text;
    }
    std::string runs;
    int c = 0;
    while (c < cols) {
      const std::string& a = screen[r][c].attr;
      int n = 0;
      while (c < cols && screen[r][c].attr == a) {
        ++n;
        ++c;
      }
      if (!runs.empty()) {
        runs += ' ';
      }
      runs += std::to_string(n);
      runs += ':';
      runs += a;
    }
    std::printf("%02d|%s|%s\n", r, text.c_str(), runs.c_str());
  }
  return 0;
}

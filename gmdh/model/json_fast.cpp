// The reader keeps to a strict subset of JSON so that whatever it accepts,
// nlohmann's parser reads to the same tree: numbers by the JSON grammar (an
// integer without '-' unsigned, with '-' signed, "-0" the integer 0; reals
// correctly rounded, as strtod), strings of printable ASCII without escapes.
// Each value is made in its place (array item or object member) by `put`.
#include "json_fast.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>
#include <utility>

namespace gmdh {
namespace {

using nlohmann::json;

constexpr int max_depth = max_json_depth;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether a digit of the mantissa of the number [from, to) is not 0.
bool nonzero_mantissa(const char* from, const char* to) {
  for (const char* q = from; q != to && *q != 'e' && *q != 'E'; ++q)
    if (*q >= '1' && *q <= '9') return true;
  return false;
}

// An integer of the digits [from, to): without '-' unsigned, with '-'
// signed ("-0" the integer 0); false beyond 64 bits.
template <class Put>
bool put_integer(const char* from, const char* to, bool minus, Put&& put) {
  std::uint64_t u = 0;
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  for (const char* q = from; q != to; ++q) {
    const auto d = static_cast<std::uint64_t>(*q - '0');
    if (u > (max - d) / 10) return false;
    u = u * 10 + d;
  }
  if (!minus) {
    put(static_cast<json::number_unsigned_t>(u));
    return true;
  }
  constexpr auto least = std::numeric_limits<json::number_integer_t>::min();
  constexpr auto limit = static_cast<std::uint64_t>(-(least + 1)) + 1;
  if (u > limit) return false;
  put(u == limit ? least : -static_cast<json::number_integer_t>(u));
  return true;
}

// A real of a mantissa of at most 2^53 and a power of ten within 10^22
// either way is one correctly rounded operation on two exact doubles, as
// strtod rounds it; the rest is left to from_chars, and overflow, underflow
// and subnormals to json::parse.
template <class Put>
bool put_real(const char* from, const char* to, std::uint64_t mantissa,
              bool short_mantissa, int power, Put&& put) {
  static constexpr double tens[] = {
      1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  double d = 0;
  if (short_mantissa && mantissa <= std::uint64_t{1} << 53 && power >= -22 &&
      power <= 22) {
    d = static_cast<double>(mantissa);
    d = power < 0 ? d / tens[-power] : d * tens[power];
    if (*from == '-') d = -d;
  } else {
    const auto [ptr, ec] = std::from_chars(from, to, d);
    if (ec != std::errc{} || ptr != to || !std::isfinite(d) ||
        (d == 0 && nonzero_mantissa(from, to)) ||
        (d != 0 && std::fabs(d) < std::numeric_limits<double>::min()))
      return false;
  }
  put(static_cast<json::number_float_t>(d));
  return true;
}

struct fast_reader {
  const char* p;
  const char* end;

  void skip_space() {
    while (p != end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t'))
      ++p;
  }
  // `word` at p, then past it.
  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end - p) < word.size() ||
        std::string_view(p, word.size()) != word)
      return false;
    p += word.size();
    return true;
  }
  // A string at p (at its opening quote), then past its closing quote.
  bool string(std::string_view& out) {
    const char* const from = ++p;
    for (;; ++p) {
      if (p == end) return false;
      const auto c = static_cast<unsigned char>(*p);
      if (c == '"') break;
      if (c < 0x20 || c > 0x7e || c == '\\') return false;
    }
    out = std::string_view(from, static_cast<std::size_t>(p - from));
    ++p;
    return true;
  }
  // The digits at p, then past them, taken into `mantissa` (which wraps past
  // 19 digits; the caller counts them).
  void take_digits(std::uint64_t& mantissa) {
    for (; p != end; ++p) {
      const auto d = static_cast<unsigned char>(*p - '0');
      if (d > 9) break;
      mantissa = mantissa * 10 + d;
    }
  }
  // A number by the JSON grammar at p, then past it.
  template <class Put>
  bool number(Put&& put) {
    const char* const from = p;
    const bool minus = *p == '-';
    if (minus) ++p;
    if (p == end || !is_digit(*p)) return false;
    const char* const digits = p;
    std::uint64_t mantissa = 0;
    if (*p == '0')
      ++p;
    else
      take_digits(mantissa);
    const char* const int_end = p;
    std::ptrdiff_t count = int_end - digits;
    int power = 0;
    bool is_real = false;
    if (p != end && *p == '.') {
      const char* const frac = ++p;
      take_digits(mantissa);
      if (p == frac) return false;
      count += p - frac;
      // Bounded, so that the sum with the exponent stays an int.
      power = -static_cast<int>(std::min<std::ptrdiff_t>(p - frac, 100000));
      is_real = true;
    }
    if (p != end && (*p == 'e' || *p == 'E')) {
      ++p;
      const bool down = p != end && *p == '-';
      if (p != end && (*p == '+' || *p == '-')) ++p;
      const char* const exp = p;
      int e = 0;
      for (; p != end && is_digit(*p); ++p)
        if (e < 100000) e = e * 10 + (*p - '0');
      if (p == exp) return false;
      power += down ? -e : e;
      is_real = true;
    }
    if (!is_real) return put_integer(digits, int_end, minus, put);
    return put_real(from, p, mantissa, count <= 19, power, put);
  }
  // A value at p (after white space), then past it; put(v) makes the value
  // of v in its place and returns it.
  template <class Put>
  bool value(Put&& put, int depth) {
    if (p == end) return false;
    switch (*p) {
      case '{':
        return object(put(json::value_t::object), depth + 1);
      case '[':
        return array(put(json::value_t::array), depth + 1);
      case '"': {
        std::string_view s;
        if (!string(s)) return false;
        put(json::string_t(s));
        return true;
      }
      case 't':
        if (!literal("true")) return false;
        put(true);
        return true;
      case 'f':
        if (!literal("false")) return false;
        put(false);
        return true;
      case 'n':
        if (!literal("null")) return false;
        put(nullptr);
        return true;
      default:
        return number(put);
    }
  }
  // The items of an array or the members of an object at p (at its opening
  // bracket), each by item(), then past `close`.
  template <class Item>
  bool items(char close, int depth, Item&& item) {
    if (depth > max_depth) return false;
    ++p;
    skip_space();
    if (p != end && *p == close) {
      ++p;
      return true;
    }
    for (;;) {
      if (!item()) return false;
      skip_space();
      if (p == end || (*p != ',' && *p != close)) return false;
      if (*p++ == close) return true;
      skip_space();
    }
  }
  // An object's members; a key twice gives up.
  bool object(json& out, int depth) {
    auto& members = out.get_ref<json::object_t&>();
    return items('}', depth, [&] {
      std::string_view key;
      if (p == end || *p != '"' || !string(key)) return false;
      skip_space();
      if (p == end || *p != ':') return false;
      ++p;
      skip_space();
      const auto at = members.lower_bound(key);
      if (at != members.end() && at->first == key) return false;
      return value(
          [&](auto&& v) -> json& {
            return members.emplace_hint(at, key, std::forward<decltype(v)>(v))
                ->second;
          },
          depth);
    });
  }
  bool array(json& out, int depth) {
    auto& list = out.get_ref<json::array_t&>();
    const auto put = [&](auto&& v) -> json& {
      return list.emplace_back(std::forward<decltype(v)>(v));
    };
    return items(']', depth, [&] { return value(put, depth); });
  }
};

// json::parse's own tree builder, with the depth counted: a value that
// opens one level too many stops the parse (false) before it is made.
class bounded_sax {
 public:
  explicit bounded_sax(json& root) : dom_{root} {}
  bool too_deep() const { return too_deep_; }

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(json::number_integer_t v) {
    return dom_.number_integer(v);
  }
  bool number_unsigned(json::number_unsigned_t v) {
    return dom_.number_unsigned(v);
  }
  bool number_float(json::number_float_t v, const json::string_t& s) {
    return dom_.number_float(v, s);
  }
  bool string(json::string_t& v) { return dom_.string(v); }
  bool binary(json::binary_t& v) { return dom_.binary(v); }
  bool key(json::string_t& v) { return dom_.key(v); }
  bool start_object(std::size_t n) { return open() && dom_.start_object(n); }
  bool end_object() {
    --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t n) { return open() && dom_.start_array(n); }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }
  template <class Exception>
  bool parse_error(std::size_t at, const std::string& token,
                   const Exception& e) {
    return dom_.parse_error(at, token, e);
  }

 private:
  bool open() {
    if (++depth_ > max_json_depth) {
      too_deep_ = true;
      return false;
    }
    return true;
  }
  nlohmann::detail::json_sax_dom_parser<json> dom_;
  int depth_ = 0;
  bool too_deep_ = false;
};

}  // namespace

std::optional<json> parse_json_bounded(std::string_view text) {
  json out;
  bounded_sax sax{out};
  const bool read = json::sax_parse(text.begin(), text.end(), &sax);
  if (!read && sax.too_deep()) return std::nullopt;
  return out;
}

std::optional<json> parse_json_fast(std::string_view text) {
  fast_reader r{text.data(), text.data() + text.size()};
  json out;
  const auto put = [&](auto&& v) -> json& {
    return out = json(std::forward<decltype(v)>(v));
  };
  r.skip_space();
  if (!r.value(put, 0)) return std::nullopt;
  r.skip_space();
  if (r.p != r.end) return std::nullopt;
  return out;
}

}  // namespace gmdh

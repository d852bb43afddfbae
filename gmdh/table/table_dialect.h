// The dialect sniffer of the table reader (internal to gmdh_table): what the
// first bytes of a file say of its form before any row is read.  The rules
// are table.h's: the separator, the decimal mark, and the files that are no
// text table at all.
#ifndef GMDH_TABLE_TABLE_DIALECT_H
#define GMDH_TABLE_TABLE_DIALECT_H

#include <cstddef>
#include <string>
#include <string_view>

namespace gmdh::detail {

// The header and data rows the sniffing looks at (the header's included,
// sniffed_rows + 1 lines at most).
inline constexpr std::size_t sniffed_rows = 20;

// The separator whose field counts fit the header and the first data rows
// of `s` (the header line on); 0 when none fits.
char sniff_separator(std::string_view s);
// sniff_separator, or without a fit the most frequent of , ; TAB outside
// quotes on the header line (comma on a tie or when none occurs).
char detect_separator(std::string_view s);
// The separator as a message names it with its option: `tab (--sep tab)`,
// `";" (--sep ;)`.
std::string separator_option(char c);
// What the first bytes say a file is when it is no text table (a zip
// archive, an .xls workbook, UTF-16 without a byte order mark), as the
// message's cause and advice; empty for anything else.
std::string not_a_text_table(std::string_view b);
// Whether the numbers of the first rows `s` (the header line on) use a
// decimal comma, with `sep` the separator.
bool decimal_comma_in(std::string_view s, char sep);

}  // namespace gmdh::detail

#endif

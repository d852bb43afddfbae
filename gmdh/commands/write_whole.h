// Writing a result file of gmdh whole: the bytes go to a temporary file
// beside the target, which takes the target's place only when all of them
// are written and flushed, so a failure leaves the old file as it was.
#ifndef GMDH_COMMANDS_WRITE_WHOLE_H
#define GMDH_COMMANDS_WRITE_WHOLE_H

#include <string>
#include <string_view>

namespace gmdh {

// The name is used exactly as given (an existing Results.csv is not what
// -o results.csv replaces).  Throws input_error naming `path` and the cause.
void write_whole(const std::string& path, std::string_view bytes);
// The same for file `name` of directory `dir`, messages naming `shown`.
void write_whole_in(const std::string& dir, const std::string& name,
                    const std::string& shown, std::string_view bytes);

// Refuses OUT when it is the same file as `input` (same device and inode,
// however either is spelt): "OUT: is WHAT itself; give another -o (nothing
// written)".
void refuse_same_file(const std::string& out, const std::string& input,
                      const std::string& what);

}  // namespace gmdh

#endif  // GMDH_COMMANDS_WRITE_WHOLE_H

// Writing a result file of gmdh whole: the bytes go to a temporary file
// beside the target, which takes the target's place only when all of them
// are written and flushed, so a failure leaves the old file as it was.
#pragma once

#include <string>
#include <string_view>

namespace gmdh {

// The name is matched ignoring letter case, as every file of the package
// (an existing REPORT.HTML is what -o report.html replaces).  Throws
// input_error naming `path` and the cause.
void write_whole(const std::string& path, std::string_view bytes);

}  // namespace gmdh

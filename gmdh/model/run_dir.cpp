#include "run_dir.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include "dos_file.h"
#include "table.h"

namespace gmdh {
namespace {

std::string cause(int err) { return std::strerror(err); }

std::string parent_of(const std::string& path) {
  const std::filesystem::path p{path};
  const auto parent = p.parent_path();
  return parent.empty() ? "." : parent.string();
}

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// --force removes the old directory with everything in it: refused for the
// current directory or one above it, for a directory that holds `keep` (the
// table being fitted), and for a directory that is not a run (one that holds
// neither model.json, ftn2 nor ftn6, and is not empty).
void refuse_replacing(const std::string& target, const std::string& keep) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path dir = fs::weakly_canonical(target, ec);
  if (ec) throw input_error{target + ": cannot be examined: " + ec.message()};
  const auto inside = [&](const fs::path& p) {
    const auto [d, q] = std::mismatch(dir.begin(), dir.end(), p.begin(), p.end());
    return d == dir.end();
  };
  const fs::path here = fs::weakly_canonical(fs::current_path(ec), ec);
  if (!ec && inside(here))
    throw input_error{target + ": is the current directory or holds it; --force does not replace it"};
  if (!keep.empty()) {
    const fs::path table = fs::weakly_canonical(keep, ec);
    if (!ec && inside(table))
      throw input_error{target + ": holds the table " + keep + "; --force would remove it (give another --dir)"};
  }
  bool empty = true, run = false;
  for (const auto& e : fs::directory_iterator{target, ec}) {
    empty = false;
    std::string name = e.path().filename().string();
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    run = run || name == "model.json" || name == "ftn2" || name == "ftn6";
  }
  if (ec) throw input_error{target + ": cannot be read: " + ec.message()};
  if (!empty && !run)
    throw input_error{target + ": not a run directory (no model.json, ftn2 or ftn6); --force replaces only a run"};
}

}  // namespace

bool remove_tree(const std::string& dir) {
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return !ec;
}

staged_run::staged_run(std::string target, bool force, const std::string& keep)
    : target_{std::move(target)}, force_{force} {
  while (target_.size() > 1 && target_.back() == '/') target_.pop_back();
  if (target_.empty()) throw input_error{"the run directory has no name"};
  if (exists(target_)) {
    struct stat st;
    if (::stat(target_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      throw input_error{target_ + ": exists and is not a directory; not replaced"};
    if (!force_)
      throw input_error{target_ + ": a run directory of that name exists (--force replaces it)"};
    refuse_replacing(target_, keep);
  }
  const std::string parent = parent_of(target_);
  const std::string base = std::filesystem::path{target_}.filename().string();
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = parent + "/." + base + ".tmp" + std::to_string(rd() % 1000000);
    if (::mkdir(name.c_str(), 0777) == 0) {
      temp_ = name;
      return;
    }
    if (errno != EEXIST)
      throw input_error{parent + ": cannot create a directory there: " + cause(errno)};
  }
  throw input_error{parent + ": cannot create a temporary directory there"};
}

staged_run::~staged_run() {
  if (!published_ && !temp_.empty()) remove_tree(temp_);
}

void staged_run::write(std::string_view name, std::string_view bytes) const {
  try {
    dosfile::replace_whole(name, bytes, temp_);
  } catch (const dosfile::io_error& e) {
    throw input_error{temp_ + "/" + std::string{name} + ": write failed: " + e.cause()};
  }
}

void staged_run::publish() {
  // Without --force: never over an existing name, even one that appeared
  // since the check at the start.
  if (!force_ || !exists(target_)) {
    if (::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) != 0) {
      const int err = errno;
      if (err == EEXIST || err == ENOTEMPTY)
        throw input_error{target_ + ": a run directory of that name exists (--force replaces it)"};
      throw input_error{target_ + ": cannot be created: " + cause(err)};
    }
    published_ = true;
    return;
  }
  // --force: swap the new run with the old one in one step, then remove the
  // old one (now under the temporary name).
  if (::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) != 0)
    throw input_error{target_ + ": cannot be replaced: " + cause(errno)};
  published_ = true;
  if (!remove_tree(temp_))
    throw input_error{"the new run is in " + target_ + ", but the old one could not be removed from " + temp_};
}

}  // namespace gmdh

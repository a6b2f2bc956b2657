#include "productize/work_folder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

bool Fail(std::string& error, const fs::path& path, const std::string& why) {
  error = path.string() + ": " + why;
  return false;
}

// The name a path gives its last component, "S28" for "/a/S28/" too.
fs::path NameOf(const fs::path& path) {
  fs::path normal = path.lexically_normal();
  if (!normal.has_filename()) normal = normal.parent_path();
  return normal.filename();
}

// Whether inner is outer itself or lies below it; both canonical.
bool IsWithin(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

// Makes room for a copy at to: a file or link standing there goes first, so that
// nothing is written through a link or into a read-only file.
bool ClearTarget(const fs::path& to, std::string& error) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(to, ec);
  if (!fs::exists(st)) return true;
  if (fs::is_directory(st)) return Fail(error, to, "Is a directory");
  if (!fs::remove(to, ec) && ec) return Fail(error, to, ec.message());
  return true;
}

bool CopyOneFile(const fs::path& from, const fs::path& to, std::string& error) {
  if (!ClearTarget(to, error)) return false;
  std::error_code ec;
  fs::copy_file(from, to, ec);
  if (ec) return Fail(error, from, ec.message());
  fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);
  if (ec) return Fail(error, to, ec.message());
  return true;
}

bool CopyLink(const fs::path& from, const fs::path& to, std::string& error) {
  std::error_code ec;
  const fs::path target = fs::read_symlink(from, ec);
  if (ec) return Fail(error, from, ec.message());
  if (!ClearTarget(to, error)) return false;
  fs::create_symlink(target, to, ec);
  if (ec) return Fail(error, to, ec.message());
  return true;
}

bool CopyFolderTree(const fs::path& from, const fs::path& to, std::string& error) {
  std::error_code ec;
  fs::create_directory(to, ec);
  if (ec) return Fail(error, to, ec.message());
  if (!fs::is_directory(fs::symlink_status(to, ec))) return Fail(error, to, "Not a directory");
  fs::permissions(to, fs::perms::owner_all, fs::perm_options::add, ec);
  if (ec) return Fail(error, to, ec.message());

  fs::directory_iterator it(from, ec);
  if (ec) return Fail(error, from, ec.message());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path entry = it->path();
    const fs::path target = to / entry.filename();
    const fs::file_status st = it->symlink_status(ec);
    if (ec) return Fail(error, entry, ec.message());
    bool ok;
    if (fs::is_symlink(st)) ok = CopyLink(entry, target, error);
    else if (fs::is_directory(st)) ok = CopyFolderTree(entry, target, error);
    else if (fs::is_regular_file(st)) ok = CopyOneFile(entry, target, error);
    else ok = Fail(error, entry, "not a regular file");
    if (!ok) return false;
  }
  // An entry the listing could not read leaves the copy incomplete.
  if (ec) return Fail(error, from, ec.message());
  return true;
}

}  // namespace

bool CopyPath(const fs::path& source, const fs::path& destination, std::string& error) {
  std::error_code ec;
  // The source itself may be a link (a shared firmware folder); below it, none is followed.
  const fs::file_status s = fs::status(source, ec);
  if (!fs::exists(s)) return Fail(error, source, ec ? ec.message() : "No such file or directory");
  const fs::file_status d = fs::status(destination, ec);
  if (!fs::exists(d)) return Fail(error, destination, ec ? ec.message() : "No such file or directory");
  const fs::path from = fs::canonical(source, ec);
  if (ec) return Fail(error, source, ec.message());
  const fs::path into = fs::canonical(destination, ec);
  if (ec) return Fail(error, destination, ec.message());

  fs::path name = NameOf(source);
  if (name.empty() || name == "." || name == "..") name = from.filename();

  if (fs::is_directory(s)) {
    if (!fs::is_directory(d)) return Fail(error, destination, "Not a directory");
    // A copy inside its own source would copy itself; one onto itself copies nothing.
    if (IsWithin(into, from)) return Fail(error, destination, "lies inside " + source.string());
    if (into / name == from) return Fail(error, source, "would be copied onto itself");
    return CopyFolderTree(from, into / name, error);
  }
  if (!fs::is_regular_file(s)) return Fail(error, source, "not a regular file");
  // A link standing where a file goes is replaced, not followed.
  const fs::path target = fs::is_directory(d) ? into / name : destination;
  if (fs::equivalent(from, target, ec)) return Fail(error, source, "would be copied onto itself");
  return CopyOneFile(from, target, error);
}

bool DeleteFolderTree(const fs::path& folder) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(folder, ec);
  if (st.type() == fs::file_type::not_found) return true;
  if (ec) return false;
  bool ok = true;
  if (fs::is_directory(st)) {
    // Entries of a read-only folder can only go once the folder is writable.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::directory_iterator it(folder, ec);
    if (ec) ok = false;
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      if (!DeleteFolderTree(it->path())) ok = false;
    }
    if (ec) ok = false;
  }
  // remove takes a link itself, never what it points to.
  if (!fs::remove(folder, ec) || ec) ok = false;
  return ok;
}

bool PrivateWorkFolder::Create(const std::string& portName, std::string& error) {
  Remove();
  std::string port;
  for (char c : portName) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    port += plain ? c : '_';
    if (port.size() >= 32) break;
  }
  const char* tmp = std::getenv("TMPDIR");
  const fs::path base = tmp && *tmp ? fs::path(tmp) : fs::path("/tmp");
  std::string pattern = (base / ("brenlow-" + port + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) return Fail(error, base, std::strerror(errno));
  path_ = pattern;
  return true;
}

bool PrivateWorkFolder::Remove() {
  if (path_.empty()) return true;
  const bool ok = DeleteFolderTree(path_);
  path_.clear();
  return ok;
}

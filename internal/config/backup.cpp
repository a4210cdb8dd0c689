#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "internal/config/config.hpp"
#include "internal/fsutil/fsutil.hpp"
#include "internal/yaml/yaml.hpp"
#include "internal/yamlfile/yamlfile.hpp"

namespace quarvel::config {
namespace {

// The analysis reads the file as a mapping of text keys; any other top level
// fails as the reader reports a value of the wrong kind.
Result<yaml::Map> decodeTopLevel(const std::string& text) {
  auto root = yaml::Parse(text);
  if (!root) return Unexpected(root.error());
  if (*root == nullptr) return yaml::Map{};
  const yaml::Node& node = (*root)->Resolved();
  auto decoded = yaml::ToValue(node, text.size());
  if (!decoded) return Unexpected(decoded.error());
  const yaml::Value& value = *decoded;
  if (value.IsNull()) return yaml::Map{};
  if (value.Is<yaml::Map>()) return value.As<yaml::Map>();

  return yaml::MismatchReport({yaml::MismatchOf(node, "map[string]interface {}")});
}

const yaml::Map* mapAt(const yaml::Map& map, const std::string& key) {
  auto it = map.find(key);
  return it != map.end() && it->second.Is<yaml::Map>() ? &it->second.As<yaml::Map>() : nullptr;
}

const yaml::List* listAt(const yaml::Map* map, const std::string& key) {
  if (map == nullptr) return nullptr;
  auto it = map->find(key);
  return it != map->end() && it->second.Is<yaml::List>() ? &it->second.As<yaml::List>() : nullptr;
}

const std::string* textAt(const yaml::Map* map, const std::string& key) {
  if (map == nullptr) return nullptr;
  auto it = map->find(key);
  return it != map->end() && it->second.Is<std::string>() ? &it->second.As<std::string>() : nullptr;
}

bool enabledAt(const yaml::Map* map) {
  if (map == nullptr) return false;
  auto it = map->find("enabled");
  return it != map->end() && it->second.Is<bool>() && it->second.As<bool>();
}

// Copies an older backup byte for byte to a new name of its own, with its
// mode; for file systems without hard links.
Status copyAside(const std::string& from, const std::string& to, const struct stat& st) {
  auto bytes = fsutil::ReadFile(from, yamlfile::kMaxFileSize);
  if (!bytes) return bytes.error();
  int fd =
      ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 07777);
  if (fd < 0) return SystemError("open", to, errno);
  std::string_view rest = *bytes;
  int err = 0;
  while (!rest.empty() && err == 0) {
    ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno != EINTR) err = errno;
    if (n > 0) rest.remove_prefix(static_cast<std::size_t>(n));
  }
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    ::unlink(to.c_str());
    return SystemError("write", to, err, ErrorKind::WriteFailed);
  }
  return Ok();
}

// How many numbered copies of older backups are kept: the newest ones.
constexpr int kKeptCopies = 10;

// What keepOlderBackup did: the name the older backup was kept under ("" for
// none), or that the backup already holds the same bytes.
struct Kept {
  std::string name;
  bool same = false;
};

std::string numbered(const std::string& backup, int n) { return fmt::format("{}.{}", backup, n); }

// The numbers of the numbered copies in the backup's folder, in rising order
// (older first).
std::vector<int> numberedCopies(const std::string& backup) {
  std::vector<int> found;
  auto slash = backup.find_last_of('/');
  std::string dir = slash == std::string::npos ? "." : backup.substr(0, slash + 1);
  std::string prefix = (slash == std::string::npos ? backup : backup.substr(slash + 1)) + ".";
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return found;
  while (const dirent* entry = ::readdir(d)) {
    std::string_view name = entry->d_name;
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) continue;
    std::string_view digits = name.substr(prefix.size());
    if (digits.size() > 9 || digits.front() == '0' ||
        digits.find_first_not_of("0123456789") != std::string_view::npos) {
      continue;
    }
    found.push_back(std::stoi(std::string(digits)));
  }
  ::closedir(d);
  std::sort(found.begin(), found.end());
  return found;
}

bool holds(const std::string& path, const std::string& content) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (static_cast<std::uint64_t>(st.st_size) != content.size()) return false;
  auto bytes = fsutil::ReadFile(path, yamlfile::kMaxFileSize);
  return bytes && *bytes == content;
}

// Only the newest kKeptCopies numbered copies stay: each forced init or
// reset with new content adds one, and they would never end.
void dropOldestCopies(const std::string& backup) {
  std::vector<int> copies = numberedCopies(backup);
  for (std::size_t i = 0; i + kKeptCopies < copies.size(); ++i) {
    ::unlink(numbered(backup, copies[i]).c_str());
  }
}

// Before the backup is replaced by different content, the older backup moves
// to the next numbered name (".1", ".2", ...): one slot alone would lose the
// user's file after two forced inits or two resets. Nothing needs keeping
// when there is no backup, when it holds the same bytes, when a numbered
// copy already holds its bytes (two files in turn would otherwise fill the
// copies with the same two texts), or when a link or other non-file stands
// at its name (not a copy we made).
Result<Kept> keepOlderBackup(const std::string& backup, const std::string& content) {
  struct stat st {};
  if (::lstat(backup.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Kept{};
  auto old = fsutil::ReadFile(backup, yamlfile::kMaxFileSize);
  if (old && *old == content) return Kept{"", true};
  std::vector<int> copies = numberedCopies(backup);
  if (old) {
    for (auto it = copies.rbegin(); it != copies.rend(); ++it) {
      if (holds(numbered(backup, *it), *old)) return Kept{};
    }
  }
  for (int n = copies.empty() ? 1 : copies.back() + 1;; ++n) {
    std::string name = numbered(backup, n);
    // A hard link keeps the older copy under the new name at once, and fails
    // rather than replace anything already there.
    if (::link(backup.c_str(), name.c_str()) == 0) return Kept{name};
    if (errno == EEXIST) continue;
    if (errno != EPERM && errno != EXDEV && errno != EMLINK && errno != ENOTSUP) {
      return SystemError("link", name, errno);
    }
    Status copied = copyAside(backup, name, st);
    if (copied) return Kept{name};
    if (struct stat there{}; ::lstat(name.c_str(), &there) == 0) continue;
    return copied.error();
  }
}

}  // namespace

Result<std::string> CreateBackup(const std::string& path) {
  const char* const failed = "failed to create backup";
  if (fsutil::Missing(path)) return std::string();
  // A link planted by another user must not make us copy a file only we may
  // read into a backup.
  if (Status safe = fsutil::CheckLinkOwner(path); !safe) return safe.error().wrap(failed);
  auto content = fsutil::ReadFile(path, yamlfile::kMaxFileSize);
  if (!content) return content.error().wrap("failed to read config file").wrap(failed);
  // The backup is readable by exactly those who could read the file.
  auto owner = fsutil::OwnerOf(path);
  if (!owner) return owner.error().wrap(failed);
  std::string backup = path + ".backup";
  auto kept = keepOlderBackup(backup, *content);
  if (!kept) return kept.error().wrap(failed);
  // A backup with the same bytes is already the copy; rewriting it would only
  // cost another trip to the disk.
  fsutil::WriteOptions options{
      .new_mode = 0644, .owner_only = false, .replace_link = true, .same_as = *owner};
  if (!kept->same) {
    if (auto st = fsutil::WriteFileAtomic(backup, *content, options); !st) {
      return st.error().wrap(failed);
    }
  }
  dropOldestCopies(backup);
  std::string said = fmt::format("📄 Backup created: {}\n", backup);
  if (!kept->name.empty()) said += fmt::format("📄 Older backup kept: {}\n", kept->name);
  return said;
}

Result<std::vector<std::string>> AnalyzeCustomizations(const std::string& path) {
  std::vector<std::string> found;
  if (fsutil::Missing(path)) return found;
  auto text = fsutil::ReadFile(path, yamlfile::kMaxFileSize);
  if (!text) return Unexpected(text.error());
  auto top = decodeTopLevel(*text);
  if (!top) return Unexpected(top.error());
  const yaml::Map& root = *top;

  const yaml::Map* container = mapAt(root, "container");
  if (const yaml::List* env = listAt(container, "env"); env != nullptr && !env->empty()) {
    found.push_back(fmt::format("{} environment variables", env->size()));
  }
  const yaml::Map* resources = container != nullptr ? mapAt(*container, "resources") : nullptr;
  const yaml::Map* limits = resources != nullptr ? mapAt(*resources, "limits") : nullptr;
  if (const std::string* cpu = textAt(limits, "cpu"); cpu != nullptr && *cpu != "500m") {
    found.push_back("custom CPU limits");
  }
  if (const std::string* mem = textAt(limits, "memory"); mem != nullptr && *mem != "512Mi") {
    found.push_back("custom memory limits");
  }
  if (enabledAt(mapAt(root, "configmap"))) found.push_back("ConfigMap enabled");
  if (enabledAt(mapAt(root, "monitoring"))) found.push_back("monitoring enabled");
  auto secrets = root.find("secrets");
  if (secrets != root.end() && secrets->second.Is<yaml::List>() &&
      !secrets->second.As<yaml::List>().empty()) {
    found.push_back(fmt::format("{} secret references", secrets->second.As<yaml::List>().size()));
  }
  return found;
}

}  // namespace quarvel::config

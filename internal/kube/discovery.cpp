/*
 * Asks kubectl what a cluster serves and whether the target namespace exists, and creates that
 * namespace. Each call builds an argument list, adds --context only when the client names one, and
 * runs kubectl through the given runner under the client's deadline. A nonzero exit becomes an
 * "exit status N" error before any output is read. Served passes the text to ParseAPIResources,
 * which keeps (API version, kind) pairs in a ServedKinds set.
 */
#include "internal/kube/discovery.hpp"

#include <fmt/format.h>

#include <cctype>
#include <vector>

namespace quarvel::kube {

namespace {

constexpr const char* kKubectl = "kubectl";
// Discovery reads one document per API group: each request gets the time a
// look at the pods gets.
constexpr const char* kRequestTimeout = "--request-timeout=10s";

// Splits on runs of spaces and tabs, so table padding yields no empty fields: "  a\tb " gives
// {"a", "b"}.
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    std::size_t end = at;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    if (end > at) out.push_back(line.substr(at, end - at));
    at = end;
  }
  return out;
}

// The first character must be an upper-case letter and the rest only letters and digits:
// "Deployment" passes, "deploy" does not.
bool isKind(std::string_view s) {
  if (s.empty() || std::isupper(static_cast<unsigned char>(s[0])) == 0) return false;
  for (char c : s) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) return false;
  }
  return true;
}

// "v1", "apps/v1", "route.openshift.io/v1", "autoscaling/v2beta2".
bool isApiVersion(std::string_view s) {
  // Only the part after the last slash must be "v" plus at least one character. The whole string
  // may hold only lower-case letters, digits, '.', '-' and '/', so "APIVERSION" fails.
  std::size_t slash = s.rfind('/');
  std::string_view version = slash == std::string_view::npos ? s : s.substr(slash + 1);
  if (version.size() < 2 || version[0] != 'v') return false;
  for (char c : s) {
    if (std::islower(static_cast<unsigned char>(c)) == 0 &&
        std::isdigit(static_cast<unsigned char>(c)) == 0 && c != '.' && c != '-' && c != '/') {
      return false;
    }
  }
  return true;
}

void addContext(const Client& client, std::vector<std::string>& args) {
  if (!client.Context.empty()) {
    args.push_back("--context");
    args.push_back(client.Context);
  }
}

}  // namespace

void ServedKinds::Add(std::string api_version, std::string kind) {
  kinds_.emplace(std::move(api_version), std::move(kind));
}

bool ServedKinds::Serves(const std::string& api_version, const std::string& kind) const {
  return kinds_.count({api_version, kind}) != 0;
}

Result<ServedKinds> ParseAPIResources(std::string_view text) {
  ServedKinds served;
  const Error notAList("not a resource list", ErrorKind::InvalidInput);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::vector<std::string_view> f = fields(text.substr(start, end - start));
    start = end + 1;
    // Blank lines, such as the empty piece after the final newline, are skipped.
    if (f.empty()) continue;
    // NAME [SHORTNAMES] APIVERSION NAMESPACED KIND
    if (f.size() < 4 || f.size() > 5) return notAList;
    // Fields are counted from the end because SHORTNAMES may be absent. "bindings v1 true Binding"
    // (4 fields) and "deployments deploy apps/v1 true Deployment" (5 fields) both end in version,
    // namespaced, kind.
    std::string_view kind = f[f.size() - 1];
    std::string_view namespaced = f[f.size() - 2];
    std::string_view version = f[f.size() - 3];
    if (!isKind(kind) || (namespaced != "true" && namespaced != "false") ||
        !isApiVersion(version)) {
      return notAList;
    }
    served.Add(std::string(version), std::string(kind));
  }
  // Text with no rows, such as "" or "\n", fails too.
  if (served.Empty()) return notAList;
  return served;
}

Result<ServedKinds> Served(const Client& client, const process::Runner& runner) {
  std::vector<std::string> args = {"api-resources", "--no-headers", kRequestTimeout};
  addContext(client, args);
  auto got = runner.OutputUntil(kKubectl, args, std::nullopt, client.Within);
  // A runner failure, such as kubectl not starting, gets kind NotFound.
  if (!got) return got.error().withKind(ErrorKind::NotFound);
  if (got->exitCode != 0) {
    return Error(fmt::format("exit status {}", got->exitCode));
  }
  return ParseAPIResources(got->out);
}

Result<bool> NamespaceExists(const Client& client, const process::Runner& runner) {
  std::vector<std::string> args = {"get",  "namespace",          client.Namespace, "-o",
                                   "name", "--ignore-not-found", kRequestTimeout};
  addContext(client, args);
  auto got = runner.OutputUntil(kKubectl, args, std::nullopt, client.Within);
  // Unlike in Served, a start failure keeps its own kind here.
  if (!got) return got.error();
  if (got->exitCode != 0) {
    return Error(fmt::format("exit status {}", got->exitCode));
  }
  // With --ignore-not-found, kubectl prints nothing for a missing namespace; only the exact
  // "namespace/<ns>\n" means the namespace exists.
  if (got->out.empty()) return false;
  if (got->out == "namespace/" + client.Namespace + "\n") return true;
  return Error("not a namespace name", ErrorKind::InvalidInput);
}

std::string NamespaceManifest(const std::string& name) {
  std::string quoted;
  for (char c : name) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      quoted += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
    } else {
      quoted += c;
    }
  }
  return fmt::format(R"({{"apiVersion":"v1","kind":"Namespace","metadata":{{"name":"{}"}}}})",
                     quoted) +
         "\n";
}

Status CreateNamespace(const Client& client, const process::Runner& runner) {
  // The object from standard input, as apply sends its objects: one way of
  // writing to the API server for every request deploy makes.
  std::vector<std::string> args = {"create", "-f", "-"};
  addContext(client, args);
  // The manifest reaches kubectl on standard input, which "-f -" reads.
  return runner.RunUntil(kKubectl, args, NamespaceManifest(client.Namespace), client.Within);
}

}  // namespace quarvel::kube

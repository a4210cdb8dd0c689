// The checks of the compliance sets: auditing, change control, credentials
// kept out of plain values, TLS on every exposure and data classification.
#include <algorithm>
#include <array>
#include <charconv>

#include <fmt/format.h>

#include "internal/policy/checks.hpp"
#include "internal/policy/nodes.hpp"
#include "internal/text/text.hpp"

namespace quarvel::policy::checks {

namespace {

using nodes::Get;
using nodes::Text;

// Parts of an environment variable's name that mark it as a credential.
constexpr std::array<std::string_view, 10> kCredentialWords = {
    "password", "passwd",      "secret",     "token",      "apikey",
    "api_key",  "private_key", "privatekey", "credential", "access_key"};

// Lowercases the name and looks for each word as a substring, so "DB_PASSWORD" and "GithubToken"
// both match, and so does any name that merely contains a word, such as "TOKEN_TTL". An empty name
// never matches.
bool credentialLike(std::string_view name) {
  std::string lower = text::ToLower(name);
  return std::any_of(kCredentialWords.begin(), kCredentialWords.end(),
                     [&](std::string_view word) { return lower.find(word) != std::string::npos; });
}

// Gives the fallback when the key is absent and also when it holds a value that is not text, so a
// numeric retentionPeriod of 90 reads as the fallback.
std::string textParameter(const PolicyConfig& policy, const std::string& key,
                          const std::string& fallback) {
  auto it = policy.Parameters.find(key);
  if (it == policy.Parameters.end() || !it->second.Is<std::string>()) return fallback;
  return it->second.As<std::string>();
}

// The hosts of a sequence node of texts.
std::vector<std::string> texts(const yaml::Node* list) {
  std::vector<std::string> out;
  // A null or non-sequence node gives an empty list. Each item is resolved before its text is
  // read, so aliased entries count too.
  if (list == nullptr || list->kind != yaml::NodeKind::Sequence) return out;
  for (const auto& item : list->items) out.push_back(Text(&item->Resolved()));
  return out;
}

}  // namespace

// Turns a count with a one-letter unit into hours: "90d" is 90 × 24 = 2160 and "7y" is 7 × 8760 =
// 61320, a year being 365 days. Uppercase units, fractions such as "1.5d" and counts too large for
// unsigned long all give nullopt.
std::optional<double> ParseRetentionHours(std::string_view period) {
  // A bare unit such as "d" or an empty text has no count to read.
  if (period.size() < 2) return std::nullopt;
  double unit = 0;
  switch (period.back()) {
    case 'h':
      unit = 1;
      break;
    case 'd':
      unit = 24;
      break;
    case 'w':
      unit = 24 * 7;
      break;
    case 'y':
      unit = 24 * 365;
      break;
    default:
      return std::nullopt;
  }
  period.remove_suffix(1);
  unsigned long count = 0;
  auto [end, error] = std::from_chars(period.data(), period.data() + period.size(), count);
  // The end check rejects trailing text: after "9x0d" loses its unit, from_chars reads only the 9
  // and stops at the "x".
  if (error != std::errc() || end != period.data() + period.size()) return std::nullopt;
  return static_cast<double>(count) * unit;
}

void AuditLogging(const Object& /*object*/, const std::vector<Object>& /*all*/,
                  const PolicyConfig& policy, const CheckContext& context,
                  std::vector<Finding>& found) {
  const std::string& file = context.AuditFile;
  if (!context.AuditFound) {
    found.push_back({"", fmt::format("auditing is not enabled: there is no {}", file), file, 0});
    return;
  }
  if (!context.AuditEnabled) {
    found.push_back(
        {"", fmt::format("auditing is not enabled in {}", file), file, context.AuditEnabledLine});
    return;
  }
  const std::string wanted = textParameter(policy, "retentionPeriod", "");
  // No retentionPeriod parameter, or one that is not text, means retention is not checked.
  if (wanted.empty()) return;
  std::optional<double> need = ParseRetentionHours(wanted);
  std::optional<double> have = ParseRetentionHours(context.AuditRetention);
  // An unreadable configured retention is reported even when the wanted period is also unreadable.
  // A readable retention paired with an unreadable wanted period reports nothing.
  if (!have) {
    found.push_back({"",
                     fmt::format("audit retention {:?} is not a period such as 90d or 7y",
                                 context.AuditRetention),
                     file, context.AuditRetentionLine});
  } else if (need && *have < *need) {
    found.push_back(
        {"", fmt::format("audit retention {} is shorter than {}", context.AuditRetention, wanted),
         file, context.AuditRetentionLine});
  }
}

// Applies only to prod deploys made without --description. The object's change-cause annotation
// can stand in for the description.
void ChangeControl(const Object& object, const std::vector<Object>& /*all*/,
                   const PolicyConfig& /*policy*/, const CheckContext& context,
                   std::vector<Finding>& found) {
  // Governance keeps prod deploys to the pipeline road with approval; what a
  // deploy itself must carry is the description of its change.
  if (context.Environment != "prod" || !context.Description.empty()) return;
  const yaml::Node* annotations = nodes::At(object.Root.get(), "metadata.annotations");
  // The annotation key contains dots, so it is passed whole to Get on the annotations node.
  if (!Text(Get(annotations, "kubernetes.io/change-cause")).empty()) return;
  found.push_back({"metadata.annotations.kubernetes.io/change-cause",
                   "a prod deploy needs a description of the change (--description)"});
}

// Reports each env entry of each container whose name looks like a credential and that sets
// "value". Entries that only use valueFrom are not reported, because only "value" is looked at.
void PlainCredentials(const Object& object, const std::vector<Object>& /*all*/,
                      const PolicyConfig& /*policy*/, const CheckContext& /*context*/,
                      std::vector<Finding>& found) {
  nodes::PodSpec pod = nodes::PodSpecOf(object);
  nodes::ForEachContainer(pod, [&](const yaml::Node& container, const std::string& path) {
    const yaml::Node* env = Get(&container, "env");
    if (env == nullptr || env->kind != yaml::NodeKind::Sequence) return;
    for (std::size_t i = 0; i < env->items.size(); ++i) {
      const yaml::Node& variable = env->items[i]->Resolved();
      std::string name = Text(Get(&variable, "name"));
      if (!credentialLike(name) || !nodes::IsSet(Get(&variable, "value"))) continue;
      // The index is the entry's position in env, so the path points at it, for example
      // "<container path>.env[2].value".
      found.push_back({fmt::format("{}.env[{}].value", path, i),
                       fmt::format("{} holds a plain value; use a secret reference", name)});
    }
  });
}

// A Route only needs a non-empty tls.termination. For any other kind, each rule host must appear
// exactly in some spec.tls[].hosts list. The match is on the whole string, so a TLS host of
// "*.example.com" does not cover a rule host of "shop.example.com".
void TLSExposure(const Object& object, const std::vector<Object>& /*all*/,
                 const PolicyConfig& /*policy*/, const CheckContext& /*context*/,
                 std::vector<Finding>& found) {
  const yaml::Node* spec = Get(object.Root.get(), "spec");
  if (object.Kind == "Route") {
    if (Text(nodes::At(spec, "tls.termination")).empty()) {
      found.push_back({"spec.tls", "the route does not terminate TLS"});
    }
    return;
  }
  std::vector<std::string> covered;
  const yaml::Node* tls = Get(spec, "tls");
  if (tls != nullptr && tls->kind == yaml::NodeKind::Sequence) {
    for (const auto& entry : tls->items) {
      for (std::string& host : texts(Get(&entry->Resolved(), "hosts"))) covered.push_back(host);
    }
  }
  const yaml::Node* rules = Get(spec, "rules");
  bool any = false;
  if (rules != nullptr && rules->kind == yaml::NodeKind::Sequence) {
    for (std::size_t i = 0; i < rules->items.size(); ++i) {
      std::string host = Text(Get(&rules->items[i]->Resolved(), "host"));
      // Rules without a host are skipped and do not count toward `any`.
      if (host.empty()) continue;
      any = true;
      if (std::find(covered.begin(), covered.end(), host) == covered.end()) {
        found.push_back({fmt::format("spec.rules[{}].host", i),
                         fmt::format("host {} is served without TLS", host)});
      }
    }
  }
  // A single finding for the whole object, given only when no rule names a host and there are no
  // TLS entries. Hostless rules next to a non-empty tls list pass.
  if (!any && (tls == nullptr || tls->kind != yaml::NodeKind::Sequence || tls->items.empty())) {
    found.push_back({"spec.tls", "the ingress does not terminate TLS"});
  }
}

void DataClassification(const Object& object, const std::vector<Object>& /*all*/,
                        const PolicyConfig& policy, const CheckContext& /*context*/,
                        std::vector<Finding>& found) {
  // The label key comes from requiredLabel. A label that is present but has an empty value counts
  // as missing.
  const std::string label = textParameter(policy, "requiredLabel", "data-classification");
  if (!Text(Get(nodes::At(object.Root.get(), "metadata.labels"), label)).empty()) return;
  found.push_back({"metadata.labels", fmt::format("no {} label", label)});
}

}  // namespace quarvel::policy::checks

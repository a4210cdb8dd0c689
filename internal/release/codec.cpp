// A record's way into a Secret and back: JSON, compressed with zlib, then
// base64 because Secret data holds base64 text.
#include <sha2.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "internal/release/record.hpp"

namespace quarvel::release {

namespace {

using nlohmann::json;

// A record is small (one application's manifests); the bound keeps a
// hostile Secret from inflating into all the memory there is.
constexpr std::size_t kMaxInflated = 64U << 20;

// The standard base64 alphabet: a 6-bit value is its index here, and the decoder looks characters
// up by find.
constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Encodes each group of three bytes as four characters. The reserve covers the padded length: 5
// bytes give (5+2)/3*4 = 8.
std::string base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    auto n = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
             static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
             static_cast<unsigned char>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out.push_back(kAlphabet[(n >> shift) & 63]);
  }
  // One leftover byte gives two characters and "==", and two leftover bytes give three characters
  // and "=".
  if (std::size_t rest = bytes.size() - i; rest > 0) {
    std::uint32_t n = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (rest == 2) n |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    out.push_back(kAlphabet[(n >> 18) & 63]);
    out.push_back(kAlphabet[(n >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(n >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

// Collects 6 bits per character and emits a byte whenever 8 or more are pending. The first '='
// ends the input whatever follows, and leftover bits fewer than 8 are dropped: "TWE=" holds 18
// bits and gives two bytes. Any character outside the alphabet, newlines included, fails the
// decode.
Result<std::string> base64Decode(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t n = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    std::size_t value = kAlphabet.find(c);
    if (value == std::string_view::npos) return Error("not base64", ErrorKind::InvalidInput);
    n = (n << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((n >> bits) & 0xFF));
    }
  }
  return out;
}

// compressBound gives the largest possible output for this input, and the string is then cut to
// the size compress2 reports.
std::string compress(std::string_view bytes) {
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(size, '\0');
  // Z_OK is the only outcome with a bound-sized buffer and memory to spare.
  ::compress2(reinterpret_cast<Bytef*>(out.data()), &size,
              reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()),
              Z_BEST_COMPRESSION);
  out.resize(size);
  return out;
}

// Inflates into a 64 KiB buffer and appends each pass. The loop runs while zlib reports Z_OK;
// passing kMaxInflated forces Z_MEM_ERROR to stop it. Any end other than Z_STREAM_END, such as
// truncated input or the size bound, becomes the same InvalidInput error. inflateEnd runs on every
// path after a successful init.
Result<std::string> inflate(std::string_view bytes) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return Error("cannot start zlib");
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  std::string out;
  std::array<char, 65536> buffer{};
  int code = Z_OK;
  while (code == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
    stream.avail_out = static_cast<uInt>(buffer.size());
    code = ::inflate(&stream, Z_NO_FLUSH);
    out.append(buffer.data(), buffer.size() - stream.avail_out);
    if (out.size() > kMaxInflated) code = Z_MEM_ERROR;
  }
  inflateEnd(&stream);
  if (code != Z_STREAM_END) return Error("not a compressed record", ErrorKind::InvalidInput);
  return out;
}

// Objects keep only apiVersion, kind and name, which is all fromSecret reads back.
json toJson(const Record& r) {
  json objects = json::array();
  for (const Object& o : r.Objects) {
    objects.push_back({{"apiVersion", o.ApiVersion}, {"kind", o.Kind}, {"name", o.Name}});
  }
  json j = {{"revision", r.Revision},
            {"time", r.Time},
            {"user", r.User},
            {"host", r.Host},
            {"environment", r.Environment},
            {"context", r.Context},
            {"namespace", r.Namespace},
            {"projectSha256", r.ProjectSha256},
            {"manifests", r.Manifests},
            {"objects", objects},
            {"images", r.Images},
            {"description", r.Description},
            {"outcome", r.Outcome}};
  // Written only when there is one, so records of other runs stay as they were.
  if (!r.Approval.empty()) j["approval"] = r.Approval;
  if (!r.Pipeline.empty()) j["pipeline"] = r.Pipeline;
  return j;
}

// A missing key or a value that is not a string both give an empty string, so old or foreign
// records decode with blanks instead of failing.
std::string text(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A Secret's record, or nothing when it is not one this version can read.
std::optional<Record> fromSecret(const json& secret) {
  // Each check returns nullopt instead of an error, so FromSecretList skips the item: wrong type
  // label, no string data.release, bad base64, bad zlib or JSON, or a revision that is not an
  // integer.
  if (!secret.is_object() || text(secret, "type") != "quarvel/release.v1") return std::nullopt;
  const json* data = secret.contains("data") ? &secret["data"] : nullptr;
  if (!data || !data->is_object() || !data->contains("release")) return std::nullopt;
  const json& encoded = (*data)["release"];
  if (!encoded.is_string()) return std::nullopt;
  auto raw = base64Decode(encoded.get<std::string>());
  if (!raw) return std::nullopt;
  auto inflated = inflate(*raw);
  if (!inflated) return std::nullopt;
  // With exceptions off, parse returns a discarded value on bad JSON, which is not an object and
  // so fails the check below.
  json j = json::parse(*inflated, nullptr, false);
  if (!j.is_object() || !j.contains("revision") || !j["revision"].is_number_integer()) {
    return std::nullopt;
  }
  Record r;
  r.Revision = j["revision"].get<std::int64_t>();
  r.Time = text(j, "time");
  r.User = text(j, "user");
  r.Host = text(j, "host");
  r.Environment = text(j, "environment");
  r.Context = text(j, "context");
  r.Namespace = text(j, "namespace");
  r.ProjectSha256 = text(j, "projectSha256");
  r.Manifests = text(j, "manifests");
  r.Description = text(j, "description");
  r.Outcome = text(j, "outcome");
  r.Approval = text(j, "approval");
  r.Pipeline = text(j, "pipeline");
  if (j.contains("objects") && j["objects"].is_array()) {
    for (const json& o : j["objects"]) {
      if (!o.is_object()) continue;
      Object object{text(o, "apiVersion"), text(o, "kind"), text(o, "name")};
      // Objects without a kind or a name are dropped, and so are image entries that are not
      // strings.
      if (!object.Kind.empty() && !object.Name.empty()) r.Objects.push_back(std::move(object));
    }
  }
  if (j.contains("images") && j["images"].is_array()) {
    for (const json& image : j["images"]) {
      if (image.is_string()) r.Images.push_back(image.get<std::string>());
    }
  }
  // The label is the record's state now; the content keeps how it began.
  const json& labels = secret["metadata"]["labels"];
  r.Status = labels.is_object() ? text(labels, "status") : std::string();
  // A Secret without a status label falls back to the outcome stored in the content.
  if (r.Status.empty()) r.Status = r.Outcome;
  return r;
}

}  // namespace

// Revision 3 of "shop" gives "shop.quarvel.v3".
std::string SecretName(const std::string& app, std::int64_t revision) {
  return fmt::format("{}.quarvel.v{}", app, revision);
}

// Matches the owner and app labels ToSecret writes.
std::string Selector(const std::string& app) { return "owner=quarvel,app=" + app; }

// The release data is toJson, dumped, compressed, then base64-encoded; fromSecret undoes these
// steps in reverse order. The status and revision also go into labels, as text.
std::string ToSecret(const Record& record, const std::string& app) {
  json secret = {{"apiVersion", "v1"},
                 {"kind", "Secret"},
                 {"metadata",
                  {{"name", SecretName(app, record.Revision)},
                   {"labels",
                    {{"owner", "quarvel"},
                     {"app", app},
                     {"revision", std::to_string(record.Revision)},
                     {"status", record.Status}}}}},
                 {"type", "quarvel/release.v1"},
                 {"data", {{"release", base64Encode(compress(toJson(record).dump()))}}}};
  return secret.dump();
}

Result<std::vector<Record>> FromSecretList(std::string_view answer) {
  // A parse failure, or a reply without an items array, is an error. Items that are not readable
  // records are skipped.
  json list = json::parse(answer, nullptr, false);
  if (!list.is_object() || !list.contains("items") || !list["items"].is_array()) {
    return Error("the answer is not a list of Secrets", ErrorKind::InvalidInput);
  }
  std::vector<Record> records;
  for (const json& item : list["items"]) {
    if (auto record = fromSecret(item)) records.push_back(std::move(*record));
  }
  // Ascending by revision; std::sort is not stable, so records sharing a revision have no set
  // order.
  std::sort(records.begin(), records.end(),
            [](const Record& a, const Record& b) { return a.Revision < b.Revision; });
  return records;
}

// Lowercases the ASCII letters of the kind and appends the API group when apiVersion has one:
// Deployment in "apps/v1" gives "deployment.apps", and Secret in "v1" gives "secret".
std::string TypeOf(const Object& object) {
  std::string type;
  for (char c : object.Kind) {
    type.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  if (auto slash = object.ApiVersion.find('/'); slash != std::string::npos) {
    type += "." + object.ApiVersion.substr(0, slash);
  }
  return type;
}

// Scans line by line. It skips leading spaces (not tabs) and one "- ", keeps lines that then start
// with "image: ", and strips one pair of matching quotes. For example, `    - image: "app:stable"`
// gives app:stable. Duplicates keep only their first occurrence, in order of appearance.
std::vector<std::string> ImagesOf(std::string_view manifests) {
  std::vector<std::string> images;
  std::size_t start = 0;
  while (start < manifests.size()) {
    std::size_t end = manifests.find('\n', start);
    if (end == std::string_view::npos) end = manifests.size();
    std::string_view line = manifests.substr(start, end - start);
    start = end + 1;
    std::size_t first = line.find_first_not_of(' ');
    if (first == std::string_view::npos) continue;
    line.remove_prefix(first);
    if (line.substr(0, 2) == "- ") line.remove_prefix(2);
    if (line.substr(0, 7) != "image: ") continue;
    std::string image(line.substr(7));
    if (image.size() >= 2 && (image.front() == '"' || image.front() == '\'') &&
        image.back() == image.front()) {
      image = image.substr(1, image.size() - 2);
    }
    if (std::find(images.begin(), images.end(), image) == images.end()) images.push_back(image);
  }
  return images;
}

std::string Sha256Hex(std::string_view bytes) {
  // SHA256Data writes the digest as a null-terminated hex string, and SHA256_DIGEST_STRING_LENGTH
  // includes room for the terminator.
  std::array<char, SHA256_DIGEST_STRING_LENGTH> hex{};
  SHA256Data(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), hex.data());
  return std::string(hex.data());
}

}  // namespace quarvel::release

// The reader: libyaml's event stream turned into a tree of Nodes.

#include <yaml.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "internal/memhint/memhint.hpp"
#include "internal/yaml/resolve.hpp"
#include "internal/yaml/yaml.hpp"

namespace quarvel::yaml {
namespace {

// Deeper nesting is refused so that the recursive walks over the tree (the
// decoders, the duplicate check, the destructor) stay within the stack.
constexpr std::size_t kMaxDepth = 1000;

// Owns a libyaml parser for the length of one Parse call.
class EventParser {
 public:
  explicit EventParser(std::string_view text) : chunk_(text) {
    yaml_parser_initialize(&parser_);
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()),
                                 text.size());
  }
  // Input pulled from `read` as libyaml needs it; a read error ends the
  // parse and is what Failure reports.
  explicit EventParser(const Reader& read) : read_(&read) {
    yaml_parser_initialize(&parser_);
    yaml_parser_set_input(&parser_, &EventParser::pull, this);
  }
  ~EventParser() { yaml_parser_delete(&parser_); }
  EventParser(const EventParser&) = delete;
  EventParser& operator=(const EventParser&) = delete;

  bool Next(yaml_event_t* event) { return yaml_parser_parse(&parser_, event) != 0; }

  // The failure in the form YAML users know: the line (libyaml's 0-based
  // context line, or the problem line, moved to 1-based for scanner errors
  // only) and libyaml's problem text.
  Error Failure() const {
    if (read_error_) return *read_error_;
    int line = 0;
    if (parser_.context_mark.line != 0) {
      line = static_cast<int>(parser_.context_mark.line);
    } else if (parser_.problem_mark.line != 0) {
      line = static_cast<int>(parser_.problem_mark.line);
    }
    if (line != 0 && parser_.error == YAML_SCANNER_ERROR) ++line;
    // As for the other errors, the first line goes unnamed: a one-line text
    // (a --set value) needs no place.
    if (parser_.error == YAML_READER_ERROR && readerLine() > 1) line = readerLine();
    std::string where = line != 0 ? fmt::format("line {}: ", line) : "";
    const char* problem = parser_.problem;
    return Error(fmt::format("yaml: {}{}", where,
                             problem != nullptr ? problem : "unknown problem parsing YAML content"))
        .atLine(line);
  }

 private:
  static int pull(void* data, unsigned char* buffer, size_t size, size_t* size_read) {
    auto* self = static_cast<EventParser*>(data);
    Result<std::size_t> n = (*self->read_)(reinterpret_cast<char*>(buffer), size);
    if (!n) {
      self->read_error_ = n.error();
      return 0;
    }
    *size_read = *n;
    // Only the newlines are counted of what went before the piece now read:
    // a reader error names its byte, which is in the piece being decoded.
    self->linesBefore_ += std::count(self->chunk_.begin(), self->chunk_.end(), '\n');
    self->chunkStart_ += self->chunk_.size();
    self->kept_.assign(reinterpret_cast<const char*>(buffer), *n);
    self->chunk_ = self->kept_;
    return 1;
  }

  // The 1-based line of the byte a reader error is about (bytes that are
  // not UTF-8 have an offset, not a line); 0 when it is not in the piece
  // at hand.
  int readerLine() const {
    const std::size_t offset = parser_.problem_offset;
    if (offset < chunkStart_ || offset - chunkStart_ > chunk_.size()) return 0;
    const std::string_view before = chunk_.substr(0, offset - chunkStart_);
    return static_cast<int>(linesBefore_ + std::count(before.begin(), before.end(), '\n') + 1);
  }

  yaml_parser_t parser_{};
  const Reader* read_ = nullptr;
  std::optional<Error> read_error_;
  // The piece of input libyaml decodes now (the whole text for a string),
  // where it starts, and the newlines before it.
  std::string_view chunk_;
  std::string kept_;
  std::size_t chunkStart_ = 0;
  std::size_t linesBefore_ = 0;
};

// Frees a libyaml event when it goes out of scope.
struct EventGuard {
  yaml_event_t* event;
  ~EventGuard() { yaml_event_delete(event); }
};

std::string text(const unsigned char* s) {
  return s != nullptr ? std::string(reinterpret_cast<const char*>(s)) : std::string();
}

ScalarStyle styleOf(yaml_scalar_style_t style) {
  switch (style) {
    case YAML_SINGLE_QUOTED_SCALAR_STYLE:
      return ScalarStyle::SingleQuoted;
    case YAML_DOUBLE_QUOTED_SCALAR_STYLE:
      return ScalarStyle::DoubleQuoted;
    case YAML_LITERAL_SCALAR_STYLE:
      return ScalarStyle::Literal;
    case YAML_FOLDED_SCALAR_STYLE:
      return ScalarStyle::Folded;
    default:
      return ScalarStyle::Plain;
  }
}

std::shared_ptr<Node> newNode(NodeKind kind, const yaml_event_t& event, const unsigned char* tag) {
  auto node = std::make_shared<Node>();
  node->kind = kind;
  node->line = static_cast<int>(event.start_mark.line) + 1;
  node->column = static_cast<int>(event.start_mark.column) + 1;
  if (tag != nullptr) node->tag = detail::ShortTag(reinterpret_cast<const char*>(tag));
  return node;
}

// Marks an anchored node and everything in it as reachable through aliases.
// A node already marked heads a subtree marked before, so each node is
// visited once however anchors nest.
void markShared(Node& anchored) {
  std::vector<Node*> pending{&anchored};
  while (!pending.empty()) {
    Node* node = pending.back();
    pending.pop_back();
    node->shared = true;
    for (const auto& item : node->items) {
      if (!item->shared) pending.push_back(item.get());
    }
  }
}

// Reports every key given twice in one mapping, each later occurrence
// against each earlier one.
void checkMapping(const Node& node, std::vector<Mismatch>& errors) {
  if (node.items.size() > 2) {
    // A first pass only looks for any repetition, so that the common case
    // costs one hash lookup per key.
    std::unordered_set<std::string_view> keys;
    keys.reserve(node.items.size() / 2);
    bool repeated = false;
    for (std::size_t i = 0; i + 1 < node.items.size() && !repeated; i += 2) {
      const Node& key = *node.items[i];
      if (key.kind == NodeKind::Scalar) repeated = !keys.insert(key.value).second;
    }
    if (repeated) {
      std::unordered_map<std::string_view, std::vector<std::size_t>> seen;
      for (std::size_t i = 0; i + 1 < node.items.size(); i += 2) {
        const Node& key = *node.items[i];
        if (key.kind == NodeKind::Scalar) seen[key.value].push_back(i);
      }
      for (std::size_t i = 0; i + 1 < node.items.size(); i += 2) {
        const Node& first = *node.items[i];
        if (first.kind != NodeKind::Scalar) continue;
        for (std::size_t j : seen[first.value]) {
          if (j <= i) continue;
          errors.push_back(Mismatch{node.items[j]->line,
                                    fmt::format("mapping key {} already defined at line {}",
                                                detail::QuoteLiteral(first.value), first.line)});
        }
      }
    }
  }
}

// Checks all mappings, outer ones before those nested in them. The walk keeps
// its own stack: documents may nest deeper than the call stack would allow.
void collectDuplicates(const Node& root, std::vector<Mismatch>& errors) {
  std::vector<const Node*> pending{&root};
  while (!pending.empty()) {
    const Node* node = pending.back();
    pending.pop_back();
    if (node->kind == NodeKind::Alias) continue;  // the anchored node is checked where it stands
    if (node->kind == NodeKind::Mapping) checkMapping(*node, errors);
    for (auto it = node->items.rbegin(); it != node->items.rend(); ++it)
      pending.push_back(it->get());
  }
}

// Builds the node tree of one document from the parser's events, keeping
// track of open collections, anchors and the depth aliases can reach.
class TreeBuilder {
 public:
  // Takes one event; fails on a depth over the limit or an unknown anchor.
  Status Take(const yaml_event_t& event) {
    switch (event.type) {
      case YAML_SCALAR_EVENT:
        scalar(event);
        return Ok();
      case YAML_SEQUENCE_START_EVENT:
      case YAML_MAPPING_START_EVENT:
        return open(event);
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT:
        close();
        return Ok();
      case YAML_ALIAS_EVENT:
        return alias(event);
      default:
        return Ok();
    }
  }

  std::shared_ptr<Node> Root() const { return root_; }

 private:
  struct Anchor {
    std::shared_ptr<Node> node;
    std::size_t height = 0;
  };

  void scalar(const yaml_event_t& event) {
    const auto& s = event.data.scalar;
    auto node = newNode(NodeKind::Scalar, event, s.tag);
    node->style = styleOf(s.style);
    memhint::ReserveText(node->value, s.length);
    node->value.assign(reinterpret_cast<const char*>(s.value), s.length);
    if (s.anchor != nullptr) {
      node->shared = true;
      anchors_[text(s.anchor)] = Anchor{node, 0};
    }
    attach(node);
  }

  Status open(const yaml_event_t& event) {
    const bool seq = event.type == YAML_SEQUENCE_START_EVENT;
    if (stack_.size() >= kMaxDepth) return tooDeep(event);
    auto node = newNode(seq ? NodeKind::Sequence : NodeKind::Mapping, event,
                        seq ? event.data.sequence_start.tag : event.data.mapping_start.tag);
    attach(node);
    stack_.push_back(node);
    heights_.push_back(0);
    stack_anchors_.push_back(
        text(seq ? event.data.sequence_start.anchor : event.data.mapping_start.anchor));
    return Ok();
  }

  // An anchor names its node once the node is complete, so a node cannot
  // contain an alias of itself.
  void close() {
    const std::size_t height = heights_.back() + 1;
    if (!stack_anchors_.back().empty()) {
      markShared(*stack_.back());
      anchors_[stack_anchors_.back()] = Anchor{stack_.back(), height};
    }
    stack_.pop_back();
    stack_anchors_.pop_back();
    heights_.pop_back();
    grow(height);
  }

  Status alias(const yaml_event_t& event) {
    std::string name = text(event.data.alias.anchor);
    auto it = anchors_.find(name);
    if (it == anchors_.end()) {
      return Error(fmt::format("yaml: unknown anchor '{}' referenced", name));
    }
    if (stack_.size() + it->second.height > kMaxDepth) return tooDeep(event);
    auto node = newNode(NodeKind::Alias, event, nullptr);
    node->target = it->second.node;
    attach(node);
    grow(it->second.height);
    return Ok();
  }

  static Error tooDeep(const yaml_event_t& event) {
    const int line = static_cast<int>(event.start_mark.line) + 1;
    return Error(fmt::format("yaml: line {}: exceeded max depth of {}", line, kMaxDepth))
        .atLine(line);
  }

  void attach(const std::shared_ptr<Node>& node) {
    if (stack_.empty()) {
      root_ = node;
    } else {
      stack_.back()->items.push_back(node);
    }
  }

  void grow(std::size_t height) {
    if (!heights_.empty() && heights_.back() < height) heights_.back() = height;
  }

  std::shared_ptr<Node> root_;
  std::vector<std::shared_ptr<Node>> stack_;
  std::vector<std::string> stack_anchors_;
  // How many levels of collections each open collection holds below it so
  // far, and each anchored node in all: an alias adds its node's levels to
  // the depth where it stands, and the walks over the tree follow aliases.
  std::vector<std::size_t> heights_;
  std::unordered_map<std::string, Anchor> anchors_;
};

Result<std::shared_ptr<Node>> parse(EventParser& parser, Documents documents,
                                    std::vector<Mismatch>* repeated) {
  TreeBuilder builder;
  bool ended = false;  // the first document is complete
  for (;;) {
    yaml_event_t event;
    if (!parser.Next(&event)) return parser.Failure();
    EventGuard guard{&event};
    if (event.type == YAML_STREAM_END_EVENT) break;
    if (ended) {
      // Only a file that holds one document may have no second one: a
      // second is refused where it starts, not ignored in silence.
      if (event.type == YAML_DOCUMENT_START_EVENT) {
        const int line = static_cast<int>(event.start_mark.line) + 1;
        return Error(fmt::format("yaml: line {}: a second document is not allowed here", line))
            .atLine(line);
      }
      continue;
    }
    if (Status taken = builder.Take(event); !taken) return taken.error();
    if (event.type == YAML_DOCUMENT_END_EVENT) {
      // Only the first document is read.
      if (documents == Documents::First) break;
      ended = true;
    }
  }

  std::shared_ptr<Node> root = builder.Root();
  if (root != nullptr) {
    std::vector<Mismatch> errors;
    collectDuplicates(*root, errors);
    if (repeated != nullptr) {
      std::move(errors.begin(), errors.end(), std::back_inserter(*repeated));
    } else if (!errors.empty()) {
      return MismatchReport(errors);
    }
  }
  return root;
}

}  // namespace

Result<std::shared_ptr<Node>> Parse(std::string_view text, Documents documents) {
  EventParser parser(text);
  return parse(parser, documents, nullptr);
}

Result<std::shared_ptr<Node>> ParseCollecting(std::string_view text,
                                              std::vector<Mismatch>& repeated) {
  EventParser parser(text);
  return parse(parser, Documents::First, &repeated);
}

Result<std::shared_ptr<Node>> ParseStream(const Reader& read, Documents documents) {
  EventParser parser(read);
  return parse(parser, documents, nullptr);
}

}  // namespace quarvel::yaml

// What a parsed template holds; shared by the parser and the executor.
#pragma once

#include <string>
#include <vector>

#include "internal/render/node.hpp"
#include "internal/render/template.hpp"

namespace quarvel::render {

struct Template::Impl {
  std::string name;
  std::string text;  // kept to turn byte offsets into lines and columns
  FuncMap funcs;
  std::vector<detail::Node> root;
};

namespace detail {

// Parses `text`; the error is the reason alone, with the line it occurred on.
struct ParseFailure {
  int line = 0;
  std::string reason;
};
bool ParseText(const std::string& text, const FuncMap& funcs, std::vector<Node>& root,
               ParseFailure& failure);

// Writes `text` in double quotes with escapes, the way messages show names.
std::string Quote(std::string_view text);

}  // namespace detail
}  // namespace quarvel::render

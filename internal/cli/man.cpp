// Manual pages in the man macro package, written from the same command tree
// and texts as help, so the two cannot disagree.
#include <algorithm>

#include <fmt/format.h>

#include "internal/cli/flags.hpp"
#include "internal/cli/tree.hpp"
#include "internal/text/text.hpp"

namespace quarvel::cli {

namespace {

// Text as roff input: backslashes and hyphens escaped (so that options and
// commands copy as typed), everything outside ASCII as a named glyph, and a
// control character at the start of a line disarmed.
std::string escape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    // A byte that does not start a character stands for itself.
    text::Rune r = text::DecodeRune(std::string_view(text).substr(i));
    const char32_t cp = r.code;
    // The loop relies on r.size being at least one to move forward.
    i += r.size;
    if (cp == '\\') {
      // In roff, \e prints a literal backslash.
      out += "\\e";
    } else if (cp == '-') {
      out += "\\-";
    } else if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else {
      // Each character outside ASCII becomes a glyph escape with at least four upper-case hex
      // digits; for example U+00E9 becomes \[u00E9].
      out += fmt::format("\\[u{:04X}]", static_cast<std::uint32_t>(cp));
    }
  }
  // Only the start of the whole string is checked, so multi-line text must be escaped one line at
  // a time, as the description does; \& keeps a leading dot or quote from being read as a request.
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

std::string pageName(const Command& cmd) {
  std::string name = cmd.CommandPath();
  // For example the path "app get pods" gives the page name "app-get-pods".
  std::replace(name.begin(), name.end(), ' ', '-');
  return name;
}

// The short description without the pictograms in front, for NAME.
std::string plainShort(const Command& cmd) {
  const std::string& s = cmd.Short();
  std::size_t start = 0;
  while (start < s.size() && !std::isalnum(static_cast<unsigned char>(s[start]))) ++start;
  return s.substr(start);
}

// The same filter and name order as the Available Commands list in help.
std::vector<const Command*> listedChildren(const Command& cmd) {
  std::vector<const Command*> shown;
  for (const auto& c : cmd.Commands()) {
    if (IsAvailable(*c) || c->Name() == "help") shown.push_back(c.get());
  }
  std::sort(shown.begin(), shown.end(),
            [](const Command* a, const Command* b) { return a->Name() < b->Name(); });
  return shown;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // With `<=` an empty text gives one empty line, and a text ending in a newline gives a final
  // empty line, which the description trims.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    out.push_back(std::move(line));
    start = end + 1;
  }
  return out;
}

// The long help as help prints it, line for line, without the blank lines
// around it.
std::string description(const Command& cmd) {
  std::vector<std::string> text = lines(cmd.Long().empty() ? cmd.Short() : cmd.Long());
  while (!text.empty() && text.front().empty()) text.erase(text.begin());
  while (!text.empty() && text.back().empty()) text.pop_back();
  // Fill mode is turned off so lines break as in help; each blank line becomes a .sp request.
  std::string out = ".nf\n";
  for (const std::string& line : text) out += line.empty() ? ".sp\n" : escape(line) + "\n";
  return out + ".fi\n";
}

std::string synopsis(const Command& cmd) {
  std::string out;
  std::string path = escape(cmd.CommandPath());
  if (cmd.Runnable() || cmd.Parent() == nullptr) {
    const std::string& use = cmd.Use();
    // The use text after its first blank follows the bold path; for example "get NAME" gives "NAME
    // [flags]" and "get" alone gives "[flags]".
    std::string rest = use.find(' ') == std::string::npos ? "" : use.substr(use.find(' ') + 1);
    if (rest.find("[flags]") == std::string::npos) rest += rest.empty() ? "[flags]" : " [flags]";
    out += fmt::format(".B {}\n{}\n", path, escape(rest));
  }
  if (!listedChildren(cmd).empty()) {
    // A .br keeps the two synopsis forms on separate lines.
    if (!out.empty()) out += ".br\n";
    out += fmt::format(".B {}\n[command]\n", path);
  }
  return out;
}

std::string options(std::vector<const Flag*> flags) {
  std::sort(flags.begin(), flags.end(),
            [](const Flag* a, const Flag* b) { return a->name < b->name; });
  std::string out;
  for (const Flag* f : flags) {
    // \fB and \fR switch bold on and off, and \- keeps the dashes as typed.
    std::string names = f->shorthand != 0 ? fmt::format("\\fB\\-{}\\fR, \\fB\\-\\-{}\\fR",
                                                        f->shorthand, escape(f->name))
                                          : fmt::format("\\fB\\-\\-{}\\fR", escape(f->name));
    if (std::string v = FlagValueName(*f); !v.empty()) names += fmt::format(" \\fI{}\\fR", v);
    out += fmt::format(".TP\n{}\n{}\n", names, escape(f->usage + FlagDefaultSuffix(*f)));
  }
  return out;
}

std::string seeAlso(const Command& cmd) {
  std::vector<std::string> refs;
  // SEE ALSO names the grandparent, the parent and then the listed children, with a comma after
  // every entry but the last, as in ".BR app-get (1),".
  if (const Command* parent = cmd.Parent()) {
    if (parent->Parent() != nullptr) refs.push_back(pageName(*parent->Parent()));
    refs.push_back(pageName(*parent));
  }
  for (const Command* c : listedChildren(cmd)) refs.push_back(pageName(*c));
  std::string out;
  for (std::size_t i = 0; i < refs.size(); ++i) {
    out += fmt::format(".BR {} (1){}\n", escape(refs[i]), i + 1 < refs.size() ? "," : "");
  }
  return out;
}

std::string page(Command& cmd, const ManHeader& header) {
  std::string name = pageName(cmd);
  std::string out = ".\\\" Written by quarvel from its command tree.\n";
  // The title is the upper-cased page name in section 1, followed by the header's date, source and
  // manual texts.
  out += fmt::format(".TH \"{}\" \"1\" \"{}\" \"{}\" \"{}\"\n", escape(text::ToUpper(name)),
                     escape(header.date), escape(header.source), escape(header.manual));
  // Names of commands and options are neither hyphenated nor stretched.
  out += ".nh\n.ad l\n";
  out += fmt::format(".SH NAME\n{} \\- {}\n", escape(name), escape(plainShort(cmd)));
  out += ".SH SYNOPSIS\n" + synopsis(cmd);
  out += ".SH DESCRIPTION\n" + description(cmd);
  if (auto children = listedChildren(cmd); !children.empty()) {
    out += ".SH COMMANDS\n";
    for (const Command* c : children) {
      out += fmt::format(".TP\n.BR {} (1)\n{}\n", escape(pageName(*c)), escape(c->Short()));
    }
  }
  // OwnFlags includes the help option added by PrepareTree, so every page has an OPTIONS section.
  std::vector<Flag*> own = cmd.OwnFlags();
  if (!own.empty()) out += ".SH OPTIONS\n" + options({own.begin(), own.end()});
  std::vector<const Flag*> inherited;
  for (const Command* c = cmd.Parent(); c != nullptr; c = c->Parent()) {
    for (const Flag* f : c->PersistentFlags()) inherited.push_back(f);
  }
  if (!inherited.empty()) out += ".SH GLOBAL OPTIONS\n" + options(inherited);
  if (std::string refs = seeAlso(cmd); !refs.empty()) out += ".SH SEE ALSO\n" + refs;
  return out;
}

// Pages are collected depth-first, parent before children, with the same filter as listedChildren,
// so every page named under COMMANDS is also written.
void collect(Command& cmd, const ManHeader& header, std::vector<ManPage>& pages) {
  pages.push_back({pageName(cmd) + ".1", page(cmd, header)});
  for (const auto& c : cmd.Commands()) {
    if (IsAvailable(*c) || c->Name() == "help") collect(*c, header, pages);
  }
}

}  // namespace

std::vector<ManPage> ManPages(Command& root, const ManHeader& header) {
  // The tree is prepared first so the help and completion commands and the help and version
  // options show up in the pages; preparing twice does nothing.
  PrepareTree(root);
  std::vector<ManPage> pages;
  collect(root, header, pages);
  return pages;
}

}  // namespace quarvel::cli

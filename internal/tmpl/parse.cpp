// Parsing: split the text into plain runs and {{actions}}, read each action
// into tokens and build the tree of conditions and loops.
#include <fmt/format.h>

#include <charconv>
#include <optional>

#include "internal/text/text.hpp"
#include "internal/tmpl/impl.hpp"

namespace quarvel::tmpl::detail {

namespace {

// One lexical unit of an action; its kind decides which of the extra fields carry meaning.
struct Token {
  enum class Kind {
    Field,
    Dot,
    Variable,
    Ident,
    Int,
    String,
    Pipe,
    Declare,
    Comma,
    LParen,
    RParen
  };
  Token(Kind k, std::size_t p, std::string t = {}) : kind(k), pos(p), text(std::move(t)) {}

  Kind kind;
  std::size_t pos = 0;
  std::string text;
  // Field and Variable: each link of the chain and where it starts. A
  // variable's own name is the first link.
  std::vector<std::string> links;
  std::vector<std::size_t> linkPos;
  std::int64_t integer = 0;
  std::string string;  // String: the unquoted value
};

// One piece of the split text: either a literal run (isText) or the token list of one {{...}}
// action.
struct Item {
  bool isText = false;
  std::size_t pos = 0;  // Text: its start; action: where "{{" stands
  std::string text;
  std::vector<Token> tokens;
};

bool isIdentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isIdentChar(char c) { return isIdentStart(c) || (c >= '0' && c <= '9'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Works in two phases: split() lexes the whole text into items_, then parseList consumes items_ in
// order through the shared cursor `next`. vars_ lists the variables declared so far so that each
// reference can be checked, and it is cut back when a control block closes.
class Parser {
 public:
  Parser(const std::string& text, const FuncMap& funcs, ParseFailure& failure)
      : text_(text), funcs_(funcs), failure_(failure) {}

  bool Run(std::vector<Node>& root) {
    if (!split()) return false;
    std::size_t next = 0;
    std::optional<std::string> stop;
    // With inControl false, an {{end}} or {{else}} at the top level fails.
    return parseList(root, next, false, stop);
  }

 private:
  bool fail(std::size_t pos, std::string reason) {
    failure_.line = 1;
    for (std::size_t i = 0; i < pos && i < text_.size(); ++i) {
      if (text_[i] == '\n') ++failure_.line;
    }
    failure_.reason = std::move(reason);
    return false;
  }

  // ---- lexing ---------------------------------------------------------------

  bool split() {
    std::size_t i = 0;
    while (i < text_.size()) {
      std::size_t open = text_.find("{{", i);
      if (open == std::string::npos) open = text_.size();
      // Any text before the next "{{" becomes a text item; when no "{{" remains, the rest of the
      // text is one item.
      if (open > i) items_.push_back(Item{true, i, text_.substr(i, open - i), {}});
      if (open == text_.size()) break;
      Item action{false, open, {}, {}};
      // lexAction sets i past "}}", so the loop resumes after the action.
      if (!lexAction(open + 2, action.tokens, i)) return false;
      items_.push_back(std::move(action));
    }
    return true;
  }

  // Reads the tokens of one action from `i` up to its "}}"; `end` is set past it.
  bool lexAction(std::size_t i, std::vector<Token>& tokens, std::size_t& end) {
    // start points at the "{{", so an unclosed action is reported on the line where it opens.
    const std::size_t start = i - 2;
    while (true) {
      if (i >= text_.size()) return fail(start, "unclosed action");
      if (isSpace(text_[i])) {
        ++i;
      } else if (text_.compare(i, 2, "}}") == 0) {
        end = i + 2;
        return true;
      } else if (!lexToken(i, tokens)) {
        return false;
      }
    }
  }

  // Reads the one token that starts at `i` and moves `i` past it.
  bool lexToken(std::size_t& i, std::vector<Token>& tokens) {
    const char c = text_[i];
    // A sign counts only when a digit follows; "-" alone falls through to the failure below.
    const bool signed_number =
        (c == '-' || c == '+') && i + 1 < text_.size() && isDigit(text_[i + 1]);
    if (c == '.' || c == '$') return lexChain(i, tokens);
    if (isDigit(c) || signed_number) return lexNumber(i, tokens);
    if (c == '"' || c == '`') return lexString(i, tokens);
    if (isIdentStart(c)) {
      std::size_t j = i;
      while (j < text_.size() && isIdentChar(text_[j])) ++j;
      tokens.push_back(Token{Token::Kind::Ident, i, text_.substr(i, j - i)});
      i = j;
      return true;
    }
    // ":=" is checked before punctuation because ':' has no token of its own.
    if (text_.compare(i, 2, ":=") == 0) {
      tokens.push_back(Token{Token::Kind::Declare, i, ":="});
      i += 2;
      return true;
    }
    if (std::optional<Token::Kind> kind = punctuation(c)) {
      tokens.push_back(Token{*kind, i, std::string(1, c)});
      ++i;
      return true;
    }
    return fail(i, fmt::format("unrecognized character in action: {}",
                               Quote(std::string_view(&text_[i], 1))));
  }

  static std::optional<Token::Kind> punctuation(char c) {
    switch (c) {
      case '|':
        return Token::Kind::Pipe;
      case ',':
        return Token::Kind::Comma;
      case '(':
        return Token::Kind::LParen;
      case ')':
        return Token::Kind::RParen;
      default:
        return std::nullopt;
    }
  }

  bool lexChain(std::size_t& i, std::vector<Token>& tokens) {
    Token t{text_[i] == '$' ? Token::Kind::Variable : Token::Kind::Field, i};
    std::size_t j = i;
    if (text_[j] == '$') {
      ++j;
      while (j < text_.size() && isIdentChar(text_[j])) ++j;
      t.links.push_back(text_.substr(i, j - i));
      t.linkPos.push_back(i);
    } else if (j + 1 >= text_.size() || !isIdentStart(text_[j + 1])) {
      tokens.push_back(Token{Token::Kind::Dot, i, "."});
      ++i;
      return true;
    }
    // Each ".name" adds a link at the position of its dot. For "$x.a.b" the links are "$x", "a"
    // and "b" at offsets 0, 2 and 4.
    while (j + 1 < text_.size() && text_[j] == '.' && isIdentStart(text_[j + 1])) {
      std::size_t k = j + 1;
      while (k < text_.size() && isIdentChar(text_[k])) ++k;
      t.links.push_back(text_.substr(j + 1, k - j - 1));
      t.linkPos.push_back(j);
      j = k;
    }
    t.text = text_.substr(i, j - i);
    tokens.push_back(std::move(t));
    i = j;
    return true;
  }

  bool lexNumber(std::size_t& i, std::vector<Token>& tokens) {
    std::size_t j = i + 1;
    while (j < text_.size() && (isIdentChar(text_[j]) || text_[j] == '.')) ++j;
    Token t{Token::Kind::Int, i, text_.substr(i, j - i)};
    // from_chars accepts a leading '-' for int64 but not '+', so a '+' is skipped.
    const char* first = t.text.data() + (t.text[0] == '+' ? 1 : 0);
    const char* last = t.text.data() + t.text.size();
    auto [ptr, ec] = std::from_chars(first, last, t.integer);
    // Out-of-range values also fail here, because ec is set.
    if (ec != std::errc() || ptr != last) {
      return fail(i, fmt::format("bad number syntax: {}", Quote(t.text)));
    }
    tokens.push_back(std::move(t));
    i = j;
    return true;
  }

  bool lexString(std::size_t& i, std::vector<Token>& tokens) {
    const char quote = text_[i];
    Token t{Token::Kind::String, i};
    std::size_t j = i + 1;
    for (;; ++j) {
      // Backquoted strings may span lines and take no escapes; double-quoted ones end with an
      // error at a newline.
      if (j >= text_.size() || (quote == '"' && text_[j] == '\n')) {
        return fail(i, "unterminated quoted string");
      }
      char c = text_[j];
      if (c == quote) break;
      // A backslash as the very last character is added literally, and the next pass then reports
      // an unterminated string.
      if (quote == '"' && c == '\\' && j + 1 < text_.size()) {
        char e = text_[++j];
        switch (e) {
          case 'n':
            t.string += '\n';
            break;
          case 't':
            t.string += '\t';
            break;
          case 'r':
            t.string += '\r';
            break;
          case '\\':
            t.string += '\\';
            break;
          case '"':
            t.string += '"';
            break;
          default:
            return fail(j, fmt::format("invalid syntax: unknown escape \\{}", e));
        }
      } else {
        t.string += c;
      }
    }
    // text keeps the quotes and raw escapes for messages; string holds the decoded value.
    t.text = text_.substr(i, j + 1 - i);
    tokens.push_back(std::move(t));
    i = j + 1;
    return true;
  }

  // ---- the tree -------------------------------------------------------------

  // Counts one level of nested conditions, loops and parentheses while it
  // lives. The parse, the execution and the tree's destruction all recurse
  // per level, so a deep text must be refused before it exhausts the stack.
  class Nesting {
   public:
    explicit Nesting(Parser& p) : p_(p) { ++p_.depth_; }
    ~Nesting() { --p_.depth_; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;
    // The check comes after the increment, so level 101 fails. The destructor undoes the increment
    // even on early returns.
    bool ok() const { return p_.depth_ <= kMaxNesting; }
    static std::string reason() {
      return fmt::format("nesting deeper than {} levels", kMaxNesting);
    }

   private:
    Parser& p_;
  };
  static constexpr int kMaxNesting = 100;

  static bool isKeyword(const Token& t, std::string_view word) {
    return t.kind == Token::Kind::Ident && t.text == word;
  }

  // Parses items into `out` until the end of the text or, inside a control
  // structure, until an {{else}} or {{end}} (its keyword goes to `stop`).
  bool parseList(std::vector<Node>& out, std::size_t& next, bool inControl,
                 std::optional<std::string>& stop) {
    // `next` is shared across the recursion, so a nested list leaves it past every item it
    // consumed.
    while (next < items_.size()) {
      const Item& item = items_[next++];
      if (item.isText) {
        Node n;
        n.kind = Node::Kind::Text;
        n.pos = item.pos;
        n.text = item.text;
        out.push_back(std::move(n));
        continue;
      }
      const std::vector<Token>& toks = item.tokens;
      // "{{}}" lexes to no tokens.
      if (toks.empty()) return fail(item.pos, "missing value for command");
      if (isKeyword(toks[0], "end") || isKeyword(toks[0], "else")) {
        // "{{{{{}}}}}" formats as a literal "{{", the keyword, and "}}".
        if (!inControl) return fail(item.pos, fmt::format("unexpected {{{{{}}}}}", toks[0].text));
        // current_ keeps the ending item so that the caller can check tokens after else or end.
        stop = toks[0].text;
        current_ = &item;
        return true;
      }
      if (isKeyword(toks[0], "if") || isKeyword(toks[0], "range")) {
        Node n;
        if (!parseControl(item, 0, next, n)) return false;
        out.push_back(std::move(n));
        continue;
      }
      Node n;
      n.kind = Node::Kind::Action;
      n.pos = item.pos;
      std::size_t k = 0;
      if (!parsePipe(toks, k, "command", 1, n.pipe)) return false;
      if (k != toks.size()) return fail(toks[k].pos, unexpected(toks[k], "command"));
      // Variables declared by a plain action stay visible until the enclosing control block
      // resizes vars_ to its mark.
      vars_.insert(vars_.end(), n.pipe.decl.begin(), n.pipe.decl.end());
      out.push_back(std::move(n));
    }
    if (inControl) return fail(text_.size(), "unexpected EOF");
    return true;
  }

  // Parses an if or range whose keyword is toks[first]; consumes its {{end}}.
  bool parseControl(const Item& item, std::size_t first, std::size_t& next, Node& n) {
    Nesting nesting(*this);
    if (!nesting.ok()) return fail(item.pos, Nesting::reason());
    const std::vector<Token>& toks = item.tokens;
    const std::string& keyword = toks[first].text;
    // mark records the variable count, so names declared in the condition and the body are dropped
    // at {{end}}.
    const std::size_t mark = vars_.size();
    n.kind = keyword == "if" ? Node::Kind::If : Node::Kind::Range;
    n.pos = item.pos;
    std::size_t k = first + 1;
    // A range may declare two variables; an if may declare one.
    if (!parsePipe(toks, k, keyword, keyword == "range" ? 2 : 1, n.pipe)) return false;
    if (k != toks.size()) return fail(toks[k].pos, unexpected(toks[k], keyword));
    vars_.insert(vars_.end(), n.pipe.decl.begin(), n.pipe.decl.end());

    std::optional<std::string> stop;
    if (!parseList(n.body, next, true, stop)) return false;
    // A successful parseList inside a control always sets stop, so the dereference is defined.
    if (*stop == "else") {
      const Item& elseItem = *current_;
      if (elseItem.tokens.size() > 1 && isKeyword(elseItem.tokens[1], "if")) {
        // "{{else if x}}" is an if nested in the else branch sharing our {{end}}.
        Node inner;
        // The nested if consumes the shared {{end}}, so this node returns without checking
        // current_ itself.
        if (!parseControl(elseItem, 1, next, inner)) return false;
        n.elseBody.push_back(std::move(inner));
        vars_.resize(mark);
        return true;
      }
      if (elseItem.tokens.size() > 1) {
        return fail(elseItem.tokens[1].pos, unexpected(elseItem.tokens[1], "else"));
      }
      stop.reset();
      if (!parseList(n.elseBody, next, true, stop)) return false;
      // Reached when a second {{else}} follows a plain else.
      if (*stop != "end") return fail(current_->pos, "expected end; found {{else}}");
    }
    // current_ is the {{end}} here; any token after "end" is refused.
    if (current_->tokens.size() > 1) {
      return fail(current_->tokens[1].pos, unexpected(current_->tokens[1], "end"));
    }
    vars_.resize(mark);
    return true;
  }

  static std::string unexpected(const Token& t, std::string_view context) {
    return fmt::format("unexpected {} in {}", Quote(t.text), context);
  }

  // Parses "[$a[, $b] :=] command | command ..." from toks[k].
  bool parsePipe(const std::vector<Token>& toks, std::size_t& k, const std::string& context,
                 std::size_t maxDecl, Pipe& pipe) {
    pipe.pos = k < toks.size() ? toks[k].pos : 0;
    auto plainVar = [&](std::size_t i) {
      return i < toks.size() && toks[i].kind == Token::Kind::Variable && toks[i].links.size() == 1;
    };
    // "$x :=" declares one variable and "$x, $y :=" two; anything else is read as commands without
    // a declaration.
    if (plainVar(k) && k + 1 < toks.size() && toks[k + 1].kind == Token::Kind::Declare) {
      pipe.decl = {toks[k].text};
      k += 2;
    } else if (plainVar(k) && k + 3 < toks.size() && toks[k + 1].kind == Token::Kind::Comma &&
               plainVar(k + 2) && toks[k + 3].kind == Token::Kind::Declare) {
      if (maxDecl < 2)
        return fail(toks[k].pos, fmt::format("too many declarations in {}", context));
      pipe.decl = {toks[k].text, toks[k + 2].text};
      k += 4;
    }
    // The loop stops at ')' and leaves k on it, for the parenthesized operand to consume.
    while (k < toks.size() && toks[k].kind != Token::Kind::RParen) {
      Command cmd;
      cmd.pos = toks[k].pos;
      while (k < toks.size() && toks[k].kind != Token::Kind::Pipe &&
             toks[k].kind != Token::Kind::RParen) {
        Arg arg;
        if (!parseOperand(toks, k, arg)) return false;
        cmd.args.push_back(std::move(arg));
      }
      if (cmd.args.empty()) return fail(cmd.pos, "missing value for command");
      // Only a function takes arguments, so ".a .b" fails at ".b".
      if (cmd.args[0].kind != Arg::Kind::Function && cmd.args.size() > 1) {
        return fail(cmd.args[1].pos,
                    fmt::format("can't give argument to non-function {}", cmd.args[0].text));
      }
      // Later stages receive the previous result, so each of them must be a function call.
      if (!pipe.cmds.empty() && cmd.args[0].kind != Arg::Kind::Function) {
        return fail(cmd.pos, fmt::format("non executable command in pipeline stage {}",
                                         pipe.cmds.size() + 1));
      }
      pipe.cmds.push_back(std::move(cmd));
      if (k < toks.size() && toks[k].kind == Token::Kind::Pipe) {
        ++k;
        // A trailing "|", or "|" before ')', is refused.
        if (k >= toks.size() || toks[k].kind == Token::Kind::RParen) {
          return fail(toks[k - 1].pos, "missing value for command");
        }
      }
    }
    if (pipe.cmds.empty()) return fail(pipe.pos, fmt::format("missing value for {}", context));
    return true;
  }

  bool parseOperand(const std::vector<Token>& toks, std::size_t& k, Arg& arg) {
    const Token& t = toks[k++];
    arg.pos = t.pos;
    arg.text = t.text;
    switch (t.kind) {
      case Token::Kind::Dot:
        arg.kind = Arg::Kind::Dot;
        return true;
      case Token::Kind::Field:
      case Token::Kind::Variable: {
        std::size_t firstField = 0;
        if (t.kind == Token::Kind::Variable) {
          arg.kind = Arg::Kind::Variable;
          // The variable's name includes the "$".
          arg.variable = t.links[0];
          firstField = 1;
          bool known = false;
          for (const std::string& v : vars_) known = known || v == arg.variable;
          // "$" is accepted without any declaration.
          if (!known && arg.variable != "$") {
            return fail(t.pos, fmt::format("undefined variable {}", Quote(arg.variable)));
          }
        } else {
          arg.kind = Arg::Kind::Field;
        }
        arg.fields.assign(t.links.begin() + static_cast<std::ptrdiff_t>(firstField), t.links.end());
        // A chain is reported where its walk leaves the starting value.
        if (t.linkPos.size() >= 2) arg.pos = t.linkPos[1];
        return true;
      }
      case Token::Kind::Int:
        arg.kind = Arg::Kind::Int;
        arg.integer = t.integer;
        return true;
      case Token::Kind::String:
        arg.kind = Arg::Kind::String;
        arg.string = t.string;
        return true;
      case Token::Kind::Ident:
        if (t.text == "true" || t.text == "false") {
          arg.kind = Arg::Kind::Bool;
          arg.boolean = t.text == "true";
          return true;
        }
        if (t.text == "nil") {
          arg.kind = Arg::Kind::Nil;
          return true;
        }
        // Any identifier other than true, false and nil must name an entry of funcs_.
        if (funcs_.count(t.text) == 0) {
          return fail(t.pos, fmt::format("function {} not defined", Quote(t.text)));
        }
        arg.kind = Arg::Kind::Function;
        return true;
      case Token::Kind::LParen: {
        Nesting nesting(*this);
        if (!nesting.ok()) return fail(t.pos, Nesting::reason());
        arg.kind = Arg::Kind::Pipe;
        arg.pipe = std::make_shared<Pipe>();
        if (!parsePipe(toks, k, "parenthesized pipeline", 1, *arg.pipe)) return false;
        // parsePipe stops either at ')' or at the end of the tokens; only ')' closes the paren,
        // and it is skipped next.
        if (k >= toks.size()) return fail(t.pos, "unclosed left paren");
        ++k;
        // The text is rebuilt from the parsed pipe, so messages show normalized spacing.
        arg.text = "(" + arg.pipe->Text() + ")";
        return true;
      }
      default:
        // For example, ',', ':=' or ')' where an operand should stand.
        return fail(t.pos, unexpected(t, "operand"));
    }
  }

  const std::string& text_;
  const FuncMap& funcs_;
  ParseFailure& failure_;
  std::vector<Item> items_;
  std::vector<std::string> vars_;
  // current_ points into items_, which split() alone fills before any parsing begins.
  const Item* current_ = nullptr;  // the {{else}} or {{end}} that ended the last list
  int depth_ = 0;                  // levels of nesting open now
};

}  // namespace

std::string Command::Text() const {
  std::string s;
  for (const Arg& a : args) {
    if (!s.empty()) s += ' ';
    s += a.text;
  }
  return s;
}

// Renders the form "$a, $b := f x | g" for messages.
std::string Pipe::Text() const {
  std::string s;
  for (const std::string& d : decl) {
    if (!s.empty()) s += ", ";
    s += d;
  }
  if (!decl.empty()) s += " := ";
  for (std::size_t i = 0; i < cmds.size(); ++i) {
    if (i > 0) s += " | ";
    s += cmds[i].Text();
  }
  return s;
}

// On false, failure holds the line and the reason, and root keeps the nodes appended before the
// failure.
bool ParseText(const std::string& text, const FuncMap& funcs, std::vector<Node>& root,
               ParseFailure& failure) {
  return Parser(text, funcs, failure).Run(root);
}

std::string Quote(std::string_view text) { return text::Quote(text); }

}  // namespace quarvel::tmpl::detail

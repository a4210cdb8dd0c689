// The process-wide settings store: keys bound to command-line options, read
// from the environment and from one YAML configuration file.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>

#include "internal/errors/error.hpp"

namespace quarvel::settings {

class Store {
 public:
  // Binds `key` to an option: `given` tells whether the option was on the
  // command line, `value` returns its current text (its default when not given).
  void BindOption(const std::string& key, std::function<bool()> given,
                  std::function<std::string()> value);

  // Takes `key` only from its option and the environment, never from the
  // configuration file: the file that names the file to read is no setting
  // a committed file may change (it could point the reader at any file).
  void NotFromFile(const std::string& key);

  // Turns on the lookup of environment variables named after the key in
  // upper case, dots kept ("config.file" -> CONFIG.FILE).
  void AutomaticEnv();

  // Reads a YAML file into the store: every scalar under its dotted key
  // path, except that a text longer than 4 KiB is kept only for a bound key
  // (a file held in a config map is no setting). The parse is kept for a
  // later load of the same file (internal/yamlfile). Errors name the file
  // and the reason ("open project-ci.yaml: no such file or directory").
  Status ReadConfigFile(const std::string& path);

  // Looks for "<name>.yaml", "<name>.yml" in `dir` and reads the first found.
  // Returns NotFound() when there is none.
  Status SearchAndRead(const std::string& dir, const std::string& name);
  static bool IsNotFound(const Error& error);

  // The value of `key` by precedence: option given on the command line (even
  // empty) > environment variable (set and not empty) > configuration file
  // (unless NotFromFile) > option default. An unknown key gives "".
  std::string GetString(const std::string& key) const;

 private:
  struct Binding {
    std::function<bool()> given;
    std::function<std::string()> value;
  };
  std::map<std::string, Binding> bindings_;
  std::map<std::string, std::string> file_values_;  // flattened "a.b" -> scalar text
  std::set<std::string> not_from_file_;             // lower-case keys
  bool automatic_env_ = false;
};

// The one store of the process.
Store& Global();

}  // namespace quarvel::settings

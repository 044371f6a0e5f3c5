#ifndef SEDGEWAY_SERVICES_CONFIG_CONFIG_H_
#define SEDGEWAY_SERVICES_CONFIG_CONFIG_H_

#include <string>

#include "base/errors/error.h"
#include "platform/os/env.h"

namespace sedgeway {

// The server when no setting names one, or one names the empty text.
inline constexpr char kDefaultServer[] = "https://app.scalyr.com";

// The resolved settings of one process.
struct Config {
  // Never empty once resolved: kDefaultServer unless a setting names another.
  std::string Server;
  std::string Token;
  bool Verbose = false;
  std::string Priority;
  std::string LogLevel;
  // The settings file of the working folder when its `server` key gave
  // Server (a non-empty one); empty otherwise. Anyone who can commit to a
  // repository can put such a file where the user runs the program, so that
  // server is sent no token but that file's own (see ValidateConfig).
  std::string ServerFromWorkingDirFile;
  // Whether Token is the settings file's `token` key.
  bool TokenFromFile = false;
  // Why the settings file found was ignored, when that is worth a line in the
  // debug log; the log's level is known only once the settings are.
  std::string IgnoredFileNote;

  // Lays the global options over the settings: token, server, priority and
  // log level when not empty; verbose always.
  void SetFromFlags(const std::string& token, const std::string& server, bool verbose,
                    const std::string& priority, const std::string& log_level);
  // Sets the log threshold from LogLevel when it is not empty, then writes
  // IgnoredFileNote to the debug log; returns the logger's plain error for an
  // unknown name.
  Error ApplyLogging() const;
  // The checks of the settings: token, server address, priority, log level.
  Error Validate() const;
};

// Defaults, then the configuration file "sedgeway.<ext>" (read as YAML) from
// ~/.config/sedgeway, ~/.sedgeway or the current directory, then the
// variables (SCALYR_<KEY>, then the bound lower-case names); all of them as
// `env` gives them, ProcessEnvironment() in the program. A missing,
// unreadable or invalid file is ignored silently, as a whole; so is anything
// but a regular file of at most 64 KiB. A file that nests lists and mappings
// deeper than 8 levels is ignored as a whole, unread past that point, with
// IgnoredFileNote saying so. A file that another user owns (root aside) or
// that every user may write is ignored with a warning naming it: whoever
// wrote it could send the token elsewhere. Fails only with
// CONFIG_ERROR "failed to unmarshal configuration" when a value cannot be
// converted to its field's type; the cause names the key and the value (the
// token's value masked, a password in a server address shown as "xxxxx").
// *out is written only on success.
Error NewWithoutValidation(const Environment& env, Config* out);

// The checks of Validate, on any record; the first failure is returned:
// AUTH_ERROR for a missing token; CONFIG_ERROR, naming the file, for a server
// from a settings file in the working folder with a token from anywhere
// else; CONFIG_ERROR for a bad server address (the parser's error, with any
// password masked, as cause); VALIDATION_ERROR for a bad priority or log
// level.
Error ValidateConfig(const Config& c);

}  // namespace sedgeway

#endif  // SEDGEWAY_SERVICES_CONFIG_CONFIG_H_

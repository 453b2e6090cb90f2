// The thin layer over the TOML library: TOML 1.1.0 syntax, the mapping of a config document onto
// ConfigFile, and the reader's positioned messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "config.h"

namespace quarn {

// A refused document: the reader's complete message (it ends with a newline), and whether the
// text is not TOML at all or is TOML that does not fit the config schema.
struct TomlError {
    enum class Kind { Syntax, Schema };
    Kind kind = Kind::Syntax;
    std::string message;
};

// A place in the text: 1-based line, and 1-based column counted in characters. A byte-order
// mark at the start of the text is not counted.
struct TextPosition {
    std::uint32_t line = 0;
    std::uint32_t column = 0;
};

// Checks that `text` is a TOML 1.1.0 document, without looking at its keys.
std::optional<TomlError> check_toml(std::string_view text);

// Parses `text` and maps its top-level table onto a ConfigFile: the type and range checks of
// each key, in ascending byte order of the key names. The value of `version` and the entries
// are not judged here.
std::variant<ConfigFile, TomlError> read_config_toml(std::string_view text);

// The five-line message pointing at the text from `begin` up to `end` (one past its last
// character; equal to `begin` for a single point).
std::string render_reader_message(std::string_view text, TextPosition begin, TextPosition end,
                                  std::string_view reason);

}  // namespace quarn

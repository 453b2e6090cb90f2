// LaunchError: the one error type of the launcher. Every step between a launch request and the
// replaced process returns its value or one of these; only the two front ends report them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace quarn {

// The failure carried by the Os and Io variants: an errno, or one of four fixed conditions.
struct IoError {
    enum class Kind { Errno, NotFound, NulInPath, InvalidUtf8, NulInData };
    Kind kind = Kind::Errno;
    int code = 0;  // meaningful for Kind::Errno only

    static IoError from_errno(int code) { return {Kind::Errno, code}; }
    static IoError of(Kind kind) { return {kind, 0}; }
    std::string text() const;
};

class LaunchError {
public:
    enum class Kind {
        Message,
        InvalidEnvName,
        EnvDirUnsetConflict,
        ReservedEnvUnset,
        NoHomeForExpansion,
        UnsupportedHomeExpansion,
        ConfigParse,
        ConfigVersion,
        ConfigWriteEntry,
        Os,
        Io,
        SandboxCompile,
        PathNewline,
    };

    static LaunchError message(std::string text) { return {Kind::Message, std::move(text)}; }
    static LaunchError invalid_env_name(std::string name) { return {Kind::InvalidEnvName, std::move(name)}; }
    static LaunchError env_dir_unset_conflict(std::string name) {
        return {Kind::EnvDirUnsetConflict, std::move(name)};
    }
    static LaunchError reserved_env_unset(std::string name) { return {Kind::ReservedEnvUnset, std::move(name)}; }
    // The path-carrying variants take raw bytes and keep them as text (U+FFFD for invalid UTF-8).
    static LaunchError no_home_for_expansion(std::string_view path);
    static LaunchError unsupported_home_expansion(std::string_view path);
    // `reason` is the TOML reader's complete message (it ends with a newline).
    static LaunchError config_parse(std::string_view path, std::string reason);
    static LaunchError config_version(std::string_view path);
    static LaunchError config_write_entry(std::string_view path, std::string_view entry);
    static LaunchError os(const char* context, IoError error);
    static LaunchError sandbox_compile(std::string text) { return {Kind::SandboxCompile, std::move(text)}; }
    static LaunchError path_newline(std::string text) { return {Kind::PathNewline, std::move(text)}; }

    Kind kind() const { return kind_; }
    // The whole user-visible text of the error.
    std::string message() const;

private:
    friend LaunchError io_path_error(const char* context, std::string_view path, IoError error);
    LaunchError(Kind kind, std::string first, std::string second = {}) noexcept
        : kind_(kind), first_(std::move(first)), second_(std::move(second)) {}

    Kind kind_;
    std::string first_;   // text, name, path
    std::string second_;  // reason, entry
    const char* context_ = "";
    IoError io_;
};

// An Io error: "{context} {path}: {error}".
LaunchError io_path_error(const char* context, std::string_view path, IoError error);

// The value of a fallible step, or the error that ended it.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(LaunchError error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    T& value() { return std::get<0>(v_); }
    const T& value() const { return std::get<0>(v_); }
    LaunchError& error() { return std::get<1>(v_); }
    const LaunchError& error() const { return std::get<1>(v_); }

private:
    std::variant<T, LaunchError> v_;
};

// The outcome of a fallible step without a value: empty on success.
using Status = std::optional<LaunchError>;

}  // namespace quarn

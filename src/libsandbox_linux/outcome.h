// How the Linux sandbox layer carries failures: a value or the message of what went wrong.
// This library sits below the launcher (which wraps its messages into its own error type), so
// it keeps its own small result type instead of depending on the launcher's.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace quarn::sandbox {

// The whole text of a failure, as the caller will show it.
struct Failure {
    std::string message;
};

template <class T>
class [[nodiscard]] Outcome {
public:
    Outcome(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Outcome(Failure failure) : v_(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const { return v_.index() == 0; }
    T& value() { return std::get<0>(v_); }
    const T& value() const { return std::get<0>(v_); }
    const Failure& failure() const { return std::get<1>(v_); }

private:
    std::variant<T, Failure> v_;
};

// The outcome of a step without a value: empty on success.
using Status = std::optional<Failure>;

// "{system message} (os error {code})", the form the launcher uses for operating-system errors.
std::string os_error_text(int code);

}  // namespace quarn::sandbox

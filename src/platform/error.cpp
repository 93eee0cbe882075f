// Printing of the error value.
#include "platform/error.hpp"

#include <sstream>

// Wrapping yields a new error whose first cause is the old message, followed by the old causes:
// "b" caused by "c", wrapped in "a", prints a, b, c.
Error Error::with_context(std::string outer) const {
    Error wrapped{std::move(outer), {message}};
    wrapped.causes.insert(wrapped.causes.end(), causes.begin(), causes.end());
    return wrapped;
}

std::ostream& operator<<(std::ostream& out, const Error& error) {
    out << error.message;
    for (const auto& cause : error.causes) {
        out << "\nCaused by: " << cause;
    }
    return out;
}

std::string to_string(const Error& error) {
    std::ostringstream out;
    out << error;
    return out.str();
}

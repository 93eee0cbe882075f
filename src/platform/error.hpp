// The error value: a message and the chain of causes beneath it, printed as both.
#pragma once

#include <expected>
#include <ostream>
#include <string>
#include <vector>

struct Error {
    std::string message;
    std::vector<std::string> causes; // outermost first

    Error with_context(std::string outer) const;
};

// "message" then one "Caused by:" line per cause.
std::ostream& operator<<(std::ostream& out, const Error& error);
std::string to_string(const Error& error);

template <class T> using Result = std::expected<T, Error>;

#pragma once

#include "HostRecords.h"
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace bk {

// Thrown when a call's arguments do not fit its command; the text names the command and the
// argument and is the call's whole answer.
class ArgumentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads a command's arguments by member name from the JSON object of one call, checking each
// value's type. A missing member, a null, or a value of another type (a string "true" where a
// boolean is due, a message without `content`) throws ArgumentError; members nobody asks for are
// ignored. Commands read everything they need before they act, so a bad call changes nothing.
class CommandArguments {
public:
    CommandArguments(std::string_view command, const nlohmann::json &args);

    std::string string(std::string_view name) const;
    bool boolean(std::string_view name) const;
    // A finite number.
    double number(std::string_view name) const;
    std::vector<ChatMessage> messages(std::string_view name) const;

private:
    const nlohmann::json &member(std::string_view name, std::string_view expected) const;
    [[noreturn]] void fail(std::string_view name, std::string_view problem) const;

    std::string m_command;
    const nlohmann::json &m_args;
};

} // namespace bk

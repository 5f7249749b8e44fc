/*
 * Turns the JSON arguments of one command call into typed C++ values. The public readers look a
 * value up through member(), check its JSON type and only then convert it; every mismatch ends in
 * fail(), which throws, so no reader returns a partial result. The object holds a reference to the
 * JSON, which must outlive it, while the values handed out are copies that a worker thread may
 * keep.
 */
#include "CommandArguments.h"

#include <cmath>

namespace bk {

namespace {

// Integer, unsigned and float share one name because number() accepts all three.
std::string_view typeName(const nlohmann::json &value)
{
    switch (value.type()) {
    case nlohmann::json::value_t::null:
        return "null";
    case nlohmann::json::value_t::boolean:
        return "a boolean";
    case nlohmann::json::value_t::string:
        return "a string";
    case nlohmann::json::value_t::array:
        return "an array";
    case nlohmann::json::value_t::object:
        return "an object";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
        return "a number";
    default:
        return "an unsupported value";
    }
}

} // namespace

CommandArguments::CommandArguments(std::string_view command, const nlohmann::json &args)
    : m_command(command), m_args(args)
{}

// For place_overlay with {"x": "5"}, number("x") ends here with: Invalid argument `x` for command
// `place_overlay`: expected a number, got a string.
void CommandArguments::fail(std::string_view name, std::string_view problem) const
{
    std::string text = "Invalid argument `";
    text += name;
    text += "` for command `";
    text += m_command;
    text += "`: ";
    text += problem;
    throw ArgumentError(text);
}

// `expected` only words the error for a missing member; the caller checks the type. A member that
// is present but null is therefore returned, and fails there as "got null".
const nlohmann::json &CommandArguments::member(std::string_view name, std::string_view expected) const
{
    // A call without arguments may arrive as null rather than {}; every member is then missing.
    if (!m_args.is_object())
        fail(name, "missing, expected " + std::string(expected));
    // find() reports an absent key, where operator[] on a const object would be undefined
    // behaviour.
    const auto it = m_args.find(name);
    if (it == m_args.end())
        fail(name, "missing, expected " + std::string(expected));
    return *it;
}

std::string CommandArguments::string(std::string_view name) const
{
    const auto &value = member(name, "a string");
    if (!value.is_string())
        fail(name, "expected a string, got " + std::string(typeName(value)));
    return value.get<std::string>();
}

bool CommandArguments::boolean(std::string_view name) const
{
    const auto &value = member(name, "a boolean");
    if (!value.is_boolean())
        fail(name, "expected a boolean, got " + std::string(typeName(value)));
    return value.get<bool>();
}

double CommandArguments::number(std::string_view name) const
{
    const auto &value = member(name, "a number");
    if (!value.is_number())
        fail(name, "expected a number, got " + std::string(typeName(value)));
    // Integers convert too, so 5 reads as 5.0; beyond 2^53 they may be rounded.
    const double number = value.get<double>();
    if (!std::isfinite(number))
        fail(name, "expected a finite number");
    return number;
}

// Keeps the array's order; an empty array gives an empty vector.
std::vector<ChatMessage> CommandArguments::messages(std::string_view name) const
{
    const auto &value = member(name, "an array of messages");
    if (!value.is_array())
        fail(name, "expected an array of messages, got " + std::string(typeName(value)));
    std::vector<ChatMessage> result;
    result.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const auto &item = value[i];
        if (!item.is_object())
            fail(name, "message " + std::to_string(i) + " is " + std::string(typeName(item)) +
                           ", expected an object");
        ChatMessage message;
        // Role is checked before content, so a message lacking both is reported for `role`.
        // Messages count from 0 in the error text.
        for (auto [field, target] :
             {std::pair{"role", &message.role}, std::pair{"content", &message.content}}) {
            const auto it = item.find(field);
            if (it == item.end())
                fail(name, "message " + std::to_string(i) + " has no `" + field + "`");
            if (!it->is_string())
                fail(name, "message " + std::to_string(i) + " has `" + field + "` of " +
                               std::string(typeName(*it)) + ", expected a string");
            *target = it->get<std::string>();
        }
        result.push_back(std::move(message));
    }
    return result;
}

} // namespace bk

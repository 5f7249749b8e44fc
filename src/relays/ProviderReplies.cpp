#include "ProviderReplies.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <unordered_set>
#include <utility>

namespace bk {

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

QByteArray compact(const OrderedJson &body)
{
    // Text from the UI is valid UTF-8 in practice; should a stray byte slip through it becomes
    // U+FFFD instead of failing the whole request.
    const std::string text = body.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

OrderedJson messageJson(const ChatMessage &message)
{
    OrderedJson json = OrderedJson::object();
    json["role"] = message.role;
    json["content"] = message.content;
    return json;
}

OrderedJson messageArray(const std::vector<ChatMessage> &messages)
{
    OrderedJson array = OrderedJson::array();
    for (const ChatMessage &message : messages)
        array.push_back(messageJson(message));
    return array;
}

// Error texts end up in the chat as a message; a parser report that quotes a 50 MB token must not.
std::string clipped(std::string text)
{
    constexpr std::size_t Limit = 300;
    if (text.size() <= Limit)
        return text;
    std::size_t cut = Limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    text.resize(cut);
    text += "…";
    return text;
}

enum class ValueKind { Null, Boolean, Number, String, Object, Array, Other };

std::string kindName(ValueKind kind)
{
    switch (kind) {
    case ValueKind::Null:
        return "null";
    case ValueKind::Boolean:
        return "a boolean";
    case ValueKind::Number:
        return "a number";
    case ValueKind::String:
        return "a string";
    case ValueKind::Object:
        return "an object";
    case ValueKind::Array:
        return "an array";
    case ValueKind::Other:
        break;
    }
    return "an unsupported value";
}

// Streams through a JSON text and shows each value to the subclass together with where it sits,
// so a reader can check the few members it cares about and skip the rest without storing them.
// Nesting is counted here, before the parser descends, so no input can exhaust the stack.
class ShapeScanner : public nlohmann::json_sax<Json> {
public:
    // True when the whole text is JSON of the expected shape; otherwise error() says why.
    bool scan(QByteArrayView body)
    {
        try {
            const char *begin = body.data();
            if (!Json::sax_parse(begin, begin + body.size(), this))
                return false;
        } catch (const std::exception &e) {
            return fail(e.what());
        }
        return finish();
    }

    const std::string &error() const { return m_error; }

    bool null() override { return scalar(ValueKind::Null, nullptr); }
    bool boolean(bool) override { return scalar(ValueKind::Boolean, nullptr); }
    bool number_integer(number_integer_t) override { return scalar(ValueKind::Number, nullptr); }
    bool number_unsigned(number_unsigned_t) override { return scalar(ValueKind::Number, nullptr); }
    bool number_float(number_float_t, const string_t &) override
    {
        return scalar(ValueKind::Number, nullptr);
    }
    bool string(string_t &text) override { return scalar(ValueKind::String, &text); }
    bool binary(binary_t &) override { return scalar(ValueKind::Other, nullptr); }
    bool start_object(std::size_t) override { return open(ValueKind::Object); }
    bool end_object() override { return close(ValueKind::Object); }
    bool start_array(std::size_t) override { return open(ValueKind::Array); }
    bool end_array() override { return close(ValueKind::Array); }

    bool key(string_t &name) override
    {
        m_path.back().key = name;
        return true;
    }

    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &e) override
    {
        // Drop the library's "[json.exception.parse_error.101] " tag; the rest is the description.
        std::string text = e.what();
        if (const auto tagEnd = text.find("] ");
            !text.empty() && text.front() == '[' && tagEnd != std::string::npos)
            text.erase(0, tagEnd + 2);
        return fail(std::move(text));
    }

protected:
    // A value begins at the current location; `text` is the string's contents, free to be moved.
    virtual bool value(ValueKind kind, std::string *text) = 0;
    // An object or array has closed; the location is the container's own again.
    virtual bool ended(ValueKind) { return true; }
    // The whole text has been read.
    virtual bool finish() { return true; }

    // The location of the current value: depth() steps from the top, each a member key or an index.
    std::size_t depth() const { return m_path.size(); }
    bool keyIs(std::size_t level, std::string_view name) const
    {
        return level < m_path.size() && !m_path[level].inArray && m_path[level].key == name;
    }
    std::size_t indexAt(std::size_t level) const { return m_path[level].index; }

    bool fail(std::string why)
    {
        m_error = clipped(std::move(why));
        return false;
    }
    bool wrongType(ValueKind found, std::string_view expected)
    {
        return fail(where() + " is " + kindName(found) + ", expected " + std::string(expected));
    }
    bool missing(std::string_view member)
    {
        const std::string inside = depth() == 0 ? std::string() : " in " + where();
        return fail("missing member `" + std::string(member) + "`" + inside);
    }
    bool duplicate() { return fail("duplicate member " + where()); }

    std::string where() const
    {
        if (m_path.empty())
            return "the response";
        std::string text = "`";
        for (std::size_t i = 0; i < m_path.size(); ++i) {
            if (m_path[i].inArray) {
                text += '[' + std::to_string(m_path[i].index) + ']';
            } else {
                if (i > 0)
                    text += '.';
                text += m_path[i].key;
            }
        }
        return text + '`';
    }

private:
    struct Step {
        bool inArray = false;
        std::string key;
        std::size_t index = 0;
    };

    bool scalar(ValueKind kind, std::string *text)
    {
        if (!value(kind, text))
            return false;
        advance();
        return true;
    }

    bool open(ValueKind kind)
    {
        if (m_path.size() >= static_cast<std::size_t>(MaxReplyNesting))
            return fail("nesting deeper than " + std::to_string(MaxReplyNesting) + " levels");
        if (!value(kind, nullptr))
            return false;
        m_path.push_back({kind == ValueKind::Array, {}, 0});
        return true;
    }

    bool close(ValueKind kind)
    {
        m_path.pop_back();
        if (!ended(kind))
            return false;
        advance();
        return true;
    }

    void advance()
    {
        if (!m_path.empty() && m_path.back().inArray)
            ++m_path.back().index;
    }

    std::vector<Step> m_path;
    std::string m_error;
};

template <typename Scanner> ProviderReply read(QByteArrayView body)
{
    Scanner scanner;
    if (!scanner.scan(body))
        return {ProviderReply::Kind::Unreadable, scanner.error()};
    std::optional<std::string> text = scanner.reply();
    if (!text)
        return {ProviderReply::Kind::NoReply, {}};
    return {ProviderReply::Kind::Text, std::move(*text)};
}

// {"content": [{"text": "..."}, ...]}: every element an object whose `text`, when given, is a
// string; the reply is the first element's text and later elements never stand in for it.
class ClaudeScanner : public ShapeScanner {
public:
    std::optional<std::string> reply() { return std::move(m_text); }

protected:
    bool value(ValueKind kind, std::string *text) override
    {
        if (depth() == 0)
            return kind == ValueKind::Object || wrongType(kind, "an object");
        if (!keyIs(0, "content"))
            return true;
        if (depth() == 1) {
            if (m_content)
                return duplicate();
            m_content = true;
            return kind == ValueKind::Array || wrongType(kind, "an array");
        }
        if (depth() == 2)
            return kind == ValueKind::Object || wrongType(kind, "an object");
        if (depth() == 3 && keyIs(2, "text")) {
            if (kind == ValueKind::Null)
                return true;
            if (kind != ValueKind::String)
                return wrongType(kind, "a string");
            if (indexAt(1) == 0) {
                if (m_text)
                    return duplicate();
                m_text = std::move(*text);
            }
        }
        return true;
    }

    bool finish() override { return m_content || missing("content"); }

private:
    bool m_content = false;
    std::optional<std::string> m_text;
};

// {"choices": [{"message": {"role": "...", "content": "..."}}, ...]}: every choice needs a message
// with both members as strings (a null `content` is not a reply).
class OpenAiScanner : public ShapeScanner {
public:
    std::optional<std::string> reply()
    {
        if (m_choiceCount == 0)
            return std::nullopt;
        return std::move(m_text);
    }

protected:
    bool value(ValueKind kind, std::string *text) override
    {
        if (depth() == 0)
            return kind == ValueKind::Object || wrongType(kind, "an object");
        if (!keyIs(0, "choices"))
            return true;
        switch (depth()) {
        case 1:
            if (m_choices)
                return duplicate();
            m_choices = true;
            return kind == ValueKind::Array || wrongType(kind, "an array");
        case 2:
            ++m_choiceCount;
            m_message = false;
            return kind == ValueKind::Object || wrongType(kind, "an object");
        case 3:
            if (!keyIs(2, "message"))
                return true;
            if (m_message)
                return duplicate();
            m_message = true;
            m_role = m_contentSeen = false;
            return kind == ValueKind::Object || wrongType(kind, "an object");
        case 4:
            return keyIs(2, "message") ? messageMember(kind, text) : true;
        default:
            return true;
        }
    }

    bool ended(ValueKind) override
    {
        if (!keyIs(0, "choices"))
            return true;
        if (depth() == 3 && keyIs(2, "message")) {
            if (!m_role)
                return missing("role");
            if (!m_contentSeen)
                return missing("content");
        }
        if (depth() == 2 && !m_message)
            return missing("message");
        return true;
    }

    bool finish() override { return m_choices || missing("choices"); }

private:
    bool messageMember(ValueKind kind, std::string *text)
    {
        const bool role = keyIs(3, "role");
        if (!role && !keyIs(3, "content"))
            return true;
        bool &seen = role ? m_role : m_contentSeen;
        if (seen)
            return duplicate();
        seen = true;
        if (kind != ValueKind::String)
            return wrongType(kind, "a string");
        if (!role && indexAt(1) == 0)
            m_text = std::move(*text);
        return true;
    }

    bool m_choices = false;
    std::size_t m_choiceCount = 0;
    bool m_message = false;
    bool m_role = false;
    bool m_contentSeen = false;
    std::optional<std::string> m_text;
};

// {"message": {"role": "...", "content": "..."}}; the server's error answers have no `message`.
class OllamaScanner : public ShapeScanner {
public:
    std::optional<std::string> reply() { return std::move(m_text); }

protected:
    bool value(ValueKind kind, std::string *text) override
    {
        if (depth() == 0)
            return kind == ValueKind::Object || wrongType(kind, "an object");
        if (!keyIs(0, "message"))
            return true;
        if (depth() == 1) {
            if (m_message)
                return duplicate();
            if (kind == ValueKind::Null)
                return true;
            m_message = true;
            return kind == ValueKind::Object || wrongType(kind, "an object");
        }
        if (depth() != 2)
            return true;
        const bool role = keyIs(1, "role");
        if (!role && !keyIs(1, "content"))
            return true;
        bool &seen = role ? m_role : m_contentSeen;
        if (seen)
            return duplicate();
        seen = true;
        if (kind != ValueKind::String)
            return wrongType(kind, "a string");
        if (!role)
            m_text = std::move(*text);
        return true;
    }

    bool ended(ValueKind) override
    {
        if (depth() != 1 || !keyIs(0, "message"))
            return true;
        if (!m_role)
            return missing("role");
        return m_contentSeen || missing("content");
    }

private:
    bool m_message = false;
    bool m_role = false;
    bool m_contentSeen = false;
    std::optional<std::string> m_text;
};

// {"models": [{"name": "...", ...}, ...]}, or Ollama's {"error": "..."} when it cannot list them.
class ModelListScanner : public ShapeScanner {
public:
    ModelListReply reply()
    {
        if (m_models)
            return {ModelListReply::Kind::Names, std::move(m_names), {}};
        return {ModelListReply::Kind::ServerError, {}, std::move(*m_error)};
    }

protected:
    bool value(ValueKind kind, std::string *text) override
    {
        if (depth() == 0)
            return kind == ValueKind::Object || wrongType(kind, "an object");
        if (depth() == 1 && keyIs(0, "error")) {
            // Only a text can be shown for it; an error of any other shape is left to `models`.
            if (kind == ValueKind::String && !m_error)
                m_error = clipped(std::move(*text));
            return true;
        }
        if (!keyIs(0, "models"))
            return true;
        switch (depth()) {
        case 1:
            if (m_models)
                return duplicate();
            m_models = true;
            return kind == ValueKind::Array || wrongType(kind, "an array");
        case 2:
            m_name = false;
            return kind == ValueKind::Object || wrongType(kind, "an object");
        case 3:
            return keyIs(2, "name") ? name(kind, text) : true;
        default:
            return true;
        }
    }

    bool ended(ValueKind) override
    {
        if (depth() == 2 && keyIs(0, "models") && !m_name)
            return missing("name");
        return true;
    }

    bool finish() override { return m_models || m_error || missing("models"); }

private:
    bool name(ValueKind kind, std::string *text)
    {
        if (m_name)
            return duplicate();
        m_name = true;
        if (kind != ValueKind::String)
            return wrongType(kind, "a string");
        // The list feeds a picker: each model once, where it first appears.
        if (!text->empty() && m_seen.insert(*text).second)
            m_names.push_back(std::move(*text));
        return true;
    }

    bool m_models = false;
    bool m_name = false;
    std::optional<std::string> m_error;
    std::vector<std::string> m_names;
    std::unordered_set<std::string> m_seen;
};

} // namespace

QByteArray claudeRequestBody(const std::string &model, const std::vector<ChatMessage> &messages)
{
    // The Messages API takes no "system" role inside `messages`; such messages leave the list and
    // their text goes to the top-level `system` member instead, so a personality is not lost.
    std::vector<ChatMessage> kept;
    std::string system;
    for (const ChatMessage &message : messages) {
        if (message.role != "system") {
            kept.push_back(message);
        } else if (!message.content.empty()) {
            if (!system.empty())
                system += "\n\n";
            system += message.content;
        }
    }
    OrderedJson body = OrderedJson::object();
    body["model"] = model;
    body["max_tokens"] = 1024u;
    if (!system.empty())
        body["system"] = system;
    body["messages"] = messageArray(kept);
    return compact(body);
}

QByteArray openAiRequestBody(const std::string &model, const std::vector<ChatMessage> &messages)
{
    OrderedJson body = OrderedJson::object();
    body["model"] = model;
    body["messages"] = messageArray(messages);
    return compact(body);
}

QByteArray ollamaRequestBody(const std::string &model, const std::vector<ChatMessage> &messages)
{
    OrderedJson body = OrderedJson::object();
    body["model"] = model;
    body["messages"] = messageArray(messages);
    body["stream"] = false;
    return compact(body);
}

ProviderReply readClaudeReply(QByteArrayView body)
{
    return read<ClaudeScanner>(body);
}

ProviderReply readOpenAiReply(QByteArrayView body)
{
    return read<OpenAiScanner>(body);
}

ProviderReply readOllamaReply(QByteArrayView body)
{
    return read<OllamaScanner>(body);
}

ModelListReply readOllamaModelList(QByteArrayView body)
{
    ModelListScanner scanner;
    if (!scanner.scan(body))
        return {ModelListReply::Kind::Unreadable, {}, scanner.error()};
    return scanner.reply();
}

} // namespace bk

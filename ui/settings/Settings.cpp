/*
 * Converts the settings record between its C++ struct, JSON and the QVariantMap used by QML. Two
 * tables tie known field names to struct members and drive the conversions both ways; other names
 * travel through `extra` and so survive a round trip. Towards QML the record goes by way of JSON,
 * secrets included. On the way back known fields are read straight from the variants, and only
 * unknown ones are turned into JSON.
 */
#include "Settings.h"

#include <QMetaType>
#include <cmath>
#include <string_view>

namespace bk {

namespace {

struct TextField {
    const char *name;
    QString Settings::*member;
    // Marks a field that settingsToJson() leaves out unless it is asked for secrets.
    bool secret;
};

// A text field without a row here is treated as unknown: its stored value lands in `extra` and the
// member keeps its default. The array size must equal the number of rows, since a spare slot would
// hold a null name that the lookup then compares as a string.
constexpr std::array<TextField, 10> textFields{{
    {"ollamaUrl", &Settings::ollamaUrl, false},
    {"openaiKey", &Settings::openaiKey, true},
    {"claudeKey", &Settings::claudeKey, true},
    {"provider", &Settings::provider, false},
    {"model", &Settings::model, false},
    {"character", &Settings::character, false},
    {"colorFilter", &Settings::colorFilter, false},
    {"personality", &Settings::personality, false},
    {"customPrompt", &Settings::customPrompt, false},
    {"calendarIcsUrl", &Settings::calendarIcsUrl, true},
}};

struct FlagField {
    const char *name;
    bool Settings::*member;
};

constexpr std::array<FlagField, 2> flagFields{{
    {"onboardingComplete", &Settings::onboardingComplete},
    {"hideOverFullScreen", &Settings::hideOverFullScreen},
}};

const TextField *findTextField(std::string_view name)
{
    for (const auto &field : textFields) {
        if (name == field.name)
            return &field;
    }
    return nullptr;
}

const FlagField *findFlagField(std::string_view name)
{
    for (const auto &field : flagFields) {
        if (name == field.name)
            return &field;
    }
    return nullptr;
}

bool isKnown(std::string_view name)
{
    return findTextField(name) || findFlagField(name);
}

QString fromUtf8(const std::string &s)
{
    // The length is passed along, so text with an embedded null character is not cut short.
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QVariant jsonToVariant(const nlohmann::json &value)
{
    switch (value.type()) {
    case nlohmann::json::value_t::boolean:
        return value.get<bool>();
    case nlohmann::json::value_t::number_integer:
        return QVariant::fromValue(value.get<qint64>());
    // Kept apart from signed integers so that values above the signed 64-bit range stay exact.
    case nlohmann::json::value_t::number_unsigned:
        return QVariant::fromValue(value.get<quint64>());
    case nlohmann::json::value_t::number_float:
        return value.get<double>();
    case nlohmann::json::value_t::string:
        return fromUtf8(value.get_ref<const std::string &>());
    case nlohmann::json::value_t::array: {
        QVariantList list;
        for (const auto &item : value)
            list.append(jsonToVariant(item));
        return list;
    }
    case nlohmann::json::value_t::object: {
        QVariantMap map;
        for (const auto &[key, item] : value.items())
            map.insert(fromUtf8(key), jsonToVariant(item));
        return map;
    }
    default:
        // JSON null becomes a variant holding a null pointer, so the key stays in the map;
        // variantToJson() turns it back into null.
        return QVariant::fromValue(nullptr);
    }
}

nlohmann::json variantToJson(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
        return value.toLongLong();
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
        return value.toULongLong();
    case QMetaType::Float:
    case QMetaType::Double: {
        // JavaScript has only doubles; a whole number that went through QML was an integer.
        const double d = value.toDouble();
        // Turns 3.0 into the integer 3 and leaves 2.5 a double. The bound is 2^53, up to which a
        // double holds every whole number exactly; it also keeps the cast well inside the range of
        // qint64.
        if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) <= 9007199254740992.0)
            return static_cast<qint64>(d);
        // JSON has no notation for infinity or NaN, so both become null.
        if (!std::isfinite(d))
            return nullptr;
        return d;
    }
    case QMetaType::QString:
        return value.toString().toStdString();
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        nlohmann::json array = nlohmann::json::array();
        for (const auto &item : value.toList())
            array.push_back(variantToJson(item));
        return array;
    }
    case QMetaType::QVariantMap: {
        nlohmann::json object = nlohmann::json::object();
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            object[it.key().toStdString()] = variantToJson(it.value());
        return object;
    }
    default:
        // Types without a case of their own are tried as a map, then as a list, then as text. A
        // value that also converts to text is kept as text rather than taken apart. The recursion
        // ends because toMap() and toList() return types that have a case above.
        if (value.canConvert<QVariantMap>() && !value.canConvert<QString>())
            return variantToJson(value.toMap());
        if (value.canConvert<QVariantList>() && !value.canConvert<QString>())
            return variantToJson(value.toList());
        if (value.canConvert<QString>() && value.isValid() && !value.isNull())
            return value.toString().toStdString();
        return nullptr;
    }
}

} // namespace

Settings settingsFromJson(const nlohmann::json &stored)
{
    Settings settings;
    // Anything but an object, null included, yields the defaults.
    if (!stored.is_object())
        return settings;
    for (const auto &[name, value] : stored.items()) {
        if (const TextField *field = findTextField(name)) {
            // A known name with a value of the wrong type does not fall through to `extra`:
            // {"model": 5} leaves the default model and drops the 5.
            if (value.is_string())
                settings.*(field->member) = fromUtf8(value.get_ref<const std::string &>());
        } else if (const FlagField *flag = findFlagField(name)) {
            if (value.is_boolean())
                settings.*(flag->member) = value.get<bool>();
        } else {
            settings.extra[name] = value;
        }
    }
    return settings;
}

nlohmann::json settingsToJson(const Settings &settings, bool withSecrets)
{
    nlohmann::json object = nlohmann::json::object();
    if (settings.extra.is_object()) {
        for (const auto &[name, value] : settings.extra.items()) {
            // A known name inside `extra` is skipped. Otherwise a secret field's name there would
            // reach the output even when secrets are to be left out.
            if (!isKnown(name))
                object[name] = value;
        }
    }
    for (const auto &field : textFields) {
        // The name is omitted, not written as empty text, so reading this JSON back gives the
        // field its default.
        if (field.secret && !withSecrets)
            continue;
        object[field.name] = (settings.*(field.member)).toStdString();
    }
    for (const auto &field : flagFields)
        object[field.name] = settings.*(field.member);
    return object;
}

QVariantMap settingsToVariantMap(const Settings &settings)
{
    return jsonToVariant(settingsToJson(settings, true)).toMap();
}

// Starts from the defaults, not from the settings in force, so the map must be a whole record: a
// known field it lacks goes back to its default.
Settings settingsFromVariantMap(const QVariantMap &map)
{
    Settings settings;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const std::string name = it.key().toStdString();
        const QVariant &value = it.value();
        if (const TextField *field = findTextField(name)) {
            if (value.metaType().id() == QMetaType::QString)
                settings.*(field->member) = value.toString();
        } else if (const FlagField *flag = findFlagField(name)) {
            // The type must match exactly, without QVariant's own conversions: neither the number
            // 1 nor the text "true" sets a flag.
            if (value.metaType().id() == QMetaType::Bool)
                settings.*(flag->member) = value.toBool();
        } else {
            settings.extra[name] = variantToJson(value);
        }
    }
    return settings;
}

} // namespace bk

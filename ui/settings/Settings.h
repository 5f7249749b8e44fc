#pragma once

#include <QString>
#include <QVariantMap>
#include <array>
#include <nlohmann/json.hpp>

namespace bk {

// Everything the user chooses, as one value. The record enforces nothing: each consumer copes
// with values it does not know. Members found in a stored record that this program does not name
// ride along in `extra`, so an older build never drops what a newer one wrote. The three secrets
// are ordinary fields in memory; only the store treats them differently.
struct Settings {
    QString ollamaUrl = QStringLiteral("http://localhost:11434");
    QString openaiKey;
    QString claudeKey;
    QString provider = QStringLiteral("ollama");
    QString model = QStringLiteral("llama3.2");
    QString character = QStringLiteral("sheep");
    QString colorFilter = QStringLiteral("none");
    QString personality = QStringLiteral("friendly");
    QString customPrompt;
    QString calendarIcsUrl;
    bool onboardingComplete = false;
    // The companion steps aside while a full-screen window is active on its monitor.
    bool hideOverFullScreen = true;
    // Members not named above, as stored (a JSON object).
    nlohmann::json extra = nlohmann::json::object();

    friend bool operator==(const Settings &, const Settings &) = default;
};

inline const Settings defaultSettings{};

// The members kept in the keychain instead of the settings file.
inline constexpr std::array<const char *, 3> secretSettingNames{"openaiKey", "claudeKey", "calendarIcsUrl"};

// The stored object laid over the defaults, member by member. A known member of the wrong JSON
// type keeps its default (it is then written back with the default at the next save); unknown
// members go to `extra`. Anything but an object gives the defaults.
Settings settingsFromJson(const nlohmann::json &stored);

// The record as a JSON object: every field and every extra member, secrets included only when
// asked for.
nlohmann::json settingsToJson(const Settings &settings, bool withSecrets);

// The record as QML sees it: one map holding the named fields and the extra members. Views copy
// the whole map when they change a field and hand it back whole.
QVariantMap settingsToVariantMap(const Settings &settings);
// Reads a map from QML. Fields the map lacks, or holds with the wrong type, keep their defaults;
// numbers that come back from JavaScript as whole doubles are stored as integers again.
Settings settingsFromVariantMap(const QVariantMap &map);

} // namespace bk

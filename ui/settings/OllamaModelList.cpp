/*
 * Fetches model names through the host and publishes them as a list. refresh() numbers each
 * request, its callback drops a reply whose number is outdated, and setModels() signals only a
 * real change.
 */
#include "OllamaModelList.h"

#include <nlohmann/json.hpp>
#include <optional>

namespace bk {

namespace {

// A `list_ollama_models` answer: an array of strings. Anything else is no list at all.
std::optional<QStringList> namesFrom(const nlohmann::json &value)
{
    if (!value.is_array())
        return std::nullopt;
    QStringList names;
    names.reserve(static_cast<qsizetype>(value.size()));
    for (const nlohmann::json &name : value) {
        // One entry that is not a string rejects the whole array: ["a", 3] gives no list, not just
        // "a".
        if (!name.is_string())
            return std::nullopt;
        names.append(QString::fromStdString(name.get<std::string>()));
    }
    return names;
}

} // namespace

OllamaModelList::OllamaModelList(HostCall &host, QObject *parent) : QObject(parent), m_host(host) {}

void OllamaModelList::refresh(const QString &baseUrl)
{
    // Raised before the empty-address check, so clearing also outdates a pending reply: an empty
    // address after request 4 makes the number 5, and reply 4 is dropped.
    const quint64 request = ++m_latest;
    if (baseUrl.isEmpty()) {
        setModels({});
        return;
    }
    m_host.call(QStringLiteral("list_ollama_models"), {{"baseUrl", baseUrl.toStdString()}}, this,
                [this, request](const HostResult &result) {
                    if (request != m_latest)
                        return;
                    const std::optional<QStringList> names =
                        result.ok ? namesFrom(result.value) : std::nullopt;
                    setModels(names.value_or(QStringList()));
                });
}

void OllamaModelList::setModels(QStringList models)
{
    if (models == m_models)
        return;
    m_models = std::move(models);
    emit modelsChanged();
}

} // namespace bk

/*
 * Keeps an editable map beside the owner's record and derives the choice lists from it. Edits
 * change a copy of the map and pass it to setValues, which ignores an equal map, rebuilds the
 * lists and only then emits formChanged, so views find values and lists in step. A new record from
 * the owner takes the same path through reload. Installed models come from outside:
 * modelListWanted asks for them and setInstalledModels takes them in.
 */
#include "SettingsForm.h"

#include "CharacterSheets.h"
#include "SettingsChoices.h"

namespace bk {

namespace {

// A string_view need not end in a null byte, so the length is passed along.
QString utf8(std::string_view s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

const QString providerKey = QStringLiteral("provider");
const QString modelKey = QStringLiteral("model");
const QString ollama = QStringLiteral("ollama");

} // namespace

SettingsForm::SettingsForm(QObject *parent) : QObject(parent)
{
    // Fills the provider list before a record arrives; the model list stays empty while no
    // provider is set.
    updateChoices();
}

void SettingsForm::setSettings(const QVariantMap &settings)
{
    // The owner may hand over an equal record again (a binding re-evaluated); that must not
    // throw away edits kept since the last one.
    if (settings == m_settings)
        return;
    m_settings = settings;
    // Directly connected handlers run before the reload below, so values() still gives the old
    // copy there.
    emit settingsChanged();
    reload();
}

void SettingsForm::setInstalledModels(const QStringList &models)
{
    if (models == m_installedModels)
        return;
    m_installedModels = models;
    emit installedModelsChanged();
    if (updateChoices())
        emit formChanged();
}

void SettingsForm::reload()
{
    setValues(m_settings);
}

void SettingsForm::setField(const QString &name, const QVariant &value)
{
    // The contains test lets an invalid value be stored under a missing name, since looking up
    // that name also gives an invalid value.
    if (m_values.contains(name) && m_values.value(name) == value)
        return;
    QVariantMap values = m_values;
    values.insert(name, value);
    setValues(values);
}

void SettingsForm::chooseProvider(const QString &provider)
{
    // Picking the current provider again keeps the chosen model and asks for no list.
    if (m_values.contains(providerKey) && this->provider() == provider)
        return;
    const QStringList models = modelsOfProvider(provider);
    QVariantMap values = m_values;
    values.insert(providerKey, provider);
    values.insert(modelKey, models.value(0));
    // Both members change in one step, so no view sees the new provider with the old model:
    // "ollama" with "mistral" becomes "openai" with "gpt-4o-mini".
    setValues(values);
    if (provider == ollama)
        emit modelListWanted(ollamaUrl());
}

void SettingsForm::wantModelList()
{
    if (provider() == ollama)
        emit modelListWanted(ollamaUrl());
}

QVariantMap SettingsForm::completed() const
{
    QVariantMap record = m_values;
    // Only the returned map is marked; the working copy keeps its own flag.
    record.insert(QStringLiteral("onboardingComplete"), true);
    return record;
}

void SettingsForm::setValues(const QVariantMap &values)
{
    if (values == m_values)
        return;
    m_values = values;
    updateChoices();
    emit formChanged();
}

bool SettingsForm::updateChoices()
{
    const QString current = provider();

    QVariantList providers;
    bool listed = false;
    // The bk:: is needed, as the member function of the same name hides the free one.
    for (const ProviderChoice &choice : bk::providerChoices()) {
        const QString value = QString::fromUtf8(choice.value);
        listed = listed || value == current;
        providers.append(QVariantMap{{QStringLiteral("value"), value},
                                     {QStringLiteral("text"), QString::fromUtf8(choice.text)}});
    }
    if (!listed && !current.isEmpty())
        providers.append(QVariantMap{{QStringLiteral("value"), current}, {QStringLiteral("text"), current}});

    QStringList models = modelsOfProvider(current);
    if (current == ollama) {
        // Checking against the growing list also drops repeated installed names. With "mistral"
        // and "qwen" installed and the model "my-model", the five listed names are followed by
        // "qwen" and then "my-model".
        for (const QString &installed : m_installedModels) {
            if (!installed.isEmpty() && !models.contains(installed))
                models.append(installed);
        }
    }
    const QString model = this->model();
    if (!model.isEmpty() && !models.contains(model))
        models.append(model);

    // Compared before the assignments, while the members still hold the previous lists.
    const bool changed = providers != m_providerChoices || models != m_modelChoices;
    m_providerChoices = providers;
    m_modelChoices = models;
    return changed;
}

int SettingsForm::providerIndex() const
{
    const QString current = provider();
    for (int i = 0; i < m_providerChoices.size(); ++i) {
        if (m_providerChoices[i].toMap().value(QStringLiteral("value")).toString() == current)
            return i;
    }
    // Reached when the copy has no provider, since updateChoices adds a row for an unlisted one
    // but not for an empty one.
    return -1;
}

QVariantList SettingsForm::characters() const
{
    QVariantList list;
    for (const CharacterSheet &sheet : characterSheets())
        list.append(QVariantMap{{QStringLiteral("value"), utf8(sheet.key)},
                                {QStringLiteral("name"), utf8(sheet.name)}});
    return list;
}

QVariantMap SettingsForm::modelsByProvider() const
{
    // The map sorts by key, so the table's provider order is not kept here.
    QVariantMap map;
    for (const ProviderChoice &choice : bk::providerChoices()) {
        const QString value = QString::fromUtf8(choice.value);
        map.insert(value, modelsOfProvider(value));
    }
    return map;
}

QVariantList SettingsForm::personalityOptions() const
{
    QVariantList list;
    // The emoji lie outside Latin-1, so they have to be decoded as UTF-8.
    for (const PersonalityChoice &choice : personalityChoices())
        list.append(QVariantMap{{QStringLiteral("value"), QString::fromUtf8(choice.value)},
                                {QStringLiteral("label"), QString::fromUtf8(choice.label)},
                                {QStringLiteral("emoji"), QString::fromUtf8(choice.emoji)}});
    return list;
}

QVariantList SettingsForm::colorFilterOptions() const
{
    QVariantList list;
    for (const ColorFilterChoice &choice : colorFilterChoices())
        list.append(QVariantMap{{QStringLiteral("value"), QString::fromUtf8(choice.value)},
                                {QStringLiteral("label"), QString::fromUtf8(choice.label)},
                                {QStringLiteral("filter"), QString::fromUtf8(choice.previewFilter)}});
    return list;
}

} // namespace bk

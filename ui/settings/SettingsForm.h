#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace bk {

// The working copy that the settings panel and the onboarding edit, and the choices they offer.
// The copy is the whole record as a map: an edit replaces one member and keeps every other one,
// members this program does not name included, so nothing written by hand or by a newer build is
// lost by editing. A new record given by the owner replaces the copy; the views hand the copy
// back whole. Values the lists do not offer (a provider, character or model written by hand) stay
// in the copy, and are shown as choices of their own, until the user picks another.
class SettingsForm : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The owner's record. A record that differs from the last one replaces the working copy.
    Q_PROPERTY(QVariantMap settings READ settings WRITE setSettings NOTIFY settingsChanged)
    // Models the local Ollama server reports; offered after the listed ones while the provider
    // is "ollama".
    Q_PROPERTY(QStringList installedModels READ installedModels WRITE setInstalledModels NOTIFY
                   installedModelsChanged)

    // The working copy and its members as the views show them.
    Q_PROPERTY(QVariantMap values READ values NOTIFY formChanged)
    Q_PROPERTY(QString provider READ provider NOTIFY formChanged)
    Q_PROPERTY(QString model READ model NOTIFY formChanged)
    Q_PROPERTY(QString character READ character NOTIFY formChanged)
    Q_PROPERTY(QString colorFilter READ colorFilter NOTIFY formChanged)
    Q_PROPERTY(QString personality READ personality NOTIFY formChanged)
    Q_PROPERTY(QString customPrompt READ customPrompt NOTIFY formChanged)
    Q_PROPERTY(QString ollamaUrl READ ollamaUrl NOTIFY formChanged)
    Q_PROPERTY(QString openaiKey READ openaiKey NOTIFY formChanged)
    Q_PROPERTY(QString claudeKey READ claudeKey NOTIFY formChanged)
    Q_PROPERTY(QString calendarIcsUrl READ calendarIcsUrl NOTIFY formChanged)
    // On unless the copy says otherwise, as the record's default is.
    Q_PROPERTY(bool hideOverFullScreen READ hideOverFullScreen NOTIFY formChanged)

    // The provider list ({value, text}), with the copy's provider appended when it is not listed.
    Q_PROPERTY(QVariantList providerChoices READ providerChoices NOTIFY formChanged)
    Q_PROPERTY(int providerIndex READ providerIndex NOTIFY formChanged)
    // The model list of the copy's provider: its listed models, for "ollama" then the installed
    // ones not listed, and last the copy's model when it is in neither.
    Q_PROPERTY(QStringList modelChoices READ modelChoices NOTIFY formChanged)
    Q_PROPERTY(int modelIndex READ modelIndex NOTIFY formChanged)

    // The fixed tables: {value, name} per character in sheet order; the models of each provider;
    // {value, label, emoji} per personality; {value, label, filter} per colour filter.
    Q_PROPERTY(QVariantList characters READ characters CONSTANT)
    Q_PROPERTY(QVariantMap modelsByProvider READ modelsByProvider CONSTANT)
    Q_PROPERTY(QVariantList personalityOptions READ personalityOptions CONSTANT)
    Q_PROPERTY(QVariantList colorFilterOptions READ colorFilterOptions CONSTANT)

public:
    explicit SettingsForm(QObject *parent = nullptr);

    QVariantMap settings() const { return m_settings; }
    void setSettings(const QVariantMap &settings);
    QStringList installedModels() const { return m_installedModels; }
    void setInstalledModels(const QStringList &models);

    QVariantMap values() const { return m_values; }
    QString provider() const { return text("provider"); }
    QString model() const { return text("model"); }
    QString character() const { return text("character"); }
    QString colorFilter() const { return text("colorFilter"); }
    QString personality() const { return text("personality"); }
    QString customPrompt() const { return text("customPrompt"); }
    QString ollamaUrl() const { return text("ollamaUrl"); }
    QString openaiKey() const { return text("openaiKey"); }
    QString claudeKey() const { return text("claudeKey"); }
    QString calendarIcsUrl() const { return text("calendarIcsUrl"); }
    bool hideOverFullScreen() const
    {
        return m_values.value(QStringLiteral("hideOverFullScreen"), true).toBool();
    }

    QVariantList providerChoices() const { return m_providerChoices; }
    int providerIndex() const;
    QStringList modelChoices() const { return m_modelChoices; }
    int modelIndex() const { return static_cast<int>(m_modelChoices.indexOf(model())); }

    QVariantList characters() const;
    QVariantMap modelsByProvider() const;
    QVariantList personalityOptions() const;
    QVariantList colorFilterOptions() const;

    // Replaces one member of the copy.
    Q_INVOKABLE void setField(const QString &name, const QVariant &value);
    // A provider picked by the user: the model becomes the provider's first listed one (empty
    // when it lists none). Picking "ollama" asks for the installed models.
    Q_INVOKABLE void chooseProvider(const QString &provider);
    // Starts over from the owner's record.
    Q_INVOKABLE void reload();
    // Asks for the installed models when the copy's provider is "ollama".
    Q_INVOKABLE void wantModelList();
    // The copy marked as the end of the onboarding.
    Q_INVOKABLE QVariantMap completed() const;

signals:
    void settingsChanged();
    void installedModelsChanged();
    void formChanged();
    void modelListWanted(const QString &ollamaUrl);

private:
    QString text(const char *name) const { return m_values.value(QLatin1String(name)).toString(); }
    void setValues(const QVariantMap &values);
    // Works the choice lists out again; true when one of them changed.
    bool updateChoices();

    QVariantMap m_settings;
    QVariantMap m_values;
    QStringList m_installedModels;
    QVariantList m_providerChoices;
    QStringList m_modelChoices;
};

} // namespace bk

import QtQuick
import QtQuick.Layouts
import Burrowkin.Shell
import Burrowkin.Settings

// The provider, its model, and the address or key the provider needs: only the field of the
// form's provider shows. The settings panel and the onboarding differ in their label texts and
// spacing.
ColumnLayout {
    id: fields

    required property SettingsForm form
    property string providerLabel: "AI Provider"
    property string openaiKeyLabel: "OpenAI API Key"
    property string claudeKeyLabel: "Claude API Key"
    property int labelSpacing: 6

    spacing: 16

    ColumnLayout {
        spacing: 0
        FieldLabel {
            text: fields.providerLabel
            spacingBelow: fields.labelSpacing
        }
        StyledComboBox {
            objectName: "providerBox"
            model: fields.form.providerChoices
            textRole: "text"
            valueRole: "value"
            currentIndex: fields.form.providerIndex
            onActivated: index => fields.form.chooseProvider(fields.form.providerChoices[index].value)
        }
    }

    ColumnLayout {
        spacing: 0
        FieldLabel {
            text: "Model"
            spacingBelow: fields.labelSpacing
        }
        StyledComboBox {
            objectName: "modelBox"
            model: fields.form.modelChoices
            currentIndex: fields.form.modelIndex
            onActivated: index => fields.form.setField("model", fields.form.modelChoices[index])
        }
    }

    ColumnLayout {
        spacing: 0
        visible: fields.form.provider === "ollama"
        FieldLabel {
            text: "Ollama URL"
            spacingBelow: fields.labelSpacing
        }
        StyledTextField {
            objectName: "ollamaUrlField"
            text: fields.form.ollamaUrl
            onTextEdited: fields.form.setField("ollamaUrl", text)
            onEditingFinished: fields.form.wantModelList()
        }
    }

    ColumnLayout {
        spacing: 0
        visible: fields.form.provider === "openai"
        FieldLabel {
            text: fields.openaiKeyLabel
            spacingBelow: fields.labelSpacing
        }
        StyledTextField {
            objectName: "openaiKeyField"
            echoMode: TextInput.Password
            placeholderText: "sk-..."
            text: fields.form.openaiKey
            onTextEdited: fields.form.setField("openaiKey", text)
        }
    }

    ColumnLayout {
        spacing: 0
        visible: fields.form.provider === "claude"
        FieldLabel {
            text: fields.claudeKeyLabel
            spacingBelow: fields.labelSpacing
        }
        StyledTextField {
            objectName: "claudeKeyField"
            echoMode: TextInput.Password
            placeholderText: "sk-ant-..."
            text: fields.form.claudeKey
            onTextEdited: fields.form.setField("claudeKey", text)
        }
    }
}

import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Burrowkin.Shell
import Burrowkin.Settings

// The settings form in a card near the overlay's top-right corner: character, colour filter,
// personality, provider with its model and address or key, the calendar feed, and whether the
// companion steps aside over full-screen windows. It edits a working copy of the owner's record
// and hands the copy back whole on Save; a colour filter is reported at the click, so the pet can
// show it before anything is saved. The panel fades in and out and is hidden once faded out.
Item {
    id: panel

    required property FrameSource frameSource
    required property bool open
    // The owner's record; a new one replaces the working copy.
    required property var settings
    required property list<string> installedModels
    // The application's version; the version line shows only when it is known.
    required property string version
    // The desktop and how the companion runs on it ("KDE Plasma (Wayland)"); empty shows no line.
    required property string desktop

    signal saveRequested(var record)
    signal colorFilterPreviewed(string key)
    signal closeRequested()
    signal modelListWanted(string ollamaUrl)

    readonly property SettingsForm form: settingsForm

    visible: open || fade.value > 0

    onOpenChanged: {
        if (open)
            settingsForm.wantModelList()
    }
    Component.onCompleted: {
        if (open)
            settingsForm.wantModelList()
    }

    SettingsForm {
        id: settingsForm
        settings: panel.settings
        installedModels: panel.installedModels
        onModelListWanted: url => panel.modelListWanted(url)
    }

    EasedMotion {
        id: fade
        frameSource: panel.frameSource
        duration: 300
        curve: [0.25, 0.1, 0.35, 1]
        target: panel.open ? 1 : 0
    }

    Item {
        id: card
        objectName: "settingsCard"

        // Takes the pointer, and is cut along its rounded outline where the overlay is shaped.
        property bool interactive: true
        property bool shapeByContent: true

        width: 360
        height: Math.min(content.implicitHeight + 2 * 20, panel.height * 0.8)
        x: panel.width - width - 20
        y: 60
        opacity: fade.value

        PanelCard {
            anchors.fill: parent
        }
        RoundedShape {
            anchors.fill: parent
            radius: Theme.radiusXLarge
        }
        // Clicks between the controls stay on the card.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            onWheel: wheel => wheel.accepted = true
        }

        Flickable {
            id: scroller
            objectName: "settingsScroller"
            anchors.fill: parent
            anchors.margins: 20
            contentWidth: width
            contentHeight: content.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ThinScrollBar {
                parent: scroller.parent
                anchors.top: scroller.top
                anchors.bottom: scroller.bottom
                anchors.left: scroller.right
                anchors.leftMargin: 7
            }

            ColumnLayout {
                id: content
                width: scroller.width
                spacing: 0

                Text {
                    Layout.bottomMargin: 16
                    text: "Settings"
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.textPanelTitle
                    font.weight: Theme.weightBold
                    color: Theme.grey800
                }

                FieldLabel {
                    Layout.fillWidth: true
                    text: "Character"
                }
                CharacterGrid {
                    Layout.fillWidth: true
                    Layout.bottomMargin: 20
                    form: settingsForm
                }

                FieldLabel {
                    Layout.fillWidth: true
                    text: "Color Filter"
                }
                ColorFilterGrid {
                    Layout.fillWidth: true
                    Layout.bottomMargin: 20
                    form: settingsForm
                    onPicked: key => panel.colorFilterPreviewed(key)
                }

                FieldLabel {
                    Layout.fillWidth: true
                    text: "Personality"
                }
                PersonalityGrid {
                    Layout.fillWidth: true
                    form: settingsForm
                }
                // The prompt is kept in the form while another personality is chosen.
                Flickable {
                    id: promptScroller
                    objectName: "customPromptBox"
                    visible: settingsForm.personality === "custom"
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    Layout.preferredHeight: 3 * Theme.textBodyLine + 16
                    boundsBehavior: Flickable.StopAtBounds

                    TextArea.flickable: StyledTextArea {
                        objectName: "customPromptField"
                        placeholderText: "Enter a custom system prompt..."
                        text: settingsForm.customPrompt
                        onTextChanged: {
                            if (text !== settingsForm.customPrompt)
                                settingsForm.setField("customPrompt", text)
                        }
                    }
                }

                ProviderFields {
                    Layout.fillWidth: true
                    Layout.topMargin: 20
                    form: settingsForm
                }

                FieldLabel {
                    Layout.fillWidth: true
                    Layout.topMargin: 16
                    text: "Google Calendar ICS URL"
                    spacingBelow: 6
                }
                StyledTextField {
                    objectName: "calendarField"
                    placeholderText: "https://calendar.google.com/calendar/ical/.../basic.ics"
                    text: settingsForm.calendarIcsUrl
                    onTextEdited: settingsForm.setField("calendarIcsUrl", text)
                }
                Text {
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    text: "Google Calendar → Settings → your calendar → Secret address in iCal format"
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fine10
                    color: Theme.grey400
                }

                StyledCheckBox {
                    objectName: "hideOverFullScreenBox"
                    Layout.topMargin: 20
                    text: "Hide over full-screen windows"
                    checked: settingsForm.hideOverFullScreen
                    onClicked: settingsForm.setField("hideOverFullScreen", !settingsForm.hideOverFullScreen)
                }

                RowLayout {
                    Layout.fillWidth: true
                    Layout.topMargin: 24
                    spacing: 12

                    SecondaryButton {
                        objectName: "cancelButton"
                        text: "Cancel"
                        onClicked: panel.closeRequested()
                    }
                    PrimaryButton {
                        objectName: "saveButton"
                        text: "Save"
                        onClicked: {
                            panel.saveRequested(settingsForm.values)
                            panel.closeRequested()
                        }
                    }
                }

                Text {
                    objectName: "versionLine"
                    visible: panel.version !== ""
                    Layout.fillWidth: true
                    Layout.topMargin: 16
                    text: "v" + panel.version
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fine12
                    color: Theme.grey400
                }

                Text {
                    objectName: "desktopLine"
                    visible: panel.desktop !== ""
                    Layout.fillWidth: true
                    text: "Desktop: " + panel.desktop
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fine12
                    color: Theme.grey400
                }
            }
        }
    }
}

import QtQuick
import QtQuick.Layouts
import Burrowkin.Shell
import Burrowkin.Settings

// Step 3: what the companion can do, as six small cards.
ColumnLayout {
    id: step

    // Icon, title and description of each card, in the order shown.
    readonly property var featureCards: [
        { icon: "👆", title: "Click to Interact", description: "Click your pet to open the toolbar" },
        { icon: "💬", title: "Chat Panel", description: "Ask questions and chat with your AI companion" },
        { icon: "⌨️", title: "Keyboard Controls", description: "Use WASD or arrow keys to move your pet" },
        { icon: "🍅", title: "Pomodoro Timer", description: "Built-in focus timer with break reminders" },
        { icon: "🔥", title: "Fire Event", description: "Trigger a fire and watch your pet save the day" },
        { icon: "📅", title: "Calendar", description: "Connect Google Calendar for event reminders" }
    ]

    spacing: 0

    StepHeading {
        Layout.fillWidth: true
        title: "Features"
        text: "Here's what your AI companion can do."
    }
    GridLayout {
        Layout.fillWidth: true
        Layout.topMargin: 16
        columns: 2
        columnSpacing: 8
        rowSpacing: 8

        Repeater {
            model: step.featureCards

            Rectangle {
                id: card

                required property var modelData

                objectName: "featureCard"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 1
                implicitHeight: cardText.implicitHeight + 24
                radius: Theme.radiusLarge
                color: Qt.rgba(1, 1, 1, 0.6)
                border.width: 1
                border.color: Theme.borderColor

                ColumnLayout {
                    id: cardText
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 0

                    Text {
                        Layout.bottomMargin: 4
                        text: card.modelData.icon
                        textFormat: Text.PlainText
                        font.family: Theme.fontFamily
                        font.pixelSize: 20
                    }
                    Text {
                        Layout.fillWidth: true
                        text: card.modelData.title
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.textBody
                        font.weight: Theme.weightSemiBold
                        color: Theme.grey700
                    }
                    Text {
                        Layout.fillWidth: true
                        text: card.modelData.description
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        lineHeightMode: Text.FixedHeight
                        lineHeight: Theme.fine11 * 1.375
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fine11
                        color: Theme.grey500
                    }
                    Item {
                        Layout.fillHeight: true
                    }
                }
            }
        }
    }
}

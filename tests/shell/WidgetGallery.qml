// Every shared widget on one page, for looking at the style as a whole.
Rectangle {
    anchors.fill: parent
    gradient: Gradient {
        GradientStop { position: 0; color: "#0ea5e9" }
        GradientStop { position: 1; color: "#f97316" }
    }

    PanelCard {
        x: 24; y: 24; width: 340; height: 500
        padding: 24

        ColumnLayout {
            anchors.fill: parent
            spacing: 12

            Text {
                text: "Settings 😀 ⚙️"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.textPanelTitle
                font.weight: Theme.weightBold
                color: Theme.grey800
            }
            ColumnLayout {
                spacing: 0
                Layout.fillWidth: true
                FieldLabel { text: "Name" }
                StyledTextField { objectName: "focusedField"; placeholderText: "Your pet's name"; focus: true }
            }
            ColumnLayout {
                spacing: 0
                Layout.fillWidth: true
                FieldLabel { text: "Notes" }
                StyledTextArea { text: "Hello 🔥 world"; Layout.preferredHeight: 60 }
            }
            StyledComboBox { model: ["Claude", "OpenAI", "Ollama"] }
            RowLayout {
                spacing: 8
                Layout.fillWidth: true
                SelectionTile { text: "🐑 Sheep"; selected: true; Layout.fillWidth: true }
                SelectionTile { text: "🐱 Cat"; selected: false; Layout.fillWidth: true }
            }
            PulsingText { text: "Thinking..."; color: Theme.grey500; font.pixelSize: Theme.textBody }
            Item { Layout.fillHeight: true }
            RowLayout {
                spacing: 8
                Layout.fillWidth: true
                SecondaryButton { text: "Cancel" }
                PrimaryButton { text: "Save" }
            }
        }
    }

    Rectangle {
        x: 400; y: 24; width: 290; height: 330
        radius: Theme.radiusLarge
        color: Theme.white

        ColumnLayout {
            anchors.fill: parent
            spacing: 8

            PageHeader { title: "Pomodoro" }
            RowLayout {
                Layout.leftMargin: 8
                spacing: 4
                ToolbarButton { icon: "💬"; label: "Chat"; active: true }
                ToolbarButton { icon: "⚙️"; label: "Settings"; active: false }
                ToolbarButton { icon: "⌨️"; label: "Keyboard"; active: false }
                ToolbarButton { icon: "🔥"; label: "Campfire"; active: false }
                ToolbarButton { icon: "📅"; label: "Calendar"; active: false }
            }
            Text {
                Layout.leftMargin: 8
                text: Format.formatTime(1500)
                font.family: Theme.monoFontStack
                font.pixelSize: 24
                font.weight: Theme.weightBold
                color: Theme.menu222
            }
            RowLayout {
                Layout.leftMargin: 8
                spacing: 6
                ControlButton { glyph: "▶"; color: Theme.success }
                ControlButton { glyph: "⏸"; color: Theme.warning }
                ControlButton { glyph: "⏭"; color: Theme.menu666 }
                ControlButton { glyph: "↻"; color: Theme.urgent }
            }
            GridLayout {
                Layout.leftMargin: 8
                Layout.rightMargin: 8
                columns: 2
                columnSpacing: 6
                rowSpacing: 6
                AppTile { Layout.fillWidth: true; icon: "🍅"; label: "Pomodoro"; description: "Focus timer"; active: true }
                AppTile { Layout.fillWidth: true; icon: "🔥"; label: "Campfire"; description: "Light a fire"; active: false }
                AppTile { Layout.fillWidth: true; icon: "📅"; label: "Calendar"; description: "Next event"; active: false }
                AppTile { Layout.fillWidth: true; icon: "⌨️"; label: "Keyboard"; description: "Steer the pet"; active: false }
            }
            Item { Layout.fillHeight: true }
        }
    }

    Rectangle {
        x: 400; y: 380; width: 290; height: 150
        radius: Theme.radiusMedium
        color: Theme.white

        Flickable {
            anchors.fill: parent
            anchors.margins: 8
            contentHeight: reply.implicitHeight
            clip: true
            ScrollBar.vertical: ThinScrollBar {}
            Text {
                id: reply
                width: parent.width - 10
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                font.family: Theme.monoFontStack
                font.pixelSize: 11
                color: Theme.menu444
                text: "A reply long enough to scroll. 🎉 ".repeat(12)
            }
        }
    }
}

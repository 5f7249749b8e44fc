import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Burrowkin.Shell
import Burrowkin.Chat

// The small card that pops up over the pet when it is clicked: the pet's latest answer, a send
// box, and a page area (the tool buttons, the apps, the quick prompts). It fills the overlay and
// places itself over the pet's head with a tail pointing down at it. What it remembers and when
// it may send live in QuickMenuState; the overlay serves the signals.
Item {
    id: menu

    required property FrameSource frameSource
    required property bool open
    // The pet's horizontal centre and the top of its box, in overlay points.
    required property real anchorX
    required property real anchorY
    // The pet's latest answer as one paragraph, or empty.
    required property string lastResponse
    required property bool isLoading
    required property bool keyboardEnabled
    required property bool fireActive
    // The calendar watcher (its badge, tile and page texts and `refresh`), or null for none. Given
    // as an object so this module needs nothing of the tools module.
    property QtObject calendar: null
    // The pomodoro timer (phase, timeText, isRunning, sessionsText and its four controls), or null
    // for none; an object for the same reason.
    property QtObject pomodoro: null

    signal settingsRequested()
    signal keyboardRequested()
    signal expandChatRequested()
    signal fireRequested()
    signal sendRequested(string text)
    signal promptSelected(string text)

    readonly property alias page: menuState.page
    readonly property alias category: menuState.category

    visible: menuState.present

    QuickMenuState {
        id: menuState
        open: menu.open
        loading: menu.isLoading
        lastResponse: menu.lastResponse
        onSendRequested: text => menu.sendRequested(text)
        onPromptSelected: text => menu.promptSelected(text)
    }

    // 0 closed, 1 open; the card's scale and opacity both follow it, so they move as one spring.
    SpringMotion {
        id: presence
        frameSource: menu.frameSource
        stiffness: 300
        damping: 15
        target: menu.open ? 1 : 0
        onSettled: menuState.motionSettled()
    }

    component MenuText: Text {
        textFormat: Text.PlainText
        font.family: Theme.monoFontStack
    }

    readonly property string calendarPage: calendar ? calendar.pageState : "empty"
    readonly property string pomodoroPhase: pomodoro ? pomodoro.phase : "idle"
    // Read only while the menu shows: a hidden menu that took each second of a running timer
    // would lay itself out again and have the overlay draw a frame for nothing.
    readonly property string pomodoroTime: visible && pomodoro ? pomodoro.timeText : ""
    readonly property color pomodoroColor: pomodoroPhase === "break" ? Theme.success : Theme.accentDark
    // Centred, wrapped text of the Calendar page.
    component CalendarText: MenuText {
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
    }

    Item {
        id: box
        objectName: "menuBox"

        // The overlay's cut and its pointer test follow the card and the tail, not this box.
        property bool interactive: true
        property bool shapeByContent: true

        width: 250
        // The tail row adds 4 points below the card.
        height: card.height + 4
        x: menuState.left(menu.anchorX, menu.width)
        y: menu.height - menuState.bottomGap(menu.anchorY, menu.height) - height
        scale: 0.8 + 0.2 * presence.value
        opacity: presence.value
        transformOrigin: Item.Center
        // A menu on its way out takes no clicks.
        enabled: menu.open

        BoxShadow {
            anchors.fill: card
            anchors.margins: -extent
            offsetY: 4
            blur: 24
            color: Qt.rgba(0, 0, 0, 0.12)
            radius: card.radius
        }
        BoxShadow {
            anchors.fill: card
            anchors.margins: -extent
            offsetY: 1
            blur: 4
            color: Theme.shade08
            radius: card.radius
        }

        Rectangle {
            id: card
            objectName: "menuCard"
            width: parent.width
            height: content.implicitHeight + 2
            radius: Theme.radiusLarge
            color: Theme.white
            border.width: 1
            border.color: Theme.shade08

            // Takes every press on the card, so nothing reaches what lies beneath it.
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.AllButtons
            }

            Item {
                anchors.fill: parent
                anchors.margins: 1
                clip: true

                ColumnLayout {
                    id: content
                    width: parent.width
                    spacing: 0

                    Flickable {
                        id: response
                        objectName: "responseArea"
                        visible: menuState.responseShown
                        Layout.fillWidth: true
                        Layout.preferredHeight: Math.min(contentHeight, 100)
                        contentHeight: responseColumn.implicitHeight + 8
                        flickableDirection: Flickable.VerticalFlick
                        boundsBehavior: Flickable.StopAtBounds
                        clip: true
                        ScrollBar.vertical: ThinScrollBar {}

                        Item {
                            id: responseColumn
                            x: 10
                            y: 8
                            width: response.width - 20
                            implicitHeight: menu.isLoading ? thinking.implicitHeight : responseText.implicitHeight

                            MenuText {
                                id: thinking
                                objectName: "thinkingText"
                                visible: menu.isLoading
                                width: parent.width
                                text: "Thinking..."
                                font.pixelSize: 11
                                lineHeight: 1.5
                                color: Theme.accent
                                opacity: 0.8
                            }
                            MenuText {
                                id: responseText
                                objectName: "responseText"
                                visible: !menu.isLoading
                                width: parent.width
                                text: menu.lastResponse
                                font.pixelSize: 11
                                lineHeight: 1.5
                                color: Theme.menu444
                                wrapMode: Text.Wrap
                            }
                        }
                    }

                    Item {
                        id: sendBox
                        Layout.fillWidth: true
                        implicitHeight: sendRow.implicitHeight + 2 * 6 + 1

                        RowLayout {
                            id: sendRow
                            x: 8
                            y: 6
                            width: parent.width - 16
                            spacing: 4

                            TextField {
                                id: field
                                objectName: "messageField"
                                Layout.fillWidth: true
                                leftPadding: 8
                                rightPadding: 8
                                topPadding: 4
                                bottomPadding: 4
                                font.family: Theme.monoFontStack
                                font.pixelSize: 11
                                color: Theme.menu333
                                placeholderText: "Ask me anything..."
                                placeholderTextColor: Theme.placeholderColor
                                selectByMouse: true
                                enabled: !menu.isLoading
                                text: menuState.text
                                onTextEdited: menuState.text = text
                                onAccepted: menuState.submit()

                                background: Rectangle {
                                    radius: 6
                                    color: Theme.shade02
                                    border.width: 1
                                    border.color: Theme.shade10
                                }
                            }

                            Rectangle {
                                id: sendButton
                                objectName: "sendButton"
                                Layout.fillHeight: true
                                implicitWidth: arrow.implicitWidth + 16
                                implicitHeight: arrow.implicitHeight + 8
                                radius: 6
                                color: Theme.accent
                                enabled: menuState.canSend
                                opacity: sendFade.value

                                EasedMotion {
                                    id: sendFade
                                    frameSource: menu.frameSource
                                    duration: 150
                                    target: sendButton.enabled ? 1 : 0.4
                                }

                                MenuText {
                                    id: arrow
                                    anchors.centerIn: parent
                                    text: "↑"
                                    font.pixelSize: 11
                                    color: Theme.white
                                }

                                MouseArea {
                                    anchors.fill: parent
                                    cursorShape: Qt.PointingHandCursor
                                    onClicked: menuState.submit()
                                }
                            }
                        }

                        Rectangle {
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.bottom: parent.bottom
                            height: 1
                            color: Theme.shade06
                        }
                    }

                    Item {
                        objectName: "mainPage"
                        visible: menuState.page === "main"
                        Layout.fillWidth: true
                        implicitHeight: toolRow.implicitHeight + 2 * 3

                        Row {
                            id: toolRow
                            anchors.horizontalCenter: parent.horizontalCenter
                            y: 3
                            spacing: 1

                            ToolbarButton {
                                objectName: "promptsButton"
                                icon: "✨"
                                label: "Prompts"
                                active: false
                                onClicked: menuState.showPrompts()
                            }
                            ToolbarButton {
                                objectName: "expandButton"
                                icon: "↗"
                                label: "Expand"
                                active: false
                                onClicked: menu.expandChatRequested()
                            }
                            ToolbarButton {
                                objectName: "appsButton"
                                icon: "🧩"
                                label: "Apps"
                                active: false
                                onClicked: menuState.showApps()
                            }
                            ToolbarButton {
                                objectName: "settingsButton"
                                icon: "⚙️"
                                label: "Settings"
                                active: false
                                onClicked: menu.settingsRequested()
                            }
                            ToolbarButton {
                                objectName: "keyboardButton"
                                icon: "⌨️"
                                label: "Keyboard"
                                active: menu.keyboardEnabled
                                onClicked: menu.keyboardRequested()
                            }

                            Item {
                                objectName: "pomodoroBadge"
                                readonly property alias text: pomodoroLabel.text
                                readonly property alias color: pomodoroLabel.color
                                visible: menu.pomodoroPhase !== "idle"
                                width: pomodoroLabel.implicitWidth + 2
                                height: 26

                                MenuText {
                                    id: pomodoroLabel
                                    x: 2
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: menu.pomodoroTime
                                    font.pixelSize: 9
                                    font.weight: Theme.weightSemiBold
                                    color: menu.pomodoroColor
                                }
                            }

                            Item {
                                objectName: "calendarBadge"
                                readonly property alias text: badgeLabel.text
                                readonly property alias color: badgeLabel.color
                                visible: text.length > 0
                                width: badgeLabel.implicitWidth + 2
                                height: 26

                                MenuText {
                                    id: badgeLabel
                                    x: 2
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: menu.calendar ? menu.calendar.badgeText : ""
                                    font.pixelSize: 9
                                    font.weight: Theme.weightSemiBold
                                    color: menu.calendar ? menu.calendar.badgeColor : Theme.warning
                                }

                                MouseArea {
                                    anchors.fill: parent
                                    cursorShape: Qt.PointingHandCursor
                                    onClicked: menuState.showCalendar()
                                }
                            }
                        }
                    }

                    ColumnLayout {
                        objectName: "appsPage"
                        visible: menuState.page === "apps"
                        Layout.fillWidth: true
                        spacing: 0

                        PageHeader {
                            objectName: "pageHeader"
                            title: "Apps"
                            onBack: menuState.back()
                        }

                        Grid {
                            id: tiles
                            readonly property real tileWidth: (content.width - 2 * 6 - columnSpacing) / 2
                            Layout.topMargin: 4
                            Layout.leftMargin: 6
                            Layout.bottomMargin: 6
                            columns: 2
                            columnSpacing: 4
                            rowSpacing: 4

                            AppTile {
                                objectName: "fireTile"
                                width: tiles.tileWidth
                                icon: "🔥"
                                label: "Fire!"
                                description: "Start a fire event"
                                active: menu.fireActive
                                onClicked: menu.fireRequested()
                            }
                            AppTile {
                                objectName: "pomodoroTile"
                                width: tiles.tileWidth
                                icon: "🍅"
                                label: "Pomodoro"
                                description: menu.pomodoroPhase !== "idle" ? menu.pomodoroTime : "Focus timer"
                                active: menu.pomodoroPhase !== "idle"
                                onClicked: menuState.showPomodoro()
                            }
                            AppTile {
                                objectName: "calendarTile"
                                width: tiles.tileWidth
                                icon: "📅"
                                label: "Calendar"
                                description: menu.calendar ? menu.calendar.tileText : "Next meeting"
                                active: menu.calendar ? menu.calendar.hasNextEvent : false
                                onClicked: menuState.showCalendar()
                            }
                        }
                    }

                    ColumnLayout {
                        objectName: "pomodoroPage"
                        visible: menuState.page === "pomodoro"
                        Layout.fillWidth: true
                        spacing: 0

                        PageHeader {
                            objectName: "pageHeader"
                            title: "Pomodoro"
                            onBack: menuState.back()
                        }

                        // Its texts fill the width, so the body can widen to the card and centre them.
                        ColumnLayout {
                            objectName: "pomodoroBody"
                            Layout.fillWidth: true
                            Layout.topMargin: 6
                            Layout.leftMargin: 10
                            Layout.rightMargin: 10
                            Layout.bottomMargin: 10
                            spacing: 0

                            MenuText {
                                objectName: "pomodoroPhaseLabel"
                                Layout.fillWidth: true
                                horizontalAlignment: Text.AlignHCenter
                                Layout.bottomMargin: 4
                                text: menu.pomodoroPhase === "work" ? "Focus" : (menu.pomodoroPhase === "break" ? "Break" : "Ready")
                                font.pixelSize: 9
                                font.weight: Theme.weightSemiBold
                                font.capitalization: Font.AllUppercase
                                font.letterSpacing: 1
                                color: menu.pomodoroPhase === "idle" ? Theme.menu999 : menu.pomodoroColor
                            }
                            MenuText {
                                objectName: "pomodoroTime"
                                Layout.fillWidth: true
                                horizontalAlignment: Text.AlignHCenter
                                Layout.bottomMargin: 8
                                text: menu.pomodoroTime
                                font.pixelSize: 32
                                font.weight: Theme.weightBold
                                lineHeight: 1
                                color: Theme.menu222
                            }
                            Row {
                                objectName: "pomodoroControls"
                                Layout.alignment: Qt.AlignHCenter
                                spacing: 4

                                ControlButton {
                                    objectName: "pomodoroStartPause"
                                    readonly property bool running: menu.pomodoro ? menu.pomodoro.isRunning : false
                                    glyph: running ? "⏸" : "▶"
                                    color: Theme.accentDark
                                    onClicked: running ? menu.pomodoro.pause() : menu.pomodoro.start()
                                }
                                ControlButton {
                                    objectName: "pomodoroReset"
                                    glyph: "↻"
                                    color: Theme.menu888
                                    onClicked: menu.pomodoro.reset()
                                }
                                ControlButton {
                                    objectName: "pomodoroSkip"
                                    visible: menu.pomodoroPhase !== "idle"
                                    glyph: "⏭"
                                    color: Theme.menu888
                                    onClicked: menu.pomodoro.skip()
                                }
                            }
                            MenuText {
                                objectName: "pomodoroSessions"
                                visible: text.length > 0
                                Layout.fillWidth: true
                                horizontalAlignment: Text.AlignHCenter
                                Layout.topMargin: 6
                                text: menu.pomodoro ? menu.pomodoro.sessionsText : ""
                                font.pixelSize: 9
                                color: Theme.menu999
                            }
                        }
                    }

                    ColumnLayout {
                        objectName: "calendarPage"
                        visible: menuState.page === "calendar"
                        Layout.fillWidth: true
                        spacing: 0

                        PageHeader {
                            objectName: "pageHeader"
                            title: "Calendar"
                            onBack: menuState.back()
                        }

                        ColumnLayout {
                            objectName: "calendarBody"
                            Layout.fillWidth: true
                            Layout.topMargin: 6
                            Layout.leftMargin: 10
                            Layout.rightMargin: 10
                            Layout.bottomMargin: 10
                            spacing: 0

                            CalendarText {
                                objectName: "calendarLoading"
                                visible: menu.calendarPage === "loading"
                                padding: 12
                                text: "Loading..."
                                font.pixelSize: 10
                                color: Theme.menu999
                            }

                            CalendarText {
                                objectName: "calendarError"
                                visible: menu.calendarPage === "error"
                                padding: 8
                                text: menu.calendar ? menu.calendar.error : ""
                                font.pixelSize: 9
                                color: Theme.urgent
                            }

                            ColumnLayout {
                                objectName: "calendarEvent"
                                visible: menu.calendarPage === "event"
                                Layout.fillWidth: true
                                spacing: 0

                                CalendarText {
                                    objectName: "calendarStatus"
                                    // An event whose start cannot be read has no countdown to show.
                                    visible: text.length > 0
                                    Layout.bottomMargin: 4
                                    text: menu.calendar ? menu.calendar.statusText : ""
                                    font.pixelSize: 9
                                    font.weight: Theme.weightSemiBold
                                    font.capitalization: Font.AllUppercase
                                    font.letterSpacing: 1
                                    color: menu.calendar ? menu.calendar.statusColor : Theme.accentDark
                                }
                                CalendarText {
                                    objectName: "calendarSummary"
                                    Layout.bottomMargin: 4
                                    text: menu.calendar ? menu.calendar.summary : ""
                                    font.pixelSize: 13
                                    font.weight: Theme.weightBold
                                    lineHeight: 1.3
                                    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                                    color: Theme.menu222
                                }
                                CalendarText {
                                    objectName: "calendarTimes"
                                    Layout.bottomMargin: 2
                                    text: menu.calendar ? menu.calendar.times : ""
                                    font.pixelSize: 10
                                    color: Theme.menu666
                                }
                                CalendarText {
                                    objectName: "calendarLocation"
                                    visible: text.length > 0
                                    Layout.topMargin: 2
                                    text: menu.calendar ? menu.calendar.location : ""
                                    font.pixelSize: 9
                                    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                                    color: Theme.menu999
                                }
                                MenuText {
                                    objectName: "calendarRefresh"
                                    readonly property bool hovered: refreshArea.containsMouse
                                    Layout.alignment: Qt.AlignHCenter
                                    Layout.topMargin: 8
                                    text: "↻ Refresh"
                                    font.pixelSize: 9
                                    color: hovered ? Theme.accentDark : Theme.menu999

                                    MouseArea {
                                        id: refreshArea
                                        anchors.fill: parent
                                        hoverEnabled: true
                                        cursorShape: Qt.PointingHandCursor
                                        onClicked: menu.calendar.refresh()
                                    }
                                }
                            }

                            Column {
                                objectName: "calendarEmpty"
                                visible: menu.calendarPage === "empty"
                                Layout.fillWidth: true
                                padding: 12
                                spacing: 4

                                CalendarText {
                                    objectName: "calendarNoEvents"
                                    width: parent.width - 2 * parent.padding
                                    text: "No upcoming events"
                                    font.pixelSize: 10
                                    color: Theme.menu999
                                }
                                CalendarText {
                                    objectName: "calendarHint"
                                    width: parent.width - 2 * parent.padding
                                    text: "Add your ICS URL in Settings"
                                    font.pixelSize: 8
                                    color: Theme.menuBbb
                                }
                            }
                        }
                    }

                    ColumnLayout {
                        objectName: "promptsPage"
                        visible: menuState.page === "prompts"
                        Layout.fillWidth: true
                        spacing: 0

                        PageHeader {
                            objectName: "pageHeader"
                            title: "Prompts"
                            onBack: menuState.back()
                        }

                        // The tabs do not fit side by side; the row scrolls sideways.
                        Flickable {
                            id: tabStrip
                            objectName: "categoryTabs"
                            Layout.fillWidth: true
                            implicitHeight: tabRow.implicitHeight + 5 + 3
                            contentWidth: tabRow.implicitWidth + 2 * 6
                            contentHeight: height
                            flickableDirection: Flickable.HorizontalFlick
                            boundsBehavior: Flickable.StopAtBounds
                            clip: true

                            Row {
                                id: tabRow
                                x: 6
                                y: 5
                                spacing: 2

                                Repeater {
                                    model: menuState.categories

                                    Rectangle {
                                        id: tab
                                        required property var modelData
                                        required property int index
                                        readonly property string name: modelData.name
                                        readonly property bool selected: index === menuState.category
                                        objectName: "categoryTab"
                                        implicitWidth: tabLabel.implicitWidth + 2 * 6
                                        implicitHeight: tabLabel.implicitHeight + 2 * 2
                                        radius: 12
                                        color: selected ? Theme.accentTint12 : (tabArea.containsMouse ? Theme.shade04 : "transparent")

                                        Behavior on color {
                                            ColorAnimation {
                                                duration: Theme.menuDuration
                                                easing.type: Easing.BezierSpline
                                                easing.bezierCurve: Theme.overshootCurve
                                            }
                                        }

                                        Row {
                                            id: tabLabel
                                            anchors.centerIn: parent
                                            spacing: 2

                                            MenuText {
                                                text: tab.modelData.icon
                                                font.pixelSize: 9
                                                font.weight: Theme.weightMedium
                                            }
                                            MenuText {
                                                text: tab.name
                                                font.pixelSize: 9
                                                font.weight: Theme.weightMedium
                                                color: tab.selected ? Theme.accentDark : Theme.menu888
                                            }
                                        }

                                        MouseArea {
                                            id: tabArea
                                            anchors.fill: parent
                                            hoverEnabled: true
                                            cursorShape: Qt.PointingHandCursor
                                            onClicked: menuState.selectCategory(tab.index)
                                        }
                                    }
                                }
                            }
                        }

                        GridLayout {
                            id: promptGrid
                            readonly property real cellWidth: (content.width - 2 * 6 - columnSpacing) / 2
                            Layout.fillWidth: true
                            Layout.topMargin: 3
                            Layout.leftMargin: 6
                            Layout.rightMargin: 6
                            Layout.bottomMargin: 6
                            columns: 2
                            columnSpacing: 3
                            rowSpacing: 3

                            Repeater {
                                model: menuState.prompts

                                Rectangle {
                                    id: promptButton
                                    required property var modelData
                                    required property int index
                                    readonly property string label: modelData.label
                                    readonly property bool hovered: promptArea.containsMouse
                                    objectName: "promptButton"
                                    Layout.preferredWidth: promptGrid.cellWidth
                                    Layout.fillHeight: true
                                    implicitHeight: promptLabel.implicitHeight + 2 * 5
                                    radius: 6
                                    color: hovered ? Theme.accentTint08 : Theme.shade03
                                    border.width: 1
                                    border.color: hovered ? Theme.accentTint20 : "transparent"

                                    Behavior on color {
                                        ColorAnimation {
                                            duration: Theme.menuDuration
                                            easing.type: Easing.BezierSpline
                                            easing.bezierCurve: Theme.overshootCurve
                                        }
                                    }
                                    Behavior on border.color {
                                        ColorAnimation {
                                            duration: Theme.menuDuration
                                            easing.type: Easing.BezierSpline
                                            easing.bezierCurve: Theme.overshootCurve
                                        }
                                    }

                                    MenuText {
                                        id: promptLabel
                                        x: 6
                                        y: 5
                                        width: parent.width - 2 * 6
                                        text: promptButton.label
                                        font.pixelSize: 9
                                        lineHeight: 1.4
                                        wrapMode: Text.Wrap
                                        color: promptButton.hovered ? Theme.accentDark : Theme.menu555
                                    }

                                    MouseArea {
                                        id: promptArea
                                        anchors.fill: parent
                                        hoverEnabled: true
                                        cursorShape: Qt.PointingHandCursor
                                        onClicked: menuState.choosePrompt(promptButton.index)
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }

        // The tail: a white square turned 45° about its centre, raised 6 points into the card,
        // with the hairline on the two sides that end up facing down.
        Item {
            id: tail
            x: (parent.width - width) / 2
            y: card.height - 6
            width: 10
            height: 10
            rotation: 45

            Rectangle {
                anchors.fill: parent
                color: Theme.white
            }
            Rectangle {
                x: 9
                width: 1
                height: 9
                color: Theme.shade08
            }
            Rectangle {
                y: 9
                width: 10
                height: 1
                color: Theme.shade08
            }
        }

        // Outlines for the overlay's cut where nothing composites it: the rounded card and the
        // part of the tail below it (the turned square's half-diagonal less the 1 point its
        // centre sits above the card's edge).
        RoundedShape {
            anchors.fill: card
            radius: card.radius
        }
        RoundedShape {
            readonly property real reach: 5 * Math.SQRT2 - 1
            x: parent.width / 2 - reach
            y: card.height
            width: 2 * reach
            height: reach
            points: [Qt.point(0, 0), Qt.point(2 * reach, 0), Qt.point(reach, reach)]
        }
    }
}

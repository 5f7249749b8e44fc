import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Burrowkin.Shell
import Burrowkin.Chat

// The floating chat window: the whole conversation as bubbles, a field to write in, and a header
// to drag it by, fold it to, clear the chat, open the settings or close it. It fills the overlay
// and places its card itself; it is made once and only hidden, so the typed text, its place and
// its scroll state live on between showings (ChatPanelState holds the rules).
Item {
    id: panel

    required property FrameSource frameSource
    required property bool open
    required property ChatMessageModel messages
    required property bool isLoading

    signal sendRequested(string text)
    signal closeRequested()
    signal clearRequested()
    signal settingsRequested()

    // Kept in view while the exit plays, then out of the way of the pointer and the overlay's cut.
    visible: panelState.open || scaleMotion.moving || opacityMotion.moving

    ChatPanelState {
        id: panelState
        objectName: "panelState"
        open: panel.open
        loading: panel.isLoading
        overlaySize: Qt.size(panel.width, panel.height)
        onSendRequested: text => panel.sendRequested(text)
        onShown: {
            listScroll.stop();
            messageList.contentY = 0;
            inputField.forceActiveFocus();
        }
        // Folded, the field is out of sight and must not take keys.
        onMinimisedChanged: {
            if (minimised)
                inputField.focus = false;
        }
        onExpanded: {
            listScroll.stop();
            messageList.contentY = 0;
            inputField.forceActiveFocus();
        }
    }

    ChatListScroll {
        id: listScroll
        frameSource: panel.frameSource
        end: Math.max(0, messageList.contentHeight - messageList.height)
        onPositionChanged: messageList.contentY = position
    }

    // Every change of the conversation, a new message or a cleared list, brings its end into view.
    // The count changes after the list's delegates exist, so the layout can be settled first.
    Connections {
        target: panel.messages
        function onCountChanged() {
            messageColumn.forceLayout();
            listScroll.glideToEnd(messageList.contentY);
        }
    }

    SpringMotion {
        id: scaleMotion
        frameSource: panel.frameSource
        stiffness: 300
        damping: 25
        target: panelState.open ? 1 : 0.9
    }

    SpringMotion {
        id: opacityMotion
        frameSource: panel.frameSource
        stiffness: 300
        damping: 25
        target: panelState.open ? 1 : 0
    }

    // A bare glyph of the header: grey, darker (or `hoverColor`) under the pointer.
    component HeaderButton: Text {
        id: button

        required property string tip
        property color hoverColor: Theme.grey600
        readonly property bool hovered: buttonArea.containsMouse

        signal activated()

        color: hovered ? hoverColor : Theme.grey400
        textFormat: Text.PlainText
        font.family: Theme.fontFamily
        lineHeightMode: Text.FixedHeight
        verticalAlignment: Text.AlignVCenter

        ToolTip.visible: hovered
        ToolTip.text: tip
        ToolTip.delay: 500

        Behavior on color {
            ColorAnimation {
                duration: Theme.panelDuration
                easing.type: Easing.BezierSpline
                easing.bezierCurve: Theme.panelCurve
            }
        }

        MouseArea {
            id: buttonArea
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: button.activated()
        }
    }

    // One speech bubble; the text is the message as given, never markup.
    component Bubble: Rectangle {
        id: bubble

        required property real maxWidth
        property alias text: bubbleText.text
        property alias textColor: bubbleText.color

        width: Math.min(bubbleText.implicitWidth + 24, maxWidth)
        height: bubbleText.height + 12
        radius: Theme.radiusLarge

        Text {
            id: bubbleText
            objectName: "bubbleText"
            x: 12
            y: 6
            width: bubble.width - 24
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.textBody
            lineHeightMode: Text.FixedHeight
            lineHeight: Theme.textBodyLine
        }
    }

    Item {
        id: card
        objectName: "card"

        // The overlay takes the pointer here and, without a compositor, is cut along the
        // rounded outline below rather than the card's box.
        property bool interactive: true
        property bool shapeByContent: true

        x: panelState.position.x
        y: panelState.position.y
        width: panelState.minimised ? 224 : 320
        height: panelState.minimised ? header.height + 2 : Math.min(480, panel.height - 140)
        scale: scaleMotion.value
        opacity: opacityMotion.value

        RoundedShape {
            anchors.fill: parent
            radius: Theme.radiusXLarge
        }

        // Nothing pressed on the card reaches what lies under it.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
        }

        PanelCard {
            anchors.fill: parent

            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 1
                spacing: 0

                Item {
                    id: header
                    objectName: "header"
                    Layout.fillWidth: true
                    implicitHeight: headerRow.implicitHeight + 8 + 8 + 1

                    MouseArea {
                        id: dragArea
                        objectName: "dragArea"
                        anchors.fill: parent
                        acceptedButtons: Qt.AllButtons
                        cursorShape: pressed ? Qt.ClosedHandCursor : Qt.OpenHandCursor
                        // The press grabs the pointer, so moves and the release arrive here
                        // wherever in the overlay they happen.
                        onPressed: mouse => panelState.beginDrag(mapToItem(panel, mouse.x, mouse.y))
                        onPositionChanged: mouse => panelState.dragTo(mapToItem(panel, mouse.x, mouse.y))
                        onReleased: panelState.endDrag()
                        onCanceled: panelState.endDrag()
                    }

                    RowLayout {
                        id: headerRow
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.top: parent.top
                        anchors.leftMargin: 12
                        anchors.rightMargin: 12
                        anchors.topMargin: 8
                        spacing: 6

                        Text {
                            objectName: "title"
                            Layout.fillWidth: true
                            text: "Burrowkin"
                            textFormat: Text.PlainText
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.textBody
                            font.weight: Theme.weightSemiBold
                            lineHeightMode: Text.FixedHeight
                            lineHeight: Theme.textBodyLine
                            color: Theme.grey700
                            elide: Text.ElideRight
                        }

                        Item {
                            implicitWidth: buttons.implicitWidth
                            implicitHeight: buttons.implicitHeight

                            // A press anywhere in the button group, gaps included, is not a drag.
                            MouseArea {
                                anchors.fill: parent
                                acceptedButtons: Qt.AllButtons
                            }

                            Row {
                                id: buttons
                                spacing: 6

                                HeaderButton {
                                    objectName: "settingsButton"
                                    text: "⚙️"
                                    tip: "Settings"
                                    font.pixelSize: 12
                                    lineHeight: 16
                                    anchors.verticalCenter: parent.verticalCenter
                                    onActivated: panel.settingsRequested()
                                }
                                HeaderButton {
                                    objectName: "clearButton"
                                    text: "🗑"
                                    tip: "Clear chat"
                                    font.pixelSize: 12
                                    lineHeight: 16
                                    anchors.verticalCenter: parent.verticalCenter
                                    onActivated: panel.clearRequested()
                                }
                                HeaderButton {
                                    objectName: "minimiseButton"
                                    text: panelState.minimised ? "▢" : "—"
                                    tip: panelState.minimised ? "Expand" : "Minimize"
                                    font.pixelSize: 14
                                    lineHeight: 14
                                    anchors.verticalCenter: parent.verticalCenter
                                    onActivated: panelState.toggleMinimised()
                                }
                                HeaderButton {
                                    objectName: "closeButton"
                                    text: "×"
                                    tip: "Close"
                                    hoverColor: Theme.urgent
                                    font.pixelSize: 14
                                    lineHeight: 14
                                    anchors.verticalCenter: parent.verticalCenter
                                    onActivated: panel.closeRequested()
                                }
                            }
                        }
                    }

                    // Folded, the header is the whole card and its own border would run past the
                    // card's bottom corners.
                    Rectangle {
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        height: 1
                        color: Qt.rgba(243 / 255, 244 / 255, 246 / 255, 0.8)
                        visible: !panelState.minimised
                    }
                }

                Flickable {
                    id: messageList
                    objectName: "messageList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    visible: !panelState.minimised
                    clip: true
                    contentWidth: width
                    contentHeight: messageColumn.height
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ThinScrollBar {}

                    Column {
                        id: messageColumn

                        readonly property real rowWidth: width - leftPadding - rightPadding

                        width: messageList.width
                        topPadding: 8
                        bottomPadding: 8
                        leftPadding: 12
                        rightPadding: 12
                        spacing: 10

                        Column {
                            objectName: "greeting"
                            width: messageColumn.rowWidth
                            topPadding: 24
                            visible: panel.messages.count === 0

                            Text {
                                width: parent.width
                                bottomPadding: 8
                                horizontalAlignment: Text.AlignHCenter
                                text: "👋"
                                textFormat: Text.PlainText
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.textGreeting
                                lineHeightMode: Text.FixedHeight
                                lineHeight: Theme.textGreetingLine
                                color: Theme.grey400
                            }
                            Text {
                                width: parent.width
                                horizontalAlignment: Text.AlignHCenter
                                text: "Ask me anything!"
                                textFormat: Text.PlainText
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.textSmall
                                lineHeightMode: Text.FixedHeight
                                lineHeight: Theme.textSmallLine
                                color: Theme.grey400
                            }
                        }

                        Repeater {
                            model: panel.messages

                            Item {
                                id: messageRow
                                objectName: "messageRow"

                                required property string role
                                required property string paragraph
                                readonly property bool fromUser: role === "user"

                                width: messageColumn.rowWidth
                                height: messageBubble.height

                                Bubble {
                                    id: messageBubble
                                    anchors.right: messageRow.fromUser ? parent.right : undefined
                                    maxWidth: messageRow.width * 0.85
                                    color: messageRow.fromUser ? Theme.accent : Theme.grey100
                                    textColor: messageRow.fromUser ? Theme.white : Theme.grey800
                                    text: messageRow.paragraph
                                }
                            }
                        }

                        Item {
                            objectName: "thinkingRow"
                            width: messageColumn.rowWidth
                            height: thinkingBubble.height
                            visible: panelState.loading

                            Rectangle {
                                id: thinkingBubble
                                width: thinkingText.implicitWidth + 24
                                height: thinkingText.height + 12
                                radius: Theme.radiusLarge
                                color: Theme.grey100

                                PulsingText {
                                    id: thinkingText
                                    x: 12
                                    y: 6
                                    text: "Thinking..."
                                    color: Theme.accent
                                    font.pixelSize: Theme.textBody
                                    lineHeightMode: Text.FixedHeight
                                    lineHeight: Theme.textBodyLine
                                }
                            }
                        }
                    }
                }

                Item {
                    objectName: "inputRow"
                    Layout.fillWidth: true
                    implicitHeight: inputLayout.implicitHeight + 1 + 8 + 8
                    visible: !panelState.minimised

                    Rectangle {
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.top: parent.top
                        height: 1
                        color: Qt.rgba(243 / 255, 244 / 255, 246 / 255, 0.8)
                    }

                    RowLayout {
                        id: inputLayout
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.top: parent.top
                        anchors.leftMargin: 12
                        anchors.rightMargin: 12
                        anchors.topMargin: 1 + 8
                        spacing: 6

                        StyledTextField {
                            id: inputField
                            objectName: "inputField"
                            Layout.fillHeight: true
                            leftPadding: 10
                            rightPadding: 10
                            topPadding: 6
                            bottomPadding: 6
                            placeholderText: "Type a message..."
                            enabled: !panelState.loading
                            opacity: enabled ? 1 : 0.5
                            text: panelState.text
                            onTextChanged: panelState.text = text
                            onAccepted: panelState.send()
                        }

                        PrimaryButton {
                            objectName: "sendButton"
                            Layout.fillWidth: false
                            Layout.preferredWidth: -1
                            implicitHeight: implicitContentHeight + topPadding + bottomPadding
                            topPadding: 6
                            bottomPadding: 6
                            leftPadding: 12
                            rightPadding: 12
                            font.weight: Font.Normal
                            // Clicking it leaves the keys with the field.
                            focusPolicy: Qt.NoFocus
                            text: "↑"
                            enabled: panelState.canSend
                            onClicked: panelState.send()
                        }
                    }
                }
            }
        }
    }
}

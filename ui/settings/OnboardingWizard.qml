import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Burrowkin.Shell
import Burrowkin.Settings

// The first-run wizard: five steps in a card centred on a layer that covers the whole overlay and
// takes every click, so nothing reaches the pet or the desktop until it is finished. It edits a
// copy of the record taken when it opens and hands the copy back, marked complete, on Start;
// it stays on the last step after that, since the owner closes it only once the record is saved.
Item {
    id: wizard

    required property FrameSource frameSource
    required property bool open
    required property var settings
    required property list<string> installedModels

    signal completed(var record)
    signal modelListWanted(string url)

    readonly property SettingsForm form: settingsForm
    readonly property OnboardingFlow flow: flow

    visible: open

    onOpenChanged: {
        if (open)
            wizard.begin()
    }
    Component.onCompleted: {
        if (open)
            wizard.begin()
    }

    function begin() {
        flow.restart()
        settingsForm.reload()
        settingsForm.wantModelList()
    }

    SettingsForm {
        id: settingsForm
        settings: wizard.settings
        installedModels: wizard.installedModels
        onModelListWanted: url => wizard.modelListWanted(url)
    }

    OnboardingFlow {
        id: flow
        frameSource: wizard.frameSource
        onShownStepChanged: stepArea.contentY = 0
    }

    Item {
        id: layer
        objectName: "onboardingLayer"
        anchors.fill: parent

        // Takes the pointer everywhere; where the overlay is cut, only the card shows.
        property bool interactive: true
        property bool shapeByContent: true

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
            onWheel: wheel => wheel.accepted = true
        }

        Item {
            id: card
            objectName: "onboardingCard"
            width: 400
            height: content.implicitHeight + 2 * 24
            anchors.centerIn: parent

            PanelCard {
                anchors.fill: parent
            }
            RoundedShape {
                anchors.fill: parent
                radius: Theme.radiusXLarge
            }

            Item {
                anchors.fill: parent
                anchors.margins: 24
                clip: true

                ColumnLayout {
                    id: content
                    width: parent.width
                    spacing: 0

                    Row {
                        objectName: "progressDots"
                        Layout.alignment: Qt.AlignHCenter
                        Layout.bottomMargin: 20
                        spacing: 8

                        Repeater {
                            model: flow.lastStep + 1

                            Rectangle {
                                required property int index
                                readonly property bool current: index === flow.step

                                width: 8
                                height: 8
                                radius: 4
                                color: current ? Theme.accent : Theme.grey300
                                scale: current ? 1.25 : 1

                                Behavior on color {
                                    ColorAnimation {
                                        duration: Theme.panelDuration
                                        easing.type: Easing.BezierSpline
                                        easing.bezierCurve: Theme.panelCurve
                                    }
                                }
                                Behavior on scale {
                                    NumberAnimation {
                                        duration: Theme.panelDuration
                                        easing.type: Easing.BezierSpline
                                        easing.bezierCurve: Theme.panelCurve
                                    }
                                }
                            }
                        }
                    }

                    Flickable {
                        id: stepArea
                        objectName: "stepArea"
                        Layout.fillWidth: true
                        Layout.preferredHeight: 320
                        contentWidth: width
                        contentHeight: shownStep.implicitHeight
                        boundsBehavior: Flickable.StopAtBounds
                        clip: true

                        // In the card's padding, clear of the step and of the clip.
                        ScrollBar.vertical: ThinScrollBar {
                            parent: card
                            x: card.width - 24 + 9
                            y: 24 + stepArea.y
                            height: stepArea.height
                        }

                        // The step on screen; it slides and fades as the flow says.
                        Item {
                            x: flow.offset
                            width: stepArea.width
                            height: Math.max(stepArea.height, shownStep.implicitHeight)
                            opacity: flow.opacity

                            Item {
                                id: shownStep
                                readonly property Item current: [welcomeStep, characterStep, aiSetupStep,
                                    featuresStep, finishStep][flow.shownStep]
                                width: parent.width
                                implicitHeight: current.implicitHeight

                                WelcomeStep {
                                    id: welcomeStep
                                    objectName: "welcomeStep"
                                    width: parent.width
                                    visible: flow.shownStep === 0
                                    form: settingsForm
                                }
                                CharacterStep {
                                    id: characterStep
                                    objectName: "characterStep"
                                    width: parent.width
                                    visible: flow.shownStep === 1
                                    form: settingsForm
                                }
                                AiSetupStep {
                                    id: aiSetupStep
                                    objectName: "aiSetupStep"
                                    width: parent.width
                                    visible: flow.shownStep === 2
                                    form: settingsForm
                                }
                                FeaturesStep {
                                    id: featuresStep
                                    objectName: "featuresStep"
                                    width: parent.width
                                    visible: flow.shownStep === 3
                                }
                                FinishStep {
                                    id: finishStep
                                    objectName: "finishStep"
                                    width: parent.width
                                    visible: flow.shownStep === 4
                                    form: settingsForm
                                }
                            }
                        }
                    }

                    RowLayout {
                        Layout.fillWidth: true
                        Layout.topMargin: 16
                        spacing: 12
                        z: 1

                        SecondaryButton {
                            objectName: "backButton"
                            visible: flow.step > 0
                            text: "Back"
                            onClicked: flow.back()
                        }
                        Item {
                            visible: flow.step === 0
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                        }
                        PrimaryButton {
                            objectName: "nextButton"
                            visible: flow.step < flow.lastStep
                            text: "Next"
                            onClicked: flow.next()
                        }
                        PrimaryButton {
                            objectName: "startButton"
                            visible: flow.step === flow.lastStep
                            text: "Start"
                            onClicked: wizard.completed(settingsForm.completed())
                        }
                    }
                }
            }
        }
    }
}

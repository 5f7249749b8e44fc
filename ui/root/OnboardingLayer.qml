import QtQuick
import Burrowkin.Root
import Burrowkin.Settings

// The welcome wizard wired to the overlay's root. It exists only while it is open (see
// Overlay.qml): it is met once, on the first start.
Item {
    id: layer

    required property OverlayRoot root

    OnboardingWizard {
        objectName: "onboardingWizard"
        anchors.fill: parent
        frameSource: layer.root.frameSource
        open: true
        settings: layer.root.settings
        installedModels: layer.root.installedModels
        onCompleted: record => layer.root.completeOnboarding(record)
        onModelListWanted: url => layer.root.listInstalledModels(url)
    }
}

import QtQuick
import Burrowkin.Root
import Burrowkin.Settings

// The settings panel wired to the overlay's root, made only when it is wanted (see Overlay.qml).
Item {
    id: layer

    required property OverlayRoot root
    // Shut while it is being made, so that a panel made for a click already given plays its way in.
    property bool made: false

    Component.onCompleted: made = true

    SettingsPanel {
        objectName: "settingsPanel"
        anchors.fill: parent
        frameSource: layer.root.frameSource
        open: layer.made && layer.root.mode === "settings"
        settings: layer.root.settings
        installedModels: layer.root.installedModels
        version: layer.root.version
        desktop: layer.root.desktop
        onSaveRequested: record => layer.root.saveSettings(record)
        onColorFilterPreviewed: key => layer.root.previewColorFilter(key)
        onCloseRequested: layer.root.closeSettings()
        onModelListWanted: url => layer.root.listInstalledModels(url)
    }
}

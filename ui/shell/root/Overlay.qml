import QtQuick
import Burrowkin.Shell

Item {
    Rectangle { width: 50; height: 50; color: Theme.accent }
}

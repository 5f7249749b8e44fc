# The Debian package: `cpack -G DEB` in a build folder writes burrowkin_<version>_<arch>.deb there,
# holding whatever `cmake --install` puts in place under /usr.
include(GNUInstallDirs)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME burrowkin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Burrowkin developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Burrowkin Desktop Assistant")
set(CPACK_PACKAGE_DESCRIPTION
    "A small pixel-art animal (a sheep, a cat, a dog or a paper-clip character)
that lives in a transparent, always-on-top overlay over the whole screen. It
walks on the bottom of the work area and on the top edges of windows, can be
thrown or steered from the keyboard, and opens a quick menu with a chat
(Claude, OpenAI or a local Ollama server), a pomodoro timer, a campfire and
the next event of a calendar feed. Runs under X11 (XWayland on Wayland).")
# A RelWithDebInfo build would otherwise ship its debug information.
set(CPACK_STRIP_FILES ON)

# <name>_<version>_<arch>.deb, the architecture as dpkg names it.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Burrowkin developers <dev@burrowkin.invalid>")
# The libraries the executable links come from dpkg-shlibdeps. What it loads by name at run time
# is listed here: the QML modules its views import (QtQuick brings in QtQml.WorkerScript,
# QtQuick.Controls.Basic brings in Controls.impl and Templates), libsecret, which QtKeychain opens
# to reach a Secret Service, and the fonts its theme asks for (a text font with a monospaced face,
# and colour emoji). The xcb platform plugin ships in libqt6gui6, which the linked libraries
# already require; the Wayland one, which a layer-shell compositor is met with, in qt6-wayland.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(BK_DEBIAN_RUNTIME_DEPENDS
    qml6-module-qtquick
    qml6-module-qtqml-workerscript
    qml6-module-qtquick-controls
    qml6-module-qtquick-templates
    qml6-module-qtquick-layouts
    libsecret-1-0
    qt6-wayland
    fonts-noto-color-emoji
    "fonts-dejavu-core | fonts-noto-core | fonts-liberation2")
list(JOIN BK_DEBIAN_RUNTIME_DEPENDS ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
# Optional: a Secret Service to keep the API keys and the calendar address in (without one they
# last for the run), and libXcursor, through which Qt draws the desktop's cursor theme rather than
# the X server's own cursors.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | keepassxc, libxcursor1")

include(CPack)

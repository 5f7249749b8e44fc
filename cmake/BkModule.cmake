# bk_add_module(<target> URI <uri> [LIBS <targets...>] [SINGLETONS <qml files...>])
# One UI folder = one static library that is also a QML module. The folder's C++ and QML files are
# picked up by pattern, so adding a file needs no edit here. Consumers link <target> and
# <target>plugin and import the plugin with Q_IMPORT_QML_PLUGIN(<Uri_With_Underscores>Plugin).
function(bk_add_module target)
  cmake_parse_arguments(ARG "" "URI" "LIBS;SINGLETONS;EXCLUDE" ${ARGN})
  file(GLOB cpp_files CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} *.h *.cpp)
  file(GLOB qml_files CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} *.qml)
  foreach(ex ${ARG_EXCLUDE})
    list(REMOVE_ITEM cpp_files ${ex})
  endforeach()
  foreach(s ${ARG_SINGLETONS})
    set_source_files_properties(${s} PROPERTIES QT_QML_SINGLETON_TYPE TRUE)
  endforeach()
  qt_add_library(${target} STATIC)
  qt_add_qml_module(${target}
    URI ${ARG_URI}
    VERSION 1.0
    RESOURCE_PREFIX /qt/qml
    SOURCES ${cpp_files}
    QML_FILES ${qml_files}
  )
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC Qt6::Core Qt6::Gui Qt6::Qml Qt6::Quick nlohmann_json::nlohmann_json ${ARG_LIBS})
  # Warnings are ours to fix only in our own files, not in what qmlcachegen generates.
  list(FILTER cpp_files INCLUDE REGEX "\\.cpp$")
  bk_source_warnings(${cpp_files})
endfunction()

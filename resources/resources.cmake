# Pictures and platform resources for Vantorel.
#
# Included from the top-level CMakeLists.txt before add_executable(vantorel).
# Paths here use CMAKE_CURRENT_LIST_DIR, so they are right wherever this file
# is included from. It gives:
#
#   vantorel_pictures        an OBJECT library holding the Qt resources of
#                            vantorel.qrc (banner.bmp, donate.bmp, vantorel.ico,
#                            vantorel.png), compiled once by rcc. Tests and
#                            tools that need ":/banner.bmp" etc. link it:
#                                target_link_libraries(window_tests PRIVATE vantorel_pictures)
#                            Its objects go straight into the executable, so the
#                            resources register themselves at start-up and no
#                            Q_INIT_RESOURCE is needed. (A STATIC library would
#                            not do: the linker drops the unreferenced object
#                            and the pictures silently go missing.)
#
#   VANTOREL_RESOURCE_FILES  sources for add_executable(vantorel ...): the
#                            objects of vantorel_pictures, vantorel.qrc itself
#                            (so it shows in IDEs; qt_add_resources marks it
#                            SKIP_AUTORCC, so it is not compiled a second
#                            time), and on Windows vantorel.rc (icon, manifest,
#                            version information), made from vantorel.rc.in
#                            with the project's version.
#
# The program gets its pictures from VANTOREL_RESOURCE_FILES alone. Linking
# vantorel_pictures into it as well does no harm (CMake puts each object on
# the link line once) but is not needed. Tests link vantorel_pictures.
#
# AUTORCC is not needed for this and is left as the project sets it.
#
# The pictures themselves are drawn by make_pictures.py in this folder and
# committed; the build does not run it.
#
# On Linux it also installs the desktop entry, the icon at 32 x 32 and
# 128 x 128 in the hicolor theme, and the AppStream metainfo, made from
# its .in file with the project's version.

include_guard(GLOBAL)
include(GNUInstallDirs)

qt_add_resources(VANTOREL_RCC_SOURCES ${CMAKE_CURRENT_LIST_DIR}/vantorel.qrc)
add_library(vantorel_pictures OBJECT ${VANTOREL_RCC_SOURCES})
target_link_libraries(vantorel_pictures PUBLIC Qt6::Core)
set_target_properties(vantorel_pictures PROPERTIES AUTOMOC OFF AUTOUIC OFF)

set(VANTOREL_RESOURCE_FILES
  $<TARGET_OBJECTS:vantorel_pictures>
  ${CMAKE_CURRENT_LIST_DIR}/vantorel.qrc
)

if(WIN32)
  enable_language(RC)
  set(VANTOREL_RESOURCE_DIR ${CMAKE_CURRENT_LIST_DIR})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/vantorel.rc.in ${CMAKE_CURRENT_BINARY_DIR}/vantorel.rc @ONLY)
  list(APPEND VANTOREL_RESOURCE_FILES ${CMAKE_CURRENT_BINARY_DIR}/vantorel.rc)
  # vantorel.rc embeds vantorel.manifest itself; the MSVC linker would add a
  # second manifest resource with the same id and fail (CVT1100). The deferred
  # call runs at the end of the top-level directory, once vantorel exists.
  if(MSVC)
    cmake_language(DEFER CALL target_link_options vantorel PRIVATE /MANIFEST:NO)
  endif()
endif()

if(UNIX AND NOT APPLE)
  # The AppStream id; the metainfo file is named after it.
  set(VANTOREL_APP_ID com.vantorel.vantorel)
  # The day PROJECT_VERSION was released: the metainfo's release and the
  # Debian changelog carry it. Change it with the version.
  set(VANTOREL_RELEASE_DATE 2026-12-17)

  install(FILES ${CMAKE_CURRENT_LIST_DIR}/vantorel.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/vantorel.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/vantorel-128.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps
          RENAME vantorel.png)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${VANTOREL_APP_ID}.metainfo.xml.in
                 ${CMAKE_CURRENT_BINARY_DIR}/${VANTOREL_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${VANTOREL_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()

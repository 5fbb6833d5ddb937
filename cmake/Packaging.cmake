# The Debian package. From the build folder,
#
#     cpack -G DEB
#
# makes vantorel_<version>_<arch>.deb from the project's install rules, with
# /usr as the prefix and dependencies found by dpkg-shlibdeps from the
# libraries the program links. The version is the project's. Linux only.
#
# Included from the top-level CMakeLists.txt after resources/resources.cmake,
# whose VANTOREL_RELEASE_DATE the changelog carries.

include_guard(GLOBAL)
include(GNUInstallDirs)

if(NOT UNIX OR APPLE)
  return()
endif()

if(NOT VANTOREL_RELEASE_DATE)
  message(FATAL_ERROR "Packaging.cmake needs VANTOREL_RELEASE_DATE from resources.cmake")
endif()

set(VANTOREL_PACKAGE_MAINTAINER "Vantorel developers <dev@vantorel.invalid>"
    CACHE STRING "Maintainer field of the Debian package")

# Compressed without a name or timestamp inside, so that rebuilds match.
set(vantorel_debian_dir ${CMAKE_CURRENT_BINARY_DIR}/debian)
function(vantorel_gzip file)
  execute_process(COMMAND gzip -9 -n -f -k ${file} COMMAND_ERROR_IS_FATAL ANY)
endfunction()

# The changelog of a native package: one entry for this version, dated the
# release day.
execute_process(
  COMMAND date -u -R -d "${VANTOREL_RELEASE_DATE} 00:00:00"
  OUTPUT_VARIABLE vantorel_changelog_date OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY)
file(WRITE ${vantorel_debian_dir}/changelog
  "vantorel (${PROJECT_VERSION}) stable; urgency=medium\n\n"
  "  * Vantorel ${PROJECT_VERSION}.\n\n"
  " -- ${VANTOREL_PACKAGE_MAINTAINER}  ${vantorel_changelog_date}\n")
vantorel_gzip(${vantorel_debian_dir}/changelog)

# Copied with configure_file so that an edit of the manual page re-runs the
# configure step that compresses it.
configure_file(${PROJECT_SOURCE_DIR}/resources/vantorel.1 ${vantorel_debian_dir}/vantorel.1 COPYONLY)
vantorel_gzip(${vantorel_debian_dir}/vantorel.1)

install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${vantorel_debian_dir}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vantorel)
install(FILES ${vantorel_debian_dir}/vantorel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantorel)
set(CPACK_PACKAGE_VENDOR Vantorel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "saves videos from YouTube, Metacafe, Break and FunnyorDie pages")
set(CPACK_PACKAGE_DESCRIPTION
    "Paste the address of a video page and press Go: Vantorel recognises the
site, reads the page, finds the video in it and saves it as an FLV file,
with a progress gauge and a Stop button while it runs. Videos go into
'My Videos' beside the program when that folder can be written, otherwise
into the user's own Videos folder. Any other text opens a video search in
the web browser.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/PackageStaging.cmake)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VANTOREL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://www.vantorel.com/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Opening the video folder and the browser goes through xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xdg-utils)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)

# The Windows zip. From the Windows build folder,
#
#     cpack -G ZIP
#
# makes vantorel-<version>-win64.zip: one folder holding vantorel.exe, the Qt
# libraries and plugins it loads, and the compiler's runtime libraries. It
# runs where it is unpacked, as a portable program; nothing is installed.
#
# Included from the top-level CMakeLists.txt when building for Windows with
# the Qt the program was built against.

include_guard(GLOBAL)

# The libraries, as paths inside the zip.
set(vantorel_libraries)

foreach(module IN ITEMS Core Gui Widgets Network)
  install(FILES $<TARGET_FILE:Qt6::${module}> DESTINATION .)
  list(APPEND vantorel_libraries $<TARGET_FILE_NAME:Qt6::${module}>)
endforeach()

# Qt looks for its plugins in folders beside the executable. The window's
# icon is an .ico picture.
foreach(plugin IN ITEMS platforms/QWindowsIntegrationPlugin styles/QWindowsVistaStylePlugin
                        imageformats/QICOPlugin)
  cmake_path(GET plugin PARENT_PATH folder)
  cmake_path(GET plugin FILENAME target)
  install(FILES $<TARGET_FILE:Qt6::${target}> DESTINATION ${folder})
  list(APPEND vantorel_libraries ${folder}/$<TARGET_FILE_NAME:Qt6::${target}>)
endforeach()

# GCC's runtime: mingw-w64 links the C++ library, libgcc and winpthreads as
# DLLs, which Windows does not have. A cross compiler knows where they are;
# a MinGW on Windows keeps them beside itself.
if(MINGW)
  get_filename_component(compiler_folder ${CMAKE_CXX_COMPILER} DIRECTORY)
  foreach(dll IN ITEMS libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                    OUTPUT_VARIABLE dll_path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${dll_path}" OR NOT EXISTS "${dll_path}")
      unset(dll_path)
      find_file(dll_path ${dll} HINTS ${compiler_folder} NO_DEFAULT_PATH NO_CACHE
                NO_CMAKE_FIND_ROOT_PATH)
    endif()
    if(NOT dll_path)
      message(WARNING "${dll} not found: the zip made by cpack will not run without it")
      continue()
    endif()
    file(REAL_PATH "${dll_path}" dll_path)
    install(FILES "${dll_path}" DESTINATION . RENAME ${dll})
    list(APPEND vantorel_libraries ${dll})
  endforeach()
endif()

# Microsoft's C and C++ runtime, for a build with Visual C++.
if(MSVC)
  set(CMAKE_INSTALL_SYSTEM_RUNTIME_DESTINATION .)
  include(InstallRequiredSystemLibraries)
endif()

# Debian's runtime libraries and the Qt build carry symbols that only a
# debugger needs; the installed copies lose them, as the program does.
if(CMAKE_STRIP)
  install(CODE "set(vantorel_strip \"${CMAKE_STRIP}\")
                set(vantorel_libraries \"${vantorel_libraries}\")")
  install(CODE [[
    foreach(library IN LISTS vantorel_libraries)
      execute_process(COMMAND "${vantorel_strip}" --strip-debug
                              "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${library}"
                      COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  ]])
endif()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME vantorel)
set(CPACK_PACKAGE_VENDOR Vantorel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME vantorel-${PROJECT_VERSION}-win64)
set(CPACK_STRIP_FILES ON)

include(CPack)

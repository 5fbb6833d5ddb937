# Fails when a library includes from a folder it must not depend on:
# window -> sites, window -> job -> platform, sites and platform -> text, and
# no Qt below the window.
# Run as: cmake -DSOURCE_DIR=<repository>/src -P IncludeDirections.cmake

set(forbidden_platform "window/" "job/" "sites/" "<Q")
set(forbidden_job "window/" "sites/" "<Q")
set(forbidden_sites "window/" "job/" "platform/" "<Q")
set(forbidden_text "window/" "job/" "platform/" "sites/" "<Q")

set(failures "")
foreach(folder platform job sites text)
  file(GLOB_RECURSE sources "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
  foreach(source ${sources})
    file(STRINGS "${source}" includes REGEX "^#include")
    foreach(line ${includes})
      foreach(pattern ${forbidden_${folder}})
        string(FIND "${line}" "${pattern}" at)
        if(NOT at EQUAL -1)
          list(APPEND failures "${source}: ${line}")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()

if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "Includes against the layout:\n${text}")
endif()

# Scans the includes of every file of every library under src/ (and the program's
# main.cpp) against the libraries it links, as include-layering.txt lists them
# (tests/scripts/CMakeLists.txt writes it from the build's targets):
#   - a file includes only its own library's headers and those of the libraries
#     its library links;
#   - a header includes another library's header only when the library links it
#     PUBLIC (it is part of the interface then);
#   - a PUBLIC link whose headers no header includes should be PRIVATE.
# The include roots let the compiler find more than that (a PUBLIC link passes
# its own PUBLIC links on), so the compiler alone does not catch a wrong include.
#   cmake -DLAYERING=FILE -DSUBSYSTEMS=a;b;... -P include_layering_test.cmake
cmake_minimum_required(VERSION 3.25)
file(STRINGS ${LAYERING} lines)
set(problems "")
set(checked 0)
foreach(line ${lines})
  string(REPLACE "|" ";" fields "${line}")
  list(GET fields 0 target)
  list(GET fields 1 own)
  list(GET fields 2 public_deps)
  list(GET fields 3 private_deps)
  list(GET fields 4 files)
  string(REPLACE "," ";" public_deps "${public_deps}")
  string(REPLACE "," ";" private_deps "${private_deps}")
  string(REPLACE "," ";" files "${files}")
  set(used_by_headers "")
  foreach(file ${files})
    math(EXPR checked "${checked} + 1")
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^/\"]+/")
    foreach(include ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^/\"]+)/.*$" "\\1" library "${include}")
      if(NOT library IN_LIST SUBSYSTEMS OR library STREQUAL own)
        continue()
      endif()
      string(REGEX REPLACE "^.*\"([^\"]+)\".*$" "\\1" header "${include}")
      if(file MATCHES "\\.h$")
        list(APPEND used_by_headers ${library})
        if(NOT library IN_LIST public_deps)
          list(APPEND problems "${file}: a header includes ${header}, but ${target} does not link korvane_${library} PUBLIC")
        endif()
      elseif(NOT library IN_LIST public_deps AND NOT library IN_LIST private_deps)
        list(APPEND problems "${file}: includes ${header}, but ${target} does not link korvane_${library}")
      endif()
    endforeach()
  endforeach()
  foreach(library ${public_deps})
    if(own AND NOT library IN_LIST used_by_headers)
      list(APPEND problems "${target} links korvane_${library} PUBLIC, but none of its headers includes it: link it PRIVATE")
    endif()
  endforeach()
endforeach()
if(checked LESS 20)
  message(FATAL_ERROR "only ${checked} files checked; is ${LAYERING} complete?")
endif()
if(problems)
  string(REPLACE ";" "\n" problems "${problems}")
  message(FATAL_ERROR "includes that the linked libraries do not allow:\n${problems}")
endif()
message(STATUS "${checked} files include only what their libraries link")

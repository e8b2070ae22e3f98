# Reads the dependency file (OBJECT.d, as the compiler writes it beside the object)
# of every object listed in OBJECTS and fails on any file under /usr/include/lzma
# other than liblzma's lower-case headers: the reference coder's sources and
# headers there (LzmaDec.h, LzmaEnc.c, 7zTypes.h, ...) must not be read by the build.
# It also fails when it finds no dependency file at all, which would make it
# check nothing.
#   cmake -DOBJECTS=FILE -P reference_coder_absent_test.cmake
cmake_minimum_required(VERSION 3.25)
file(STRINGS ${OBJECTS} objects)
set(problems "")
set(scanned 0)
foreach(object ${objects})
  if(NOT EXISTS "${object}.d")
    continue()
  endif()
  math(EXPR scanned "${scanned} + 1")
  file(READ "${object}.d" dependencies)
  string(REGEX MATCHALL "/usr/include/lzma/[^ \t\r\n\\\\:]+" read_there "${dependencies}")
  foreach(path ${read_there})
    if(NOT path MATCHES "^/usr/include/lzma/[a-z0-9_]+\\.h$")
      list(APPEND problems "${object}: the build read ${path}")
    endif()
  endforeach()
endforeach()
if(scanned EQUAL 0)
  message(FATAL_ERROR "no dependency file found next to the objects listed in ${OBJECTS}")
endif()
list(REMOVE_DUPLICATES problems)
if(problems)
  list(JOIN problems "\n" text)
  message(FATAL_ERROR "${text}")
endif()
message(STATUS "${scanned} dependency files read no reference coder file")

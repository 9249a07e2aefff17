# Compresses files as `gzip -9n` does: the best compression, and neither the
# file name nor its time stamp in the header, so the same input always gives
# the same bytes and the package builds reproducibly.
#
#   cmake -DSOURCE=<file> -DOUTPUT=<file.gz> -P gzip.cmake
#   cmake -DSOURCE_DIR=<man> -DOUTPUT_DIR=<dir> -P gzip.cmake
#
# The second form mirrors a tree of man pages (manN/name.N into
# manN/name.N.gz) each time the docs are generated again: it compresses a
# page only when its source is newer, and removes a compressed page whose
# source is gone, as a page dropped from the docs must not linger in the
# package.
cmake_minimum_required(VERSION 3.25)

find_program(GZIP gzip REQUIRED)

function(compress from to)
  get_filename_component(dir "${to}" DIRECTORY)
  file(MAKE_DIRECTORY "${dir}")
  # Written beside and renamed, so an interrupted build leaves no truncated
  # page that looks newer than its source.
  execute_process(COMMAND "${GZIP}" -9n -c "${from}" OUTPUT_FILE "${to}.part"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    file(REMOVE "${to}.part")
    message(FATAL_ERROR "gzip ${from}: ${status}")
  endif()
  file(RENAME "${to}.part" "${to}")
endfunction()

if(DEFINED SOURCE)
  compress("${SOURCE}" "${OUTPUT}")
  return()
endif()

file(GLOB_RECURSE pages LIST_DIRECTORIES false RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/man*/*")
list(FILTER pages INCLUDE REGEX "^man[1-9]/[^/]+\\.[1-9]$")
if(NOT pages)
  message(FATAL_ERROR "no man pages under ${SOURCE_DIR}")
endif()
set(wanted)
foreach(page IN LISTS pages)
  set(out "${OUTPUT_DIR}/${page}.gz")
  list(APPEND wanted "${out}")
  # Also true when the output does not exist yet.
  if("${SOURCE_DIR}/${page}" IS_NEWER_THAN "${out}")
    compress("${SOURCE_DIR}/${page}" "${out}")
  endif()
endforeach()
file(GLOB_RECURSE existing LIST_DIRECTORIES false "${OUTPUT_DIR}/*")
foreach(file IN LISTS existing)
  if(NOT file IN_LIST wanted)
    file(REMOVE "${file}")
  endif()
endforeach()

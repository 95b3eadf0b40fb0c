# The include graph of quenor-cloud reads as layers, each including only its own layer and those
# below it: core < store < auth < domain < rpc < http < cli. Inside domain/, the areas are in
# order too, each including only its own area and those before it:
#   identity < catalogue < shipments, fabric < samples, inventory, files
# (areas of one rank know nothing of each other). Run as a test:
#   cmake -DCLOUD_DIR=<cloud folder> -P layers.cmake
# A file that includes a layer or an area above its own fails the test with the include named.
set(layers core store auth domain rpc http cli)
# Each area's rank: an area may include areas of a lower rank.
set(area_ranks identity=0 catalogue=1 shipments=2 fabric=2 samples=3 inventory=3 files=3)
set(area_order "identity < catalogue < shipments, fabric < samples, inventory, files")

# The rank of domain area `area` in `out`, or -1 for a folder that is not a known area.
function(area_rank area out)
  set(rank -1)
  foreach(entry IN LISTS area_ranks)
    if(entry MATCHES "^${area}=([0-9]+)$")
      set(rank "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${out} "${rank}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources "${CLOUD_DIR}/*.cpp" "${CLOUD_DIR}/*.hpp")
set(problems "")
set(checked 0)
foreach(source IN LISTS sources)
  file(RELATIVE_PATH rel "${CLOUD_DIR}" "${source}")
  string(REGEX MATCH "^[^/]+" folder "${rel}")
  list(FIND layers "${folder}" own)
  if(own EQUAL -1)
    continue()  # main.cpp and the tests sit above every layer
  endif()
  math(EXPR checked "${checked} + 1")
  set(own_area "")
  if(folder STREQUAL "domain")
    string(REGEX MATCH "^domain/([a-z_]+)/" _ "${rel}")
    set(own_area "${CMAKE_MATCH_1}")
    area_rank("${own_area}" own_rank)
    if(own_rank EQUAL -1)
      list(APPEND problems "${rel} is in no known area of domain/ (add its folder to area_ranks)")
    endif()
  endif()
  file(STRINGS "${source}" includes REGEX "^#include \"[a-z_]+/")
  foreach(line IN LISTS includes)
    string(REGEX MATCH "^#include \"([a-z_]+)/" _ "${line}")
    list(FIND layers "${CMAKE_MATCH_1}" theirs)
    if(theirs GREATER own)
      list(APPEND problems "${rel} (${folder}) includes a layer above it: ${line}")
    endif()
    if(own_area AND line MATCHES "^#include \"domain/([a-z_]+)/")
      set(their_area "${CMAKE_MATCH_1}")
      area_rank("${their_area}" their_rank)
      if(NOT their_area STREQUAL own_area AND NOT their_rank LESS own_rank)
        list(APPEND problems "${rel} (${own_area}) includes an area not before it: ${line}")
      endif()
    endif()
  endforeach()
endforeach()
if(checked EQUAL 0)
  message(FATAL_ERROR "no sources found under ${CLOUD_DIR}")
endif()
if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "layers are core < store < auth < domain < rpc < http < cli, and the areas of domain/ are "
                      "${area_order}:\n  ${text}")
endif()
message(STATUS "${checked} files include only their own layer and those below it, and their own area and those "
               "before it")

# The build's layering check against tiny trees: an include that runs upwards fails the check, so does one
# sideways without a "beside" line and a folder without a floor; a clean tree passes.
#   cmake -DSOURCE=<repository> -DWORK=<scratch folder> -P CheckLayering_test.cmake
set(_failures "")

function(check_tree name expect_ok expect_text)
  set(tree ${WORK}/${name})
  file(REMOVE_RECURSE ${tree})
  foreach(pair ${ARGN})
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 path)
    list(GET pair 1 include)
    if(include STREQUAL "-")
      file(WRITE ${tree}/${path} "// no include\n")
    else()
      file(WRITE ${tree}/${path} "#include \"${include}\"\n")
    endif()
  endforeach()
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${tree} -P ${SOURCE}/cmake/CheckLayering.cmake
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(expect_ok AND NOT rc EQUAL 0)
    set(_failures "${_failures}\n${name}: the check failed on a clean tree:\n${out}" PARENT_SCOPE)
  elseif(NOT expect_ok AND rc EQUAL 0)
    set(_failures "${_failures}\n${name}: the check passed a tree it must refuse" PARENT_SCOPE)
  elseif(NOT expect_ok AND NOT out MATCHES "${expect_text}")
    set(_failures "${_failures}\n${name}: the check failed without naming \"${expect_text}\":\n${out}" PARENT_SCOPE)
  endif()
endfunction()

check_tree(clean TRUE ""
  "Engine/core/Clock.h=-" "Engine/world/Track.cpp=core/Clock.h" "Engine/race/Rules.cpp=world/Track.h"
  "Engine/scene/Grass.cpp=race/Rules.h" "Engine/frontend/Menu.cpp=shell/Loop.h" "Engine/shell/Loop.h=-")
check_tree(upward FALSE "Engine/world/Track.cpp: includes race/Rules.h: race/ \\(floor 6\\) is above world/ \\(floor 4\\)"
  "Engine/race/Rules.h=-" "Engine/world/Track.cpp=race/Rules.h")
check_tree(core_upward FALSE "Engine/core/Clock.cpp: includes render/Renderer.h"
  "Engine/render/Renderer.h=-" "Engine/core/Clock.cpp=render/Renderer.h")
check_tree(shell_below_frontend FALSE "Engine/shell/Loop.cpp: includes frontend/Menu.h"
  "Engine/frontend/Menu.h=-" "Engine/shell/Loop.cpp=frontend/Menu.h")
check_tree(sideways FALSE "render/ and gui/ share floor 2"
  "Engine/gui/Widget.h=-" "Engine/render/Draw.cpp=gui/Widget.h")
check_tree(sideways_allowed TRUE ""
  "Engine/render/Draw.h=-" "Engine/gui/Widget.cpp=render/Draw.h")
check_tree(no_floor FALSE "the folder attic/ has no floor"
  "Engine/attic/Old.cpp=-")
check_tree(platform_library FALSE "includes the platform library header"
  "Engine/render/Draw.cpp=SDL.h")

if(_failures)
  message(FATAL_ERROR "The layering check misjudged a tree:${_failures}")
endif()
message(STATUS "the layering check refuses upward, sideways and unplaced includes and passes a clean tree")

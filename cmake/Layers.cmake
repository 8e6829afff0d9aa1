# Our libraries link only down the layers, as their includes do (see
# docs/architecture.md and tests/layers/check_layers.sh), and the server's
# targets never link the client's or the other way round.
set(ORVANE_LAYER_TARGETS
  # target                layer  program
  orvane_rutinok          0      -
  orvane_wire             0      -
  orvane_os               1      -
  orvane_platform         1      -
  orvane_net              1      -
  orvane_jpeg             1      -
  orvane_twain            1      -
  orvane_shared           2      -
  orvane_protocol         3      server
  orvane_server_lib       3      server
  OrvaneServer            3      server
  orvane_client_units     3      client
  orvane_client_lib       3      client
  Orvane                  3      client
)

function(orvane_check_layers)
  set(rows ${ORVANE_LAYER_TARGETS})
  while(rows)
    list(POP_FRONT rows target layer program)
    set(layer_${target} ${layer})
    set(program_${target} ${program})
  endwhile()
  set(problems "")
  set(rows ${ORVANE_LAYER_TARGETS})
  while(rows)
    list(POP_FRONT rows target layer program)
    if(NOT TARGET ${target})
      message(FATAL_ERROR "cmake/Layers.cmake names ${target}, which is no target")
    endif()
    get_target_property(links ${target} LINK_LIBRARIES)
    if(NOT links)
      continue()
    endif()
    foreach(link IN LISTS links)
      if(NOT DEFINED layer_${link})
        continue()
      endif()
      if(layer_${link} GREATER layer)
        string(APPEND problems "\n  ${target} (L${layer}) links ${link} (L${layer_${link}}), a higher layer")
      elseif(NOT program STREQUAL "-" AND NOT program_${link} STREQUAL "-"
             AND NOT program STREQUAL program_${link})
        string(APPEND problems "\n  ${target} (${program}) links ${link} (${program_${link}})")
      endif()
    endforeach()
  endwhile()
  if(problems)
    message(FATAL_ERROR "Targets linked against the layers:${problems}")
  endif()
endfunction()
orvane_check_layers()

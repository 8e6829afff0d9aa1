# The client's units that need no window: the busy indicator and the scan
# protocol exchange. Included by the client's CMakeLists.txt.
add_library(orvane_client_units STATIC
  ${CMAKE_CURRENT_LIST_DIR}/pth.cpp ${CMAKE_CURRENT_LIST_DIR}/pth.h
  ${CMAKE_CURRENT_LIST_DIR}/remote.cpp ${CMAKE_CURRENT_LIST_DIR}/remote.h
)
target_include_directories(orvane_client_units PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(orvane_client_units PUBLIC orvane_platform orvane_net orvane_rutinok
                      orvane_wire Qt6::Widgets)
orvane_target_warnings(orvane_client_units)

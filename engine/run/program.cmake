# engine_run: deck, normalisation and run sequence on top of the selection and
# output modules; kerun2 is its thin entry.
if(TARGET engine_selection AND TARGET engine_output)
  add_library(engine_run STATIC
    ${CMAKE_CURRENT_LIST_DIR}/read_deck.cpp
    ${CMAKE_CURRENT_LIST_DIR}/normalise.cpp
    ${CMAKE_CURRENT_LIST_DIR}/run_sequence.cpp)
  target_include_directories(engine_run PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(engine_run PUBLIC engine_data engine_selection engine_output)
  add_executable(kerun2 ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
  target_link_libraries(kerun2 PRIVATE engine_run)
endif()

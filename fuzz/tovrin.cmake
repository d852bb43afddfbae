add_fuzz_target(tovrin tovrin_fuzz.cpp)
target_link_libraries(tovrin_fuzz PRIVATE tovrin_logic)

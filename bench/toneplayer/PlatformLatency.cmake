# The platform layers' figures: play-to-stream latency, idle cost of the stream,
# timer lateness and the mixer's cost (a plain program that prints them).
add_executable(platform_latency ${CMAKE_CURRENT_LIST_DIR}/platform_latency.cpp)
target_link_libraries(platform_latency PRIVATE pitchlet_platform)
target_compile_options(platform_latency PRIVATE ${ECHOMEMO_WARNINGS})

# Frame streams, read back by the video tools people use (ffmpeg, ffprobe,
# GStreamer): found here, and a test that needs one that is missing skips,
# naming its package. CI installs them (scripts/setup.sh).
find_program(TAVRIN_FFMPEG ffmpeg)
find_program(TAVRIN_FFPROBE ffprobe)
find_program(TAVRIN_GST_LAUNCH gst-launch-1.0)
foreach(tool TAVRIN_FFMPEG TAVRIN_FFPROBE TAVRIN_GST_LAUNCH)
  if(NOT ${tool})
    set(${tool} "")
  endif()
endforeach()

add_executable(tavrin_stream_tests stream_test.cpp)
target_include_directories(tavrin_stream_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(tavrin_stream_tests PRIVATE tavrin_stream Qt6::Core GTest::gtest GTest::gtest_main util)
target_compile_definitions(tavrin_stream_tests PRIVATE
  TAVRIN_FFMPEG_PATH="${TAVRIN_FFMPEG}" TAVRIN_FFPROBE_PATH="${TAVRIN_FFPROBE}"
  TAVRIN_GST_LAUNCH_PATH="${TAVRIN_GST_LAUNCH}")
gtest_discover_tests(tavrin_stream_tests PROPERTIES TIMEOUT 120 DISCOVERY_TIMEOUT 60)

# tavrin-capture --stream against the simulated target, read back by the same tools.
target_sources(tavrin_stream_tests PRIVATE stream_capture_test.cpp)
target_compile_definitions(tavrin_stream_tests PRIVATE
  TAVRIN_TARGET_PATH="$<TARGET_FILE:tavrin-target>" TAVRIN_CAPTURE_PATH="$<TARGET_FILE:tavrin-capture>")
add_dependencies(tavrin_stream_tests tavrin-target tavrin-capture)

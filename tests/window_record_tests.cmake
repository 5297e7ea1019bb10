# Recording live view: the window's logic (tests/dialog_test.cpp) and the Qt
# window (window/record_test.cpp) record into real files, which ffprobe and
# ffmpeg read back where they are installed (stream_tests.cmake finds them).
foreach(tests tavrin_dialog_tests tavrin_window_tests)
  target_compile_definitions(${tests} PRIVATE
    TAVRIN_FFMPEG_PATH="${TAVRIN_FFMPEG}" TAVRIN_FFPROBE_PATH="${TAVRIN_FFPROBE}"
    TAVRIN_GST_LAUNCH_PATH="${TAVRIN_GST_LAUNCH}")
endforeach()
target_link_libraries(tavrin_dialog_tests PRIVATE Qt6::Core)
target_sources(tavrin_window_tests PRIVATE window/record_test.cpp)

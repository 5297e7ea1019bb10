# JPEG frames: where one ends (capture/jpeg_framing), and the simulated
# target's. Both are checked against libjpeg itself, linked directly here:
# it makes the real JPEGs the framing is tried on, and it says whether a
# frame the target served decodes without a warning.
find_package(JPEG REQUIRED)
target_sources(tavrin_tests PRIVATE jpeg_framing_test.cpp support/libjpeg_pictures.cpp)
target_link_libraries(tavrin_tests PRIVATE JPEG::JPEG)
# The simulated target's JPEG frames, read straight off its pseudo-terminal.
target_sources(tavrin_tests PRIVATE jpeg_target_test.cpp)

# The framework's modules are compiled once, into the static library `ostrel_juce`, which the
# subsystem libraries, the application, every test program and the benchmarks link. The module
# targets that JUCE's CMake support provides are interface libraries that add their sources to
# whoever links them, so they are linked privately here and their include paths and definitions
# are handed on explicitly.

find_package(PkgConfig REQUIRED)
# Debian builds the framework without its bundled codecs and image libraries.
pkg_check_modules(OSTREL_SYSTEM_CODECS REQUIRED IMPORTED_TARGET
    flac vorbisenc vorbisfile vorbis ogg zlib libpng libjpeg)

add_library(ostrel_juce STATIC)

target_link_libraries(ostrel_juce
    PRIVATE
        juce::juce_core
        juce::juce_events
        juce::juce_data_structures
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_gui_extra
        juce::juce_audio_basics
        juce::juce_audio_devices
        juce::juce_audio_formats
        juce::juce_audio_processors
        juce::juce_audio_utils
    PUBLIC
        juce::juce_recommended_config_flags
        PkgConfig::OSTREL_SYSTEM_CODECS)

target_compile_definitions(ostrel_juce
    PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_JACK=1
        # The meter's JACK client is named after the program (the framework's default is
        # "JUCEJack"); the server gives a second one "Ostrel-01".
        JUCE_JACK_CLIENT_NAME="Ostrel"
        JUCE_ALSA=1
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_STANDALONE_APPLICATION=1
        $<$<BOOL:${OSTREL_LOG_ASSERTIONS}>:JUCE_LOG_ASSERTIONS=1>)

target_include_directories(ostrel_juce
    INTERFACE $<TARGET_PROPERTY:ostrel_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(ostrel_juce
    INTERFACE $<TARGET_PROPERTY:ostrel_juce,COMPILE_DEFINITIONS>)

# The framework's own sources are not ours to warn about.
set_target_properties(ostrel_juce PROPERTIES CXX_VISIBILITY_PRESET default)

# Warnings for the project's own targets.
add_library(ostrel_warnings INTERFACE)
target_compile_options(ostrel_warnings INTERFACE -Wall -Wextra -Wshadow -Wno-unused-parameter)

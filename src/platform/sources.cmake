# The platform layer's sources, relative to src/: what every system builds,
# then the console, the files and the process handling of the one built for.
# src/CMakeLists.txt builds the layer from them on Linux, the top folder's
# CMakeLists.txt for Windows.
set(platform_sources
    platform/cp850.cpp platform/grid_console.cpp platform/input_decoder.cpp platform/key_tables.cpp
    platform/memory_console.cpp platform/screen_renderer.cpp platform/shutdown.cpp
    platform/small_window_notice.cpp platform/system.cpp)
if(WIN32)
  list(APPEND platform_sources platform/system_console_windows.cpp platform/windows_console.cpp platform/windows_control.cpp
       platform/windows_input.cpp platform/windows_system.cpp platform/windows_text.cpp)
  set(platform_depends unicode)
else()
  list(APPEND platform_sources platform/document.cpp platform/system_console_posix.cpp platform/system_posix.cpp platform/terminal_charset.cpp
       platform/terminal_console.cpp platform/terminal_description.cpp platform/terminal_signals.cpp)
  set(platform_depends PkgConfig::TINFO unicode)
endif()

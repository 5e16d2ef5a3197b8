# The korvale program run as a child process, with its output and exit status.
if(WIN32)
  add_library(korvale_cli_process "${CMAKE_CURRENT_LIST_DIR}/win32.korvale_process.cpp")
else()
  add_library(korvale_cli_process "${CMAKE_CURRENT_LIST_DIR}/korvale_process.cpp")
endif()
korvale_target_defaults(korvale_cli_process)
target_link_libraries(korvale_cli_process PUBLIC korvale_test_processes)

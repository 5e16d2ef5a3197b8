# Programs for the update suites: a real executable of this machine tagged with the test's bytes.
add_library(korvale_updater_test_support "${CMAKE_CURRENT_LIST_DIR}/programs.cpp")
korvale_target_defaults(korvale_updater_test_support)
target_link_libraries(korvale_updater_test_support PUBLIC korvale_test_support korvale_updater
                                                          OpenSSL::Crypto)

# Key pairs and signatures made by the real minisign program.
add_library(korvale_minisign_tool "${CMAKE_CURRENT_LIST_DIR}/minisign_tool.cpp")
korvale_target_defaults(korvale_minisign_tool)
target_link_libraries(korvale_minisign_tool PUBLIC korvale_test_processes korvale_updater)

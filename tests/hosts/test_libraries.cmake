# A stand-in `wine` on PATH, which the launch code under test starts in place of a host.
if(NOT WIN32)
  add_library(korvale_fake_wine "${CMAKE_CURRENT_LIST_DIR}/fake_wine.cpp")
  korvale_target_defaults(korvale_fake_wine)
  target_link_libraries(korvale_fake_wine PUBLIC korvale_test_support)
  korvale_starts_programs(korvale_fake_wine)
endif()

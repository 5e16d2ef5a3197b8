# ZIP packages made by the suites (zip_builder.h).
add_library(korvale_install_test_support "${CMAKE_CURRENT_LIST_DIR}/zip_builder.cpp")
korvale_target_defaults(korvale_install_test_support)
target_link_libraries(korvale_install_test_support PUBLIC korvale_test_support korvale::libzip
                                                           ZLIB::ZLIB OpenSSL::Crypto)

# Certificates and signed package folders for the signature suites, made at build time with openssl
# and xmlsec1 (through tools/sign_package.py, the signer the demo uses as well).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(KORVALE_SIGNING_FIXTURES "${CMAKE_CURRENT_BINARY_DIR}/trust/signing-fixtures" CACHE INTERNAL "")
add_custom_command(
  OUTPUT "${KORVALE_SIGNING_FIXTURES}/.built"
  COMMAND Python3::Interpreter "${CMAKE_CURRENT_LIST_DIR}/make_signing_fixtures.py"
          --out "${KORVALE_SIGNING_FIXTURES}" --signer "${PROJECT_SOURCE_DIR}/tools/sign_package.py"
  COMMAND "${CMAKE_COMMAND}" -E touch "${KORVALE_SIGNING_FIXTURES}/.built"
  DEPENDS "${CMAKE_CURRENT_LIST_DIR}/make_signing_fixtures.py"
          "${PROJECT_SOURCE_DIR}/tools/sign_package.py"
  COMMENT "Signing the signature suites' packages"
  VERBATIM)
add_custom_target(korvale_signing_fixtures DEPENDS "${KORVALE_SIGNING_FIXTURES}/.built")

add_library(korvale_signing_fixtures_support "${CMAKE_CURRENT_LIST_DIR}/signing_fixtures.cpp")
korvale_target_defaults(korvale_signing_fixtures_support)
target_link_libraries(korvale_signing_fixtures_support PUBLIC korvale_test_support)
add_dependencies(korvale_signing_fixtures_support korvale_signing_fixtures)

# korvale_uses_signing_fixtures(<test>…): the suites find the fixtures through an environment
# variable.
function(korvale_uses_signing_fixtures)
  foreach(test IN LISTS ARGN)
    korvale_test_paths(${test} "KORVALE_SIGNING_FIXTURES=${KORVALE_SIGNING_FIXTURES}")
  endforeach()
endfunction()

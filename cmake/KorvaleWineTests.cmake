# Running the cross-built suites under Wine. The run makes a throw-away Wine prefix in the build
# folder before the first suite, keeps one wineserver alive for all suites (a program then starts
# in a fraction of a second instead of seconds) and ends the server and removes the prefix after
# the last suite. The suites get their machine (registry, known folders, processes) from it.
set(KORVALE_WINEPREFIX "${PROJECT_BINARY_DIR}/wineprefix")
set(KORVALE_WINE_SCRIPT "${PROJECT_SOURCE_DIR}/cmake/wine_prefix.sh")

add_test(NAME wine_prefix_create COMMAND sh "${KORVALE_WINE_SCRIPT}" create "${KORVALE_WINEPREFIX}")
add_test(NAME wine_prefix_remove COMMAND sh "${KORVALE_WINE_SCRIPT}" remove "${KORVALE_WINEPREFIX}")
set_tests_properties(wine_prefix_create PROPERTIES FIXTURES_SETUP wine_prefix LABELS wine)
set_tests_properties(wine_prefix_remove PROPERTIES FIXTURES_CLEANUP wine_prefix LABELS wine)

# The environment of a program run under the run's prefix. Paths handed to it are Windows paths:
# a Linux path is the same place on Wine's drive Z:.
set(KORVALE_WINE_ENVIRONMENT
    "WINEPREFIX=${KORVALE_WINEPREFIX}" "WINEDEBUG=-all"
    "WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe=d"
    "KORVALE_SOURCE_DIR=Z:${PROJECT_SOURCE_DIR}" "KORVALE_BINARY_DIR=Z:${PROJECT_BINARY_DIR}")

# korvale_run_under_wine(<test>): runs <test> inside the run's Wine prefix.
function(korvale_run_under_wine test)
  set_tests_properties(${test} PROPERTIES FIXTURES_REQUIRED wine_prefix
                                          ENVIRONMENT "${KORVALE_WINE_ENVIRONMENT}")
endfunction()

# Checks that are commands rather than GoogleTest programs, run by ctest with
# the tests (the helpers are in cmake/tests.cmake).

# The engine's sines against the library's on every 101st float argument,
# once per renderer build (cmake/tools.cmake).
foreach(check IN LISTS vx_sine_checks)
    vx_add_test_command(${check}.EveryHundredAndFirstArgument LABEL slow COMMAND ${check} --stride 101)
endforeach()

# Checks of what `make` installs: install and uninstall into throw-away home
# folders, the LV2 bundle's Turtle against the LV2 vocabularies, the
# Standalone loading JACK only at run time and its command line. They look at
# the Release artefacts, so the checking builds leave them out.
if(VX_SANITIZE STREQUAL "" AND NOT VX_FUZZ)
    vx_add_test_command(InstallUninstall.LeavesTheHomeFolderAsItWas LABEL program
        COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/tests/checks/install-uninstall.sh"
                "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_BINARY_DIR}")
    vx_add_test_command(Lv2Bundle.ValidatesWithoutEmptyIris LABEL program
        COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/tests/checks/lv2-bundle.sh"
                "$<TARGET_FILE_DIR:VOZuvozez_LV2>")
    # The LV2 in real hosts (lv2file, jalv, Ardour).
    vx_add_test_command(Lv2Hosts.Lv2fileAndJalvSetParametersThroughControlPorts LABEL hosted
        COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/tests/checks/lv2-hosts.sh"
                "$<TARGET_FILE_DIR:VOZuvozez_LV2>" "$<TARGET_FILE:zuvozez>")
    vx_add_test_command(Lv2Hosts.ArdourReopensOldSessionsAndPlaysPortAutomation LABEL hosted
        COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/tests/checks/ardour-lv2.sh"
                "$<TARGET_FILE_DIR:VOZuvozez_LV2>")
    vx_add_test_command(Standalone.LoadsJackAtRunTimeOnly LABEL program
        COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/tests/checks/standalone-jack.sh"
                "$<TARGET_FILE:VOZuvozez_Standalone>")
    vx_add_test_command(Standalone.CommandLineAndNoDisplay LABEL program
        COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/tests/checks/standalone-command-line.sh"
                "$<TARGET_FILE:VOZuvozez_Standalone>"
                "${CMAKE_CURRENT_SOURCE_DIR}/tools/with-x-server.sh")
endif()

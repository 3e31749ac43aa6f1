# The root-order check: no closure the composition root stores names a member built below it.
set(ROOT_ORDER_FILES src/App/AppCoordinator.cpp)
set(ROOT_ORDER_EXCEPT)

add_executable(root-order-check ${CMAKE_SOURCE_DIR}/cmake/RootOrderCheck.cpp)
set_target_properties(root-order-check PROPERTIES AUTOMOC OFF AUTORCC OFF)

set(ROOT_ORDER_STAMP ${CMAKE_BINARY_DIR}/root-order.checked)
add_custom_command(OUTPUT ${ROOT_ORDER_STAMP}
  COMMAND root-order-check ${CMAKE_SOURCE_DIR} ${ROOT_ORDER_FILES} ${ROOT_ORDER_EXCEPT}
  COMMAND ${CMAKE_COMMAND} -E touch ${ROOT_ORDER_STAMP}
  DEPENDS root-order-check ${CMAKE_SOURCE_DIR}/${ROOT_ORDER_FILES}
  COMMENT "Checking that the composition root builds what a closure names before the closure"
  VERBATIM)
add_custom_target(root_order ALL DEPENDS ${ROOT_ORDER_STAMP})

add_test(NAME RootOrder.TheRootBuildsWhatEachClosureNamesFirst
  COMMAND root-order-check ${CMAKE_SOURCE_DIR} ${ROOT_ORDER_FILES} ${ROOT_ORDER_EXCEPT})
# A small root with closures that reach ahead (in the constructor, in a build step it calls, in a
# capture) beside ones that do not: the check must fail and name each line and member.
set(ROOT_ORDER_FIXTURE ${CMAKE_SOURCE_DIR}/tests/fixtures/root-order)
add_test(NAME RootOrder.ClosuresReachingAheadAreNamed
  COMMAND ${CMAKE_COMMAND} -DEXPECTED=${ROOT_ORDER_FIXTURE}/expected.txt
    -P ${CMAKE_SOURCE_DIR}/cmake/ExpectCheckFailure.cmake
    $<TARGET_FILE:root-order-check> ${ROOT_ORDER_FIXTURE} src/App/Root.cpp --except hook)
set_tests_properties(RootOrder.TheRootBuildsWhatEachClosureNamesFirst RootOrder.ClosuresReachingAheadAreNamed
  PROPERTIES TIMEOUT 60 LABELS "logic")

# The header check: no file of src/ includes a header from a floor above its own, no two rooms
# include each other, nothing below the widget kit includes a Qt Widgets header, and the separate
# programs include only their own headers and what the application shares with them. It reads the
# floor lists of CMakeLists.txt, so they stay the one list of the floors.
set(HEADER_FLOOR_RULES "")
foreach(floor RANGE 1 ${QUILLORY_FLOOR_COUNT})
  list(APPEND HEADER_FLOOR_RULES --floor ${floor} ${QUILLORY_FLOOR_${floor}})
endforeach()
list(APPEND HEADER_FLOOR_RULES --ground ${QUILLORY_GROUND_ROOMS})
foreach(program ${QUILLORY_SEPARATE_PROGRAMS})
  list(APPEND HEADER_FLOOR_RULES --program ${program} ${QUILLORY_SHARED_WITH_${program}})
endforeach()
# Qt Widgets' headers are those of its own include folder that Qt Gui's does not hold as well.
function(quillory_qt_header_folder target module out)
  get_target_property(folders ${target} INTERFACE_INCLUDE_DIRECTORIES)
  list(FILTER folders INCLUDE REGEX "/${module}$")
  foreach(folder ${folders})
    if(IS_DIRECTORY "${folder}")
      set(${out} ${folder} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "no header folder of ${module} among the include folders of ${target}")
endfunction()
quillory_qt_header_folder(Qt6::Widgets QtWidgets QT_WIDGETS_HEADERS)
quillory_qt_header_folder(Qt6::Gui QtGui QT_GUI_HEADERS)
list(APPEND HEADER_FLOOR_RULES --widget-kit ${QUILLORY_WIDGET_KIT_FLOOR} ${QT_WIDGETS_HEADERS} ${QT_GUI_HEADERS})

add_executable(header-floor-check ${CMAKE_SOURCE_DIR}/cmake/HeaderFloorCheck.cpp)
set_target_properties(header-floor-check PROPERTIES AUTOMOC OFF AUTORCC OFF)

# Run in the build as well, whenever a source changes, so an upward include shows before the tests.
file(GLOB_RECURSE HEADER_FLOOR_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/src/*.h ${CMAKE_SOURCE_DIR}/src/*.hpp ${CMAKE_SOURCE_DIR}/src/*.cpp)
set(HEADER_FLOOR_STAMP ${CMAKE_BINARY_DIR}/header-floors.checked)
add_custom_command(OUTPUT ${HEADER_FLOOR_STAMP}
  COMMAND header-floor-check ${CMAKE_SOURCE_DIR} ${HEADER_FLOOR_RULES}
  COMMAND ${CMAKE_COMMAND} -E touch ${HEADER_FLOOR_STAMP}
  DEPENDS header-floor-check ${HEADER_FLOOR_SOURCES}
  COMMENT "Checking that every include keeps to the floors"
  VERBATIM)
add_custom_target(header_floors ALL DEPENDS ${HEADER_FLOOR_STAMP})

add_test(NAME HeaderFloors.TreeKeepsToTheFloors
  COMMAND header-floor-check ${CMAKE_SOURCE_DIR} ${HEADER_FLOOR_RULES})
# A small tree with one of each kind of wrong include (and the right ones beside them): the check
# must fail and name each file, line and floor.
set(HEADER_FLOOR_FIXTURE ${CMAKE_SOURCE_DIR}/tests/fixtures/header-floors)
add_test(NAME HeaderFloors.PlantedIncludesAreNamed
  COMMAND ${CMAKE_COMMAND} -DEXPECTED=${HEADER_FLOOR_FIXTURE}/expected.txt
    -P ${CMAKE_SOURCE_DIR}/cmake/ExpectCheckFailure.cmake
    $<TARGET_FILE:header-floor-check> ${HEADER_FLOOR_FIXTURE} ${HEADER_FLOOR_RULES})
set_tests_properties(HeaderFloors.TreeKeepsToTheFloors HeaderFloors.PlantedIncludesAreNamed
  PROPERTIES TIMEOUT 60 LABELS "logic")

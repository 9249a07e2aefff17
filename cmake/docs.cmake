# Manual pages and shell completions, generated from the command tree by
# sorvo-gen-docs at build time into a staging tree laid out like the
# installed share/ directory:
#
#   ${SORVO_DOCS_STAGING}/man/man1/sorvo.1, sorvo-<command>.1 ...
#   ${SORVO_DOCS_STAGING}/bash-completion/completions/sorvo
#   ${SORVO_DOCS_STAGING}/zsh/vendor-completions/_sorvo
#   ${SORVO_DOCS_STAGING}/fish/vendor_completions.d/sorvo.fish
#
# Install rules take the directory as it is and depend on the target
# sorvo_docs. Pages are left uncompressed.

set(SORVO_DOCS_DATE "2026-12-16" CACHE STRING
    "Date in the manual pages' headers: the release date of SORVO_VERSION (SOURCE_DATE_EPOCH, when set at build time, wins)")
set(SORVO_DOCS_STAGING ${CMAKE_BINARY_DIR}/share)

file(GLOB docs_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/docs/*.cpp)
file(GLOB docs_unit_tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/docs/*_test.cpp)
list(REMOVE_ITEM docs_sources ${docs_unit_tests} ${CMAKE_SOURCE_DIR}/tools/docs/main.cpp)
add_library(sorvo_docgen STATIC ${docs_sources})
target_include_directories(sorvo_docgen PUBLIC ${CMAKE_SOURCE_DIR}/tools)
target_link_libraries(sorvo_docgen PUBLIC sorvo_cli sorvo_commands sorvo_sandbox)

add_executable(sorvo-gen-docs tools/docs/main.cpp)
target_link_libraries(sorvo-gen-docs PRIVATE sorvo_docgen)

# The stamp stands for the whole set of files, which changes with the tree;
# the generator removes pages of commands that are gone.
set(SORVO_DOCS_STAMP ${CMAKE_BINARY_DIR}/sorvo_docs.stamp)
add_custom_command(
  OUTPUT ${SORVO_DOCS_STAMP}
  COMMAND sorvo-gen-docs ${SORVO_DOCS_STAGING} ${SORVO_DOCS_DATE}
  COMMAND ${CMAKE_COMMAND} -E touch ${SORVO_DOCS_STAMP}
  DEPENDS sorvo-gen-docs
  COMMENT "Generating manual pages and shell completions in ${SORVO_DOCS_STAGING}"
  VERBATIM)
add_custom_target(sorvo_docs ALL DEPENDS ${SORVO_DOCS_STAMP})

# Unit tests of the writers beside them; tests/docs checks the generated
# files against the built program, mandoc, man and the real shells (which
# complete identifiers from the built sorvo-sandbox).
file(GLOB docs_file_tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/docs/*.cpp)
if(docs_unit_tests OR docs_file_tests)
  add_executable(sorvo_docs_tests ${docs_unit_tests} ${docs_file_tests})
  target_link_libraries(sorvo_docs_tests PRIVATE sorvo_docgen sorvo_test_support
                        GTest::gmock GTest::gtest_main)
  # The completions of identifiers ask the sandbox (built beside sorvo)
  # through the built sorvo.
  add_dependencies(sorvo_docs_tests sorvo sorvo-sandbox sorvo_docs)
  gtest_discover_tests(sorvo_docs_tests DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "SORVO_BINARY=$<TARGET_FILE:sorvo>"
                       ENVIRONMENT_MODIFICATION "SORVO_DOCS_STAGING=set:${SORVO_DOCS_STAGING}")
endif()

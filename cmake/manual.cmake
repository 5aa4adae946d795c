# The manual page aclgraft(1), with the project's version and the build's
# date (SOURCE_DATE_EPOCH when it is set).
string(TIMESTAMP ACLGRAFT_DATE "%Y-%m-%d" UTC)
set(ACLGRAFT_MANUAL_PAGE ${CMAKE_BINARY_DIR}/aclgraft.1)
configure_file(${PROJECT_SOURCE_DIR}/doc/aclgraft.1.in ${ACLGRAFT_MANUAL_PAGE} @ONLY)

# The manager page's browser tests and the page host they drive.
include(${CMAKE_CURRENT_LIST_DIR}/host/host.cmake)

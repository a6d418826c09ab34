# The MCP bridge driven by a real MCP client (the TypeScript SDK's stdio transport), with the
# agent down and with a loopback stand-in of the test's own.
find_program(NODE node)
if(NODE)
  add_test(NAME mcp_sdk_bridge
           COMMAND ${NODE} ${CMAKE_CURRENT_LIST_DIR}/mcp_sdk_test.mjs $<TARGET_FILE:tarnwick-hook>)
  set_tests_properties(mcp_sdk_bridge PROPERTIES TIMEOUT 120 LABELS mcp
                       ENVIRONMENT NODE_PATH=${PROJECT_SOURCE_DIR}/node_modules)
endif()

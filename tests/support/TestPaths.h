#pragma once

// Where the tests and benchmarks find the source tree's fixtures, the built helper programs and
// the npm packages. The paths are compiled into one generated source rather than passed on every
// compile line, so the other test objects are the same in every checkout and ccache shares them.

#include <QString>

namespace testing_support {

QString sourceDir();                  // the checkout's root
QString buildDir();                   // the build folder
QString cmakeProgram();               // cmake, as this build runs it
QString testSupportDir();             // tests/support
QString mcpTestDataDir();             // tests/MCP
QString bridgeTestDataDir();          // tests/QuilloryMCPBridge
QString scriptHelperProgram();        // the built script helper
QString bridgeProgram();              // the built quillory-mcp-bridge
QString fakeSecretServiceProgram();   // the built fake Secret Service
QString hungClipboardOwnerProgram();  // owns the clipboard and never answers for it
QString keyLoggerProgram();           // the built key-logging window (tests/helpers)
QString audioInputModule();           // the built sound input module
QString keyringModule();              // the built keyring module
QString npmModulesDir();              // the pinned npm packages' node_modules
QString nodeProgram();                // node, as found at configure time
QString referenceEncoderScript();     // tests/support/reference-encode.js

}  // namespace testing_support

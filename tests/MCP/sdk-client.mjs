// A real MCP client against Quillory: reads the discovery file, connects over Streamable
// HTTP with the bearer token, initializes, lists the tools and calls a misspelled one.
// Prints one JSON line with what it saw.
import { readFileSync } from "node:fs";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";

const discovery = JSON.parse(readFileSync(process.argv[process.argv.length - 1], "utf8"));
const transport = new StreamableHTTPClientTransport(new URL(discovery.url), {
  requestInit: { headers: { Authorization: `Bearer ${discovery.token}` } },
});
const client = new Client({ name: "quillory-test-client", version: "1.0.0" });
try {
  await client.connect(transport);
  const server = client.getServerVersion();
  const tools = await client.listTools();
  const misspelled = await client.callTool({ name: "list_clipboard_histroy", arguments: {} });
  console.log(JSON.stringify({
    server,
    instructions: client.getInstructions(),
    tools: tools.tools.map((t) => t.name),
    misspelled,
  }));
  await client.close();
} catch (error) {
  console.log(JSON.stringify({ error: String(error && error.stack || error) }));
  process.exitCode = 1;
}

// A real MCP client making tool calls against Quillory: reads the discovery file, connects over
// Streamable HTTP with the bearer token and makes the calls given as a JSON list of
// {"name", "arguments"} in the last argument (or in the file it names after an "@", for calls
// too long for a command line). Prints one JSON line: the results in order.
import { readFileSync } from "node:fs";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";

const args = process.argv.slice(-2);
const discovery = JSON.parse(readFileSync(args[0], "utf8"));
const calls = JSON.parse(args[1].startsWith("@") ? readFileSync(args[1].slice(1), "utf8") : args[1]);
const transport = new StreamableHTTPClientTransport(new URL(discovery.url), {
  requestInit: { headers: { Authorization: `Bearer ${discovery.token}` } },
});
const client = new Client({ name: "quillory-test-client", version: "1.0.0" });
try {
  await client.connect(transport);
  const results = [];
  for (const call of calls) results.push(await client.callTool(call, undefined, { timeout: 60000 }));
  console.log(JSON.stringify({ results }));
  await client.close();
} catch (error) {
  console.log(JSON.stringify({ error: String(error && error.stack || error) }));
  process.exitCode = 1;
}

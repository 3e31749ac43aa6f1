// A real MCP client that speaks stdio: spawns the bridge with the SDK's default environment
// (HOME, LOGNAME, PATH, SHELL, TERM, USER), plus a session bus address when one is given.
// Prints one JSON line with what it saw.
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport, getDefaultEnvironment } from "@modelcontextprotocol/sdk/client/stdio.js";

const [bridge, busAddress] = process.argv.slice(-2);
const env = getDefaultEnvironment();
if (busAddress && busAddress !== "-") env.DBUS_SESSION_BUS_ADDRESS = busAddress;
const transport = new StdioClientTransport({ command: bridge, args: [], env, stderr: "pipe" });
let stderr = "";
transport.stderr?.on("data", (chunk) => { stderr += chunk; });
const client = new Client({ name: "quillory-stdio-test", version: "1.0.0" });
const started = Date.now();
const seen = { envKeys: Object.keys(env).sort() };
try {
  await client.connect(transport);
  seen.connected = true;
  seen.tools = (await client.listTools()).tools.map((t) => t.name);
} catch (error) {
  seen.connected = false;
  seen.errorName = error?.constructor?.name;
  seen.code = error?.code;
  seen.message = error?.message;
}
seen.seconds = (Date.now() - started) / 1000;
await client.close().catch(() => {});
seen.stderr = stderr;
console.log(JSON.stringify(seen));

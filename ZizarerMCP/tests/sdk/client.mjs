// Drives zizarer-mcp with the official MCP TypeScript SDK client: approval
// on the host, the list_changed notification, the granted tool list and a
// forwarded call. Usage: node client.mjs ZIZARER_MCP AGENT_DEVHOST FOLDER
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";
import assert from "node:assert/strict";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { ToolListChangedNotificationSchema } from "@modelcontextprotocol/sdk/types.js";

const [helper, devhost, folder] = process.argv.slice(2);
const socket = `${folder}/zizarer/agent.sock`;

const host = spawn(devhost, ["--socket", socket], { stdio: ["pipe", "pipe", "inherit"] });
const hostLines = createInterface({ input: host.stdout });
const waitForLine = (prefix) =>
  new Promise((resolve) => {
    const onLine = (line) => {
      if (line.startsWith(prefix)) {
        hostLines.off("line", onLine);
        resolve(line);
      }
    };
    hostLines.on("line", onLine);
  });

const timeout = setTimeout(() => {
  console.error("timed out");
  host.kill();
  process.exit(1);
}, 60000);

try {
  await waitForLine("listening ");
  const client = new Client({ name: "sdk-test", version: "1.0.0" });
  let changed;
  const listChanged = new Promise((resolve) => (changed = resolve));
  client.setNotificationHandler(ToolListChangedNotificationSchema, () => changed());
  const transport = new StdioClientTransport({
    command: helper,
    args: ["--ephemeral", "--socket", socket],
    env: { ...process.env, ASAN_OPTIONS: "detect_leaks=0" },
    stderr: "inherit",
  });
  const pairing = waitForLine("pairing ");
  await client.connect(transport);
  assert.equal(client.getServerVersion().name, "zizarer");
  assert.ok(client.getServerCapabilities().tools.listChanged);

  const before = await client.listTools();
  assert.deepEqual(before.tools.map((t) => t.name), ["zizarer_status"]);

  const number = (await pairing).split(" ")[1];
  host.stdin.write(`approve ${number} guide\n`);
  await listChanged;

  const after = await client.listTools();
  assert.equal(after.tools.length, 16);
  assert.equal(after.tools[0].name, "zizarer_status");
  assert.equal(after.tools[0].annotations.readOnlyHint, true);

  const status = await client.callTool({ name: "zizarer_status", arguments: {} });
  assert.equal(status.isError, false);
  const payload = JSON.parse(status.content[0].text);
  assert.equal(payload.host, "agent_devhost");
  assert.deepEqual(payload.permissions, ["navigate", "read", "scan"]);

  const echo = await client.callTool({ name: "zizarer_echo", arguments: { text: "hello" } });
  assert.deepEqual(JSON.parse(echo.content[0].text), { echo: { text: "hello" } });

  const skill = await client.readResource({ uri: "skill://zizarer/free-up-space" });
  assert.match(skill.contents[0].text, /^Start with zizarer_status/);

  await client.close();
  console.log("sdk client: ok");
} finally {
  clearTimeout(timeout);
  host.stdin.end();
  host.kill();
}

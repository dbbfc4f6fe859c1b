// The official MCP TypeScript SDK client against the application's own
// executor: agent_host (a headless Zizarer with a scan) behind zizarer-mcp.
// Checks what the protocol promises: -32602 for an argument of the wrong
// type and for an unknown tool, the search Find Files does, and the
// summary's Linux words.
//
//   node host-client.mjs ZIZARER_MCP AGENT_HOST FOLDER
//
// FOLDER holds home, data, config, run and disk (the scanned folder).
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";
import assert from "node:assert/strict";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { ToolListChangedNotificationSchema } from "@modelcontextprotocol/sdk/types.js";

const [helper, agentHost, folder] = process.argv.slice(2);
const environment = {
  ...process.env,
  HOME: `${folder}/home`,
  XDG_DATA_HOME: `${folder}/data`,
  XDG_CONFIG_HOME: `${folder}/config`,
  XDG_RUNTIME_DIR: `${folder}/run`,
  QT_QPA_PLATFORM: "offscreen",
  ASAN_OPTIONS: "detect_leaks=0",
};
const host = spawn(agentHost, ["--scan", `${folder}/disk`], { stdio: ["pipe", "pipe", "inherit"], env: environment });
const answers = [];
let waiting;
createInterface({ input: host.stdout }).on("line", (line) => {
  answers.push(JSON.parse(line));
  if (waiting) {
    const wake = waiting;
    waiting = undefined;
    wake();
  }
});
const nextAnswer = async () => {
  while (answers.length === 0) {
    await new Promise((resolve) => (waiting = resolve));
  }
  return answers.shift();
};
const owner = async (command) => {
  host.stdin.write(`${command}\n`);
  return nextAnswer();
};
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const toolText = (result) => JSON.parse(result.content[0].text);
const refusal = async (call) => {
  try {
    await call;
  } catch (error) {
    return error;
  }
  assert.fail("the call was answered instead of refused");
};

const timeout = setTimeout(() => {
  console.error("timed out");
  host.kill();
  process.exit(1);
}, 120000);

try {
  const ready = await nextAnswer();
  assert.ok(ready.socket, JSON.stringify(ready));
  const client = new Client({ name: "sdk-host-test", version: "1.0.0" });
  let changed;
  const listChanged = new Promise((resolve) => (changed = resolve));
  client.setNotificationHandler(ToolListChangedNotificationSchema, () => changed());
  await client.connect(
    new StdioClientTransport({
      command: helper,
      args: ["--ephemeral", "--socket", ready.socket],
      env: environment,
      stderr: "inherit",
    }),
  );
  for (let tries = 0; ; ++tries) {
    const listed = await owner("list");
    if (listed.pairings && listed.pairings.length > 0) break;
    assert.ok(tries < 200, "the helper never asked for approval");
    await sleep(50);
  }
  assert.equal((await owner("approve 1 explorer")).ok, true);
  await listChanged;

  const wrongType = await refusal(client.callTool({ name: "zizarer_search_files", arguments: { query: 42 } }));
  assert.equal(wrongType.code, -32602, String(wrongType));
  assert.match(wrongType.message, /"query" must be a string/);

  const unknown = await refusal(client.callTool({ name: "zizarer_format_disk", arguments: {} }));
  assert.equal(unknown.code, -32602, String(unknown));
  assert.match(unknown.message, /Unknown tool: zizarer_format_disk/);

  const notAllowed = await client.callTool({ name: "zizarer_start_scan", arguments: { root: "/" } });
  assert.equal(notAllowed.isError, true);
  assert.match(toolText(notAllowed).error, /^This session lacks permission/);

  const found = toolText(await client.callTool({ name: "zizarer_search_files", arguments: { query: "report ext:pdf" } }));
  assert.equal(found.total, 3, JSON.stringify(found));
  assert.deepEqual(found.items.map((item) => item.path.split("/").pop()).sort(), [
    "Quarterly Report.pdf",
    "report-2024.pdf",
    "report-draft.pdf",
  ]);

  const summary = toolText(await client.callTool({ name: "zizarer_scan_summary", arguments: {} }));
  assert.doesNotMatch(summary.accounting, /APFS/);
  assert.match(summary.accounting, /shared (blocks|\S+ extents) and snapshots/);

  await client.close();
  console.log("sdk host client: ok");
} finally {
  clearTimeout(timeout);
  host.stdin.end();
}

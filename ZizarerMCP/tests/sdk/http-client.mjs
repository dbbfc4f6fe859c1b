// The official MCP TypeScript SDK client signs in over HTTP: its OAuth
// provider plays the browser (opens /authorize, polls /authorization-result
// and hands back the code) while the owner approves in agent_devhost.
//
//   node http-client.mjs AGENT_DEVHOST
//
// Exit status 0 when discovery, registration, token, tools/list and a tool
// call all worked; 1 otherwise, with the reason on standard error.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { UnauthorizedError } from '@modelcontextprotocol/sdk/client/auth.js';

const devhost = process.argv[2];
const folder = mkdtempSync(join(tmpdir(), 'zz-sdk-http-'));
const host = spawn(devhost, ['--socket', join(folder, 'agent.sock'), '--http', '0'], {
  stdio: ['pipe', 'pipe', 'inherit'],
});
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

let resolveBase;
const base = new Promise((resolve) => (resolveBase = resolve));
const pairings = [];
createInterface({ input: host.stdout }).on('line', (line) => {
  const http = /^http (http:\/\/127\.0\.0\.1:\d+)\/mcp$/.exec(line);
  if (http) resolveBase(http[1]);
  const pairing = /^pairing (\d+) (.*)$/.exec(line);
  if (pairing) {
    pairings.push(pairing[2]);
    // The owner approves in the application while the browser waits.
    setTimeout(() => host.stdin.write(`approve ${pairing[1]} explorer\n`), 300);
  }
});

class BrowserPlayingProvider {
  constructor() {
    this.code = undefined;
    this.polls = 0;
  }
  get redirectUrl() {
    return 'http://127.0.0.1:49999/callback';
  }
  get clientMetadata() {
    return {
      client_name: 'SDK HTTP test client',
      redirect_uris: [this.redirectUrl],
      grant_types: ['authorization_code'],
      response_types: ['code'],
      token_endpoint_auth_method: 'none',
    };
  }
  clientInformation() {
    return this.client;
  }
  saveClientInformation(client) {
    this.client = client;
  }
  tokens() {
    return this.savedTokens;
  }
  saveTokens(tokens) {
    this.savedTokens = tokens;
  }
  saveCodeVerifier(verifier) {
    this.verifier = verifier;
  }
  codeVerifier() {
    return this.verifier;
  }
  // The browser: open the page, poll as its script does, follow the redirect.
  async redirectToAuthorization(url) {
    this.authorizationUrl = url;
    const page = await fetch(url);
    if (page.status !== 200) throw new Error(`/authorize answered ${page.status}: ${await page.text()}`);
    const id = /authorization-result\?id=([A-Za-z0-9_-]{43})/.exec(await page.text())[1];
    for (;;) {
      this.polls += 1;
      const answer = await (await fetch(new URL(`/authorization-result?id=${id}`, url), { cache: 'no-store' })).json();
      if (answer.redirect) {
        const redirect = new URL(answer.redirect);
        if (!answer.redirect.startsWith(this.redirectUrl)) throw new Error(`redirect to ${answer.redirect}`);
        this.code = redirect.searchParams.get('code');
        if (!this.code) throw new Error(`no code in ${answer.redirect}`);
        return;
      }
      if (answer.error) throw new Error(`the waiting page ended: ${answer.error}`);
      await sleep(100);
    }
  }
}

function fail(message) {
  console.error(`http-client: ${message}`);
  host.kill();
  rmSync(folder, { recursive: true, force: true });
  process.exit(1);
}

const timer = setTimeout(() => fail('timed out'), 60000);
try {
  const origin = await base;
  const endpoint = new URL(`${origin}/mcp`);
  const provider = new BrowserPlayingProvider();

  // First connection: the 401 leads the SDK through discovery, registration
  // and the authorization request; the provider brings back the code.
  const first = new StreamableHTTPClientTransport(endpoint, { authProvider: provider });
  const probe = new Client({ name: 'sdk-http-test', version: '1.0.0' });
  try {
    await probe.connect(first);
    fail('connected without signing in');
  } catch (error) {
    if (!(error instanceof UnauthorizedError)) throw error;
  }
  if (!provider.client?.client_id) fail('no registration');
  if (!provider.code) fail('no authorization code');
  const scope = provider.authorizationUrl.searchParams.get('scope');
  // The SDK writes the scope form-encoded ("read+scan"): the server reads "+"
  // in the query as a space, so the standard client is not refused.
  if (!/[?&]scope=[a-z_]+\+[a-z_]+/.test(provider.authorizationUrl.href)) fail(`scope sent as ${provider.authorizationUrl.href}`);
  await first.finishAuth(provider.code);
  if (!provider.savedTokens?.access_token) fail('no access token');
  if (provider.savedTokens.token_type !== 'Bearer') fail(`token type ${provider.savedTokens.token_type}`);

  // Second connection with the token.
  const transport = new StreamableHTTPClientTransport(endpoint, { authProvider: provider });
  const client = new Client({ name: 'sdk-http-test', version: '1.0.0' });
  await client.connect(transport);
  const { tools } = await client.listTools();
  const names = tools.map((tool) => tool.name);
  if (!names.includes('zizarer_status')) fail(`tools/list without zizarer_status: ${names.join(', ')}`);
  const result = await client.callTool({ name: 'zizarer_status', arguments: {} });
  const text = result.content?.[0]?.text ?? '';
  if (result.isError || !text.includes('agent_devhost')) fail(`tool call answered ${JSON.stringify(result)}`);
  await client.close();

  console.log(
    JSON.stringify({
      registered: provider.client.client_id.length,
      scope,
      granted: provider.savedTokens.scope,
      polls: provider.polls,
      pairings,
      tools: names.length,
      call: JSON.parse(text),
    }),
  );
  clearTimeout(timer);
  host.stdin.end();
  host.kill();
  rmSync(folder, { recursive: true, force: true });
  process.exit(0);
} catch (error) {
  fail(error?.stack ?? String(error));
}

// A real MCP client drives `tarnwick-hook --mcp` over stdio: connect, ping, list tools, call a
// tool, first with no agent at all, then with a loopback agent of this test's own, and then with
// that agent gone again (the cached tool list answers).
//
// Usage: node mcp_sdk_test.mjs <path of tarnwick-hook>

import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import test from 'node:test';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const hook = process.argv[2];
assert.ok(hook, 'usage: node mcp_sdk_test.mjs <tarnwick-hook>');

const FALLBACK =
  "The Tarnwick agent isn't running on this computer. Start it from the Tarnwick app (tray) and try again.";

async function waitFor(condition, timeoutMs = 20000) {
  const deadline = Date.now() + timeoutMs;
  while (!condition()) {
    if (Date.now() > deadline) return;
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
}

function makeHome() {
  const home = mkdtempSync(join(tmpdir(), 'tarnwick-mcp-'));
  for (const dir of ['.config', '.local/share', '.cache', 'run', '.tarnwick']) {
    mkdirSync(join(home, dir), { recursive: true, mode: 0o700 });
  }
  return home;
}

function environment(home) {
  return {
    HOME: home,
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_DATA_HOME: join(home, '.local/share'),
    XDG_CACHE_HOME: join(home, '.cache'),
    XDG_RUNTIME_DIR: join(home, 'run'),
  };
}

async function connect(home) {
  const transport = new StdioClientTransport({
    command: hook,
    args: ['--mcp'],
    env: environment(home),
    stderr: 'pipe',
  });
  const client = new Client({ name: 'tarnwick-test', version: '1.0.0' });
  await client.connect(transport);
  return client;
}

// A stand-in agent: /mcp with its own bearer token, one tool "echo".
async function startAgent(home) {
  const mcpToken = randomBytes(32).toString('hex');
  const received = [];
  const tool = {
    name: 'echo',
    description: 'Echoes its text',
    inputSchema: { type: 'object', properties: { text: { type: 'string' } } },
  };
  const server = createServer((req, res) => {
    let body = '';
    req.setEncoding('utf8');
    req.on('data', (chunk) => (body += chunk));
    req.on('end', () => {
      received.push({ url: req.url, auth: req.headers.authorization, body });
      if (req.url !== '/mcp' || req.headers.authorization !== `Bearer ${mcpToken}`) {
        res.writeHead(401).end('{}');
        return;
      }
      const message = JSON.parse(body);
      if (message.id === undefined) {
        res.writeHead(202).end();
        return;
      }
      const results = {
        initialize: {
          protocolVersion: message.params?.protocolVersion,
          capabilities: { tools: {} },
          serverInfo: { name: 'stand-in agent', version: '0.0.1' },
        },
        ping: {},
        'tools/list': { tools: [tool] },
        'tools/call': { content: [{ type: 'text', text: `echo: ${message.params?.arguments?.text}` }] },
      };
      const result = results[message.method];
      const reply = result
        ? { jsonrpc: '2.0', id: message.id, result }
        : { jsonrpc: '2.0', id: message.id, error: { code: -32601, message: 'no such method' } };
      res.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify(reply));
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  const dir = join(home, '.tarnwick');
  writeFileSync(join(dir, 'control.json'), JSON.stringify({ port, token: 'control-token', pid: process.pid }));
  writeFileSync(join(dir, 'mcp.json'), JSON.stringify({ token: mcpToken }));
  const stop = () => new Promise((resolve) => server.close(resolve));
  return { received, mcpToken, stop, tool };
}

test('agent down: the bridge answers by itself', async () => {
  const home = makeHome();
  try {
    const client = await connect(home);
    assert.equal(client.getServerVersion()?.name, 'tarnwick');
    assert.equal(client.getServerVersion()?.version, '0.8.0');
    assert.deepEqual(await client.ping(), {});
    assert.deepEqual((await client.listTools()).tools, []);
    const result = await client.callTool({ name: 'anything', arguments: {} });
    assert.equal(result.isError, true);
    assert.deepEqual(result.content, [{ type: 'text', text: FALLBACK }]);
    await client.close();
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
});

test('agent up: every message reaches it; agent gone: the cached tools answer', async () => {
  const home = makeHome();
  const agent = await startAgent(home);
  try {
    const client = await connect(home);
    assert.equal(client.getServerVersion()?.name, 'stand-in agent');
    assert.deepEqual(await client.ping(), {});
    const listed = await client.listTools();
    assert.deepEqual(listed.tools.map((t) => t.name), ['echo']);
    const called = await client.callTool({ name: 'echo', arguments: { text: 'hi' } });
    assert.deepEqual(called.content, [{ type: 'text', text: 'echo: hi' }]);

    // Each line is passed on by a thread of its own, so neither arrival nor order is fixed.
    await waitFor(() => agent.received.length >= 5);
    const methods = agent.received.map((r) => JSON.parse(r.body).method).sort();
    assert.deepEqual(methods, ['initialize', 'notifications/initialized', 'ping', 'tools/call', 'tools/list']);
    for (const r of agent.received) {
      assert.equal(r.url, '/mcp');
      assert.equal(r.auth, `Bearer ${agent.mcpToken}`);
    }
    const cache = JSON.parse(readFileSync(join(home, '.tarnwick', 'mcp-tools.json'), 'utf8'));
    assert.deepEqual(cache, { tools: [agent.tool] });

    await agent.stop();
    assert.deepEqual(await client.ping(), {});
    assert.deepEqual((await client.listTools()).tools.map((t) => t.name), ['echo']);
    const fallback = await client.callTool({ name: 'echo', arguments: { text: 'hi' } });
    assert.equal(fallback.isError, true);
    await client.close();
  } finally {
    await agent.stop().catch(() => {});
    rmSync(home, { recursive: true, force: true });
  }
});

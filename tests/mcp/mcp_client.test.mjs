// Drives `sedgeway mcp` with the official MCP TypeScript SDK client
// (Client over StdioClientTransport) against the stand-in service over HTTPS,
// and holds every answer against what the command line prints for the same
// query against the same stand-in.
//
// SEDGEWAY_BIN names the binary under test. The stand-in runs in a Python
// process (standin_launcher.py) and is scripted through its control API.

import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import https from 'node:https';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const BIN = process.env.SEDGEWAY_BIN;
const TOKEN = 'mcp-test-token-0123456789';
const CALL_TIMEOUT_MS = 10_000;

const skip = !BIN ? 'SEDGEWAY_BIN does not name the binary under test' : false;

let standin; // the launcher process
let server; // { url, ca }
let ca; // the CA's PEM, for the control API
let home; // an empty HOME: no settings file reaches any run

// The stand-in's control API ----------------------------------------------------

function control(method, name, body) {
  return new Promise((resolve, reject) => {
    const req = https.request(new URL(`/__control/${name}`, server.url), {
      method,
      ca,
      agent: false,
      headers: { 'Content-Type': 'application/json' },
    });
    req.on('response', (res) => {
      let data = '';
      res.setEncoding('utf8');
      res.on('data', (chunk) => (data += chunk));
      res.on('end', () => {
        if (res.statusCode === 200) resolve(JSON.parse(data));
        else reject(new Error(`control ${method} ${name}: HTTP ${res.statusCode} ${data}`));
      });
    });
    req.on('error', reject);
    req.end(body === undefined ? undefined : JSON.stringify(body));
  });
}

const reset = () => control('POST', 'reset');
const enqueue = (...answers) => control('POST', 'enqueue', answers);
// The answer every request to answer.path gets (so the command line and the
// tool see the same one).
const setDefault = (answer) => control('POST', 'default', answer);
const received = async () => (await control('GET', 'requests')).requests;

async function waitFor(what, check, ms = 5000) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) assert.fail(`timed out waiting for ${what}`);
    await sleep(20);
  }
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The program -------------------------------------------------------------------

function programEnv(extra = {}) {
  const env = { PATH: process.env.PATH, HOME: home, LANG: 'C.UTF-8', SSL_CERT_FILE: server.ca, ...extra };
  for (const [k, v] of Object.entries(env)) if (v === undefined) delete env[k];
  return env;
}

const authEnv = () => ({ scalyr_server: server.url, scalyr_readlog_token: TOKEN });

// Runs the command line once; returns its output and exit code.
function cli(args, env = authEnv()) {
  const r = spawnSync(BIN, args, { env: programEnv(env), cwd: home, encoding: 'utf8', timeout: 20_000 });
  return { stdout: r.stdout, stderr: r.stderr, status: r.status };
}

// What the command line prints for a failure with --error-format json: the
// last line of standard error.
function cliError(args, env = authEnv()) {
  const r = cli(['--error-format', 'json', ...args], env);
  assert.notEqual(r.status, 0, `expected ${args.join(' ')} to fail`);
  const lines = r.stderr.split('\n').filter((l) => l.trim());
  return JSON.parse(lines[lines.length - 1]);
}

// Starts `sedgeway mcp` under an SDK client. Every message from the server is
// kept in `messages`, every message to it in `sent`, its log in `stderr()`.
async function connect({ args = [], env = authEnv() } = {}) {
  const transport = new StdioClientTransport({
    command: BIN,
    args: ['mcp', ...args],
    env: programEnv(env),
    cwd: home,
    stderr: 'pipe',
  });
  let log = '';
  transport.stderr.on('data', (chunk) => (log += chunk));
  const client = new Client({ name: 'sedgeway-mcp-test', version: '1.0.0' });
  const errors = [];
  client.onerror = (e) => errors.push(e);
  try {
    await client.connect(transport);
  } catch (e) {
    await sleep(100); // let the log arrive
    throw new Error(`sedgeway mcp did not start: ${e.message}\n--- its log ---\n${log}`);
  }
  const child = transport._process; // to see how it exits
  const messages = [];
  const sent = [];
  const onmessage = transport.onmessage;
  transport.onmessage = (m) => {
    messages.push(m);
    onmessage(m);
  };
  const send = transport.send.bind(transport);
  transport.send = (m, o) => {
    sent.push(m);
    return send(m, o);
  };
  return { client, transport, child, messages, sent, errors, stderr: () => log };
}

const call = (session, name, args, options = {}) =>
  session.client.callTool({ name, arguments: args }, undefined, { timeout: CALL_TIMEOUT_MS, ...options });

// A failed call: isError, and both contents are `expected` (the JSON error
// the command line prints) but for the suggestion, which speaks to an agent.
function assertToolError(result, expected, what) {
  assert.equal(result.isError, true, `${what}: not an error: ${JSON.stringify(result)}`);
  const { suggestion, ...got } = result.structuredContent.error;
  const { suggestion: _, ...want } = expected.error;
  assert.deepEqual(got, want, what);
  assert.ok(suggestion, `${what}: a suggestion`);
  for (const person of ['--verbose', '--help', 'Ctrl+C', '--timeout flag']) {
    assert.ok(!suggestion.includes(person), `${what}: the suggestion says ${person}: ${suggestion}`);
  }
  assertTextHolds(result, result.structuredContent, what);
}

// One text block whose JSON is `expected`, key for key and in the same order.
function assertTextHolds(result, expected, what) {
  const texts = result.content.filter((c) => c.type === 'text');
  assert.equal(texts.length, 1, `${what}: one text block: ${JSON.stringify(result.content)}`);
  const parsed = JSON.parse(texts[0].text);
  assert.deepEqual(parsed, expected, `${what}: text block`);
  assert.equal(JSON.stringify(parsed), JSON.stringify(expected), `${what}: text block key order`);
}

// Fixtures ----------------------------------------------------------------------

const QUERY_ANSWER = {
  status: 'success',
  matches: [
    {
      timestamp: '1705312805123456789',
      severity: 3,
      message: 'Request done',
      thread: 'worker-1',
      attributes: { status: 200, path: '/api' },
    },
    {
      timestamp: '2024-01-15T12:00:06+02:00',
      severity: 5,
      message: 'disk <full> & more',
      attributes: { size: 1000000, tags: ['a', 'b'], meta: { b: 1, a: 'x' }, gone: null },
    },
  ],
  continuationToken: 'ct-1',
  executionTime: 12,
};

// Each tool: its command, a call with the command-line arguments that mean
// the same, the canned answer and the request both must send.
const TOOLS = [
  {
    tool: 'query',
    command: 'query',
    args: { filter: 'status == 500', start: '1h', end: '5m', count: 7, mode: 'tail', columns: 'status,path' },
    argv: ['status == 500', '--start', '1h', '--end', '5m', '--count', '7', '--mode', 'tail', '--columns', 'status,path'],
    path: '/api/query',
    answer: QUERY_ANSWER,
    request: {
      queryType: 'log', filter: 'status == 500', startTime: '1h', endTime: '5m', maxCount: 7,
      pageMode: 'tail', columns: 'status,path', priority: 'high', token: TOKEN,
    },
  },
  {
    tool: 'power_query',
    command: 'power-query',
    args: { query: 'status == 500 | group count() by serverHost', start: '1h', end: '5m' },
    argv: ['status == 500 | group count() by serverHost', '--start', '1h', '--end', '5m'],
    path: '/api/powerQuery',
    answer: {
      status: 'success',
      columns: [{ name: 'serverHost' }, { name: 'count' }],
      values: [['web-1', 12], ['web 2', 3.5], ['a,b', 2000000], [' x', null]],
      matchingEvents: 0,
    },
    request: {
      queryType: 'complex', query: 'status == 500 | group count() by serverHost', startTime: '1h',
      endTime: '5m', priority: 'high', token: TOKEN,
    },
  },
  {
    tool: 'numeric_query',
    command: 'numeric-query',
    args: { filter: 'error', start: '24h', end: '1h', function: 'rate', buckets: 3 },
    argv: ['error', '--start', '24h', '--end', '1h', '--function', 'rate', '--buckets', '3'],
    path: '/api/numericQuery',
    answer: { status: 'success', values: [0.5, 1e21, 0, 1.5e-7] },
    request: {
      queryType: 'numeric', filter: 'error', startTime: '24h', endTime: '1h', function: 'rate',
      buckets: 3, priority: 'high', token: TOKEN,
    },
  },
  {
    tool: 'facet_query',
    command: 'facet-query',
    args: { filter: 'status >= 500', field: 'uriPath', start: '1h', count: 20 },
    argv: ['status >= 500', 'uriPath', '--start', '1h', '--count', '20'],
    path: '/api/facetQuery',
    answer: {
      status: 'success',
      values: [{ value: '/home', count: 42 }, { value: '/a,b', count: 7 }, { value: ' lead', count: 1 }],
    },
    request: {
      queryType: 'facet', filter: 'status >= 500', field: 'uriPath', startTime: '1h', maxCount: 20,
      priority: 'high', token: TOKEN,
    },
  },
  {
    tool: 'timeseries_query',
    command: 'timeseries-query',
    args: {
      filter: 'x', start: '24h', function: 'count', buckets: 3, only_use_summaries: true, no_create_summaries: true,
    },
    argv: ['x', '--start', '24h', '--function', 'count', '--buckets', '3', '--only-use-summaries', '--no-create-summaries'],
    path: '/api/timeseriesQuery',
    answer: { status: 'success', results: [{ values: [0.5, 1000000, 2] }, { values: [9] }] },
    request: {
      queries: [{
        queryType: 'numeric', startTime: '24h', filter: 'x', function: 'count', buckets: 3,
        priority: 'high', onlyUseSummaries: true, createSummaries: false,
      }],
      token: TOKEN,
    },
  },
];

const jsonAnswer = (pathName, value, extra = {}) => ({ path: pathName, json: value, ...extra });

// Set-up ------------------------------------------------------------------------

before(async () => {
  if (skip) return;
  home = mkdtempSync(path.join(os.tmpdir(), 'sedgeway-mcp-'));
  standin = spawn('python3', [path.join(HERE, 'standin_launcher.py')], {
    stdio: ['pipe', 'pipe', 'inherit'],
    env: { ...process.env, PYTHONDONTWRITEBYTECODE: '1' },
  });
  const [line] = await Promise.race([
    new Promise((resolve) => readline.createInterface({ input: standin.stdout }).once('line', (l) => resolve([l]))),
    new Promise((_, reject) => standin.once('exit', (code) => reject(new Error(`stand-in exited with ${code}`)))),
  ]);
  server = JSON.parse(line);
  ca = readFileSync(server.ca);
});

after(async () => {
  if (standin) {
    const gone = new Promise((resolve) => standin.once('exit', resolve));
    standin.stdin.end();
    await gone;
  }
  if (home) rmSync(home, { recursive: true, force: true });
});

beforeEach(async () => {
  if (!skip) await reset();
});

// One server shared by the cases that need only an ordinary session.
let shared;
async function session() {
  shared ??= await connect();
  return shared;
}
after(async () => {
  if (shared) {
    assert.doesNotMatch(shared.stderr(), new RegExp(TOKEN), 'the token is in the log');
    await shared.client.close();
  }
});

// Cases -------------------------------------------------------------------------

test('tools/list: five read-only tools whose schemas agree with `schema`', { skip, timeout: 20_000 }, async () => {
  const s = await session();
  const info = s.client.getServerVersion();
  assert.equal(info.name, 'sedgeway');
  assert.ok(cli(['--version']).stdout.includes(info.version), `version ${info.version}`);
  assert.ok(s.client.getServerCapabilities().tools, 'tools capability');

  const { tools } = await s.client.listTools();
  assert.deepEqual(tools.map((t) => t.name).sort(), TOOLS.map((t) => t.tool).sort());
  for (const { tool: name, command } of TOOLS) {
    const tool = tools.find((t) => t.name === name);
    const schema = JSON.parse(cli(['schema', command]).stdout);
    const options = [...schema.args, ...(schema.flags ?? [])];
    const input = tool.inputSchema;
    const props = input.properties ?? {};
    const required = input.required ?? [];
    assert.equal(input.type, 'object', name);

    // Output shaping is the command line's; so are query's --all (an answer
    // is one message; max_events fetches several pages up to a limit), its
    // --parallel, which goes with --all, and its cursor file (a file written
    // at a path the caller names), which a tool must not offer at all.
    const commandLineOnly = command === 'query' ? ['all', 'parallel', 'cursor'] : [];
    // --continue takes the answer's continuationToken, and is named after it.
    const argName = (o) => (o.name === 'continue' ? 'continuation_token' : o.name.replaceAll('-', '_'));
    for (const n of commandLineOnly) assert.ok(!(n in (input.properties ?? {})), `${name} offers ${n}`);
    const optional = new Set(['output', 'fields', ...commandLineOnly]);
    const expected = options.map(argName);
    const missing = expected.filter((n) => !(n in props) && !optional.has(n));
    const extra = Object.keys(props).filter((n) => !expected.includes(n));
    assert.deepEqual({ missing, extra }, { missing: [], extra: [] }, `${name}: options of \`schema ${command}\``);
    for (const o of options) {
      const key = argName(o);
      const prop = props[key];
      if (!prop && optional.has(key)) continue;
      const where = `${name}.${key}`;
      assert.equal(prop.type, o.type, `${where}: type`);
      // What the tool does with max_events is not what --max-events does alone.
      if (key !== 'max_events') assert.equal(prop.description, o.description, `${where}: description`);
      assert.deepEqual(prop.default, o.default, `${where}: default`);
      assert.deepEqual(prop.enum, o.enum, `${where}: enum`);
      assert.equal(required.includes(key), o.required, `${where}: required`);
      // The limits the command checks, beyond what `schema` prints.
      if (key === 'count' || key === 'buckets') {
        assert.deepEqual([prop.minimum, prop.maximum], [1, 5000], `${where}: minimum and maximum`);
      } else if (key === 'max_events') {
        assert.deepEqual([prop.minimum, prop.maximum], [1, 50000], `${where}: minimum and maximum`);
      } else {
        assert.ok(!('minimum' in prop) && !('maximum' in prop), `${where}: no limits`);
      }
    }
    for (const secret of ['token', 'server']) assert.ok(!(secret in props), `${name} has ${secret}`);

    assert.ok(tool.title || tool.annotations?.title, `${name}: title`);
    assert.equal(tool.annotations?.readOnlyHint, true, `${name}: readOnlyHint`);
    assert.equal(tool.annotations?.destructiveHint, false, `${name}: destructiveHint`);
    assert.equal(tool.annotations?.idempotentHint, true, `${name}: idempotentHint`);
    assert.equal(tool.annotations?.openWorldHint, true, `${name}: openWorldHint`);
  }
  const query = tools.find((t) => t.name === 'query');
  assert.match(query.description, /\btail\b/, 'the query tool says where tail went');
  assert.match(query.description, /\bstart\b/, 'the query tool points to start for recent events');
});

test('every tool answers what `--output json` prints, after the same request', { skip, timeout: 20_000 }, async () => {
  const s = await session();
  for (const t of TOOLS) {
    await reset();
    await setDefault(jsonAnswer(t.path, t.answer));

    const printed = cli([t.command, ...t.argv, '--output', 'json']);
    assert.equal(printed.status, 0, `${t.command}: ${printed.stderr}`);
    const expected = JSON.parse(printed.stdout);
    const [cliRequest] = await received();

    await reset();
    await setDefault(jsonAnswer(t.path, t.answer));
    const result = await call(s, t.tool, t.args);
    assert.notEqual(result.isError, true, `${t.tool}: ${JSON.stringify(result)}`);
    assert.deepEqual(result.structuredContent, expected, `${t.tool}: structuredContent`);
    assert.equal(JSON.stringify(result.structuredContent), JSON.stringify(expected), `${t.tool}: key order`);
    assertTextHolds(result, expected, t.tool);

    const requests = await received();
    assert.equal(requests.length, 1, `${t.tool}: requests ${JSON.stringify(requests.map((r) => r.target))}`);
    assert.equal(requests[0].method, 'POST');
    assert.equal(requests[0].path, t.path);
    assert.deepEqual(requests[0].json, t.request, `${t.tool}: request body`);
    assert.deepEqual(requests[0].json, cliRequest.json, `${t.tool}: same request as the command line`);
  }
  const everything = JSON.stringify(s.messages);
  assert.ok(!everything.includes(TOKEN), 'the token is in a message');
});

test('a validation error is the JSON error the command line prints, and nothing is sent', { skip, timeout: 20_000 }, async () => {
  const s = await session();
  const cases = [
    { tool: 'facet_query', args: { filter: 'a', field: 'b', start: '1h', count: 5001 },
      argv: ['facet-query', 'a', 'b', '--start', '1h', '--count', '5001'] },
    { tool: 'power_query', args: { query: 'q', start: '   ' }, argv: ['power-query', 'q', '--start', '   '] },
    { tool: 'numeric_query', args: { start: '1h', buckets: 0 }, argv: ['numeric-query', '--start', '1h', '--buckets', '0'] },
  ];
  for (const c of cases) {
    const expected = cliError(c.argv);
    assertToolError(await call(s, c.tool, c.args), expected, c.tool);
  }
  assert.deepEqual(await received(), []);
});

test('an argument the tool needs, or a number beyond 64 bits, fails that call naming it', { skip, timeout: 20_000 }, async () => {
  const s = await session();
  const cases = [
    // JavaScript writes 1e20 as 100000000000000000000.
    { tool: 'query', args: { filter: 'x', count: 1e20 }, message: 'argument "count" is out of range' },
    { tool: 'numeric_query', args: { start: '1h', buckets: -1e300 }, message: 'argument "buckets" is out of range' },
    { tool: 'power_query', args: { query: 'x' }, message: 'missing required argument "start" for tool power_query' },
  ];
  for (const c of cases) {
    const result = await call(s, c.tool, c.args);
    assert.equal(result.isError, true, JSON.stringify(result));
    const { error } = result.structuredContent;
    assert.deepEqual([error.type, error.message, error.exit_code], ['USAGE_ERROR', c.message, 2], c.tool);
  }
  assert.deepEqual(await received(), []);
});

test('forty calls at once: sixteen run, the rest wait their turn and all answer', { skip, timeout: 30_000 }, async () => {
  const s = await session();
  await enqueue({ path: '/api/query', stall: true, stall_limit: 20, times: 16 },
    jsonAnswer('/api/query', QUERY_ANSWER, { times: 24 }));
  const aborts = [];
  const held = [];
  const rest = [];
  for (let i = 0; i < 40; i++) {
    const abort = new AbortController();
    aborts.push(abort);
    const pending = call(s, 'query', { filter: `f${i}` }, { signal: abort.signal });
    (i < 16 ? held : rest).push(pending);
  }
  await waitFor('sixteen requests', async () => (await received()).length >= 16);
  await s.client.ping();
  const first = await received();
  assert.deepEqual(first.map((r) => r.json.filter).sort(), [...Array(16).keys()].map((i) => `f${i}`).sort());
  for (const abort of aborts.slice(0, 16)) abort.abort('the test frees a worker');
  await Promise.allSettled(held);
  const results = await Promise.all(rest);
  for (const r of results) assert.notEqual(r.isError, true, JSON.stringify(r));
  assert.equal((await received()).length, 40);
});

test('a service error is the JSON error the command line prints', { skip, timeout: 20_000 }, async () => {
  const s = await session();
  await setDefault(jsonAnswer('/api/powerQuery', { status: 'error/client/badParam', message: 'unknown function "bogus"' },
    { status: 400 }));
  const expected = cliError(['power-query', 'bogus()', '--start', '1h']);
  const result = await call(s, 'power_query', { query: 'bogus()', start: '1h' });
  assertToolError(result, expected, 'power_query');
  assert.match(JSON.stringify(result.structuredContent), /bogus/);
});

test('without a token every call fails with the missing-token error; the server still starts', { skip, timeout: 20_000 }, async () => {
  const env = { scalyr_server: server.url };
  const s = await connect({ env });
  try {
    const { tools } = await s.client.listTools();
    assert.equal(tools.length, TOOLS.length);
    for (const t of TOOLS) {
      const expected = cliError([t.command, ...t.argv], env);
      assert.equal(expected.error?.type ?? expected.type, 'AUTH_ERROR', JSON.stringify(expected));
      assertToolError(await call(s, t.tool, t.args), expected, t.tool);
    }
    assert.deepEqual(await received(), []);
  } finally {
    await s.client.close();
  }
});

test('a closed port is a NETWORK_ERROR result', { skip, timeout: 20_000 }, async () => {
  const port = await new Promise((resolve) => {
    const probe = net.createServer().listen(0, '127.0.0.1', () => {
      const p = probe.address().port;
      probe.close(() => resolve(p));
    });
  });
  const url = `https://127.0.0.1:${port}`;
  const s = await connect({ args: ['--server', url, '--token', TOKEN], env: {} });
  try {
    const expected = cliError(['--server', url, '--token', TOKEN, 'facet-query', 'a', 'b', '--start', '1h'], {});
    assert.equal(expected.error?.type ?? expected.type, 'NETWORK_ERROR', JSON.stringify(expected));
    assertToolError(await call(s, 'facet_query', { filter: 'a', field: 'b', start: '1h' }), expected, 'facet_query');
    assert.doesNotMatch(s.stderr(), new RegExp(TOKEN), 'the token is in the log');
  } finally {
    await s.client.close();
  }
});

test('two calls in flight: the fast answer arrives first', { skip, timeout: 20_000 }, async () => {
  const s = await session();
  await enqueue(
    jsonAnswer('/api/query', QUERY_ANSWER, { delay: 1.5 }),
    jsonAnswer('/api/facetQuery', TOOLS[3].answer),
  );
  const order = [];
  const slow = call(s, 'query', { filter: 'slow' }).then((r) => (order.push('slow'), r));
  await waitFor('the slow request', async () => (await received()).length === 1);
  const fast = call(s, 'facet_query', { filter: 'x', field: 'f', start: '1h' }).then((r) => (order.push('fast'), r));
  const [slowResult, fastResult] = await Promise.all([slow, fast]);
  assert.deepEqual(order, ['fast', 'slow']);
  assert.notEqual(slowResult.isError, true, JSON.stringify(slowResult));
  assert.notEqual(fastResult.isError, true, JSON.stringify(fastResult));
  assert.deepEqual(slowResult.structuredContent.matches.map((m) => m.message), ['Request done', 'disk <full> & more']);
  assert.deepEqual(fastResult.structuredContent.values, TOOLS[3].answer.values);
});

test('a cancelled call ends its transfer promptly and sends no result', { skip, timeout: 20_000 }, async (t) => {
  const s = await session();
  await enqueue({ path: '/api/query', stall: true, stall_limit: 10 });
  const abort = new AbortController();
  const pending = call(s, 'query', { filter: 'stalled' }, { signal: abort.signal });
  await waitFor('the request', async () => (await received()).length === 1);
  const request = s.sent.findLast((m) => m.method === 'tools/call');
  const cancelledAt = Date.now();
  abort.abort('the test cancels');
  await assert.rejects(pending);
  assert.ok(s.sent.some((m) => m.method === 'notifications/cancelled' && m.params?.requestId === request.id),
    'the client sent notifications/cancelled');

  const [ended] = await waitFor('the transfer to end', async () => {
    const r = await received();
    return r[0].outcome !== 'pending' && r;
  });
  const ms = Date.now() - cancelledAt;
  assert.equal(ended.outcome, 'client closed during stall');
  t.diagnostic(`the transfer ended ${ms} ms after the cancellation`);
  // The stand-in notices a hang-up within 100 ms of polling; allow for a busy machine.
  assert.ok(ms < 1000, `the transfer ended ${ms} ms after the cancellation`);

  await sleep(300);
  assert.ok(!s.messages.some((m) => m.id === request.id), 'a result came for the cancelled call');
  assert.equal((await received()).length, 1, 'the cancelled call was retried');
  await s.client.ping(); // and the server goes on serving
});

test('end of input: the server exits with status 0', { skip, timeout: 20_000 }, async (t) => {
  const s = await connect();
  const exited = new Promise((resolve) => s.child.once('exit', (code, signal) => resolve({ code, signal, at: Date.now() })));
  const closedAt = Date.now();
  await s.client.close();
  const { code, signal, at } = await exited;
  assert.deepEqual({ code, signal }, { code: 0, signal: null });
  t.diagnostic(`exited ${at - closedAt} ms after its input ended`);
  // close() ends standard input, then sends SIGTERM after 2 s: the exit must come first.
  assert.ok(at - closedAt < 1500, `exited ${at - closedAt} ms after its input ended`);
  assert.deepEqual(s.errors, []);
});

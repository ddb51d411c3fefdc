// Drives tamsel-mcp with the reference MCP SDK's client: a scenario over the
// simulated desktop or a real application, asserted here, with a transcript
// of every JSON-RPC message written to a file.
//   node mcp_session.mjs SDK_DIR SCENARIO TRANSCRIPT [KEY=VALUE...] -- SERVER [ARGS...]
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

const [sdkDir, scenario, transcriptPath, ...rest] = process.argv.slice(2);
const dash = rest.indexOf('--');
const params = Object.fromEntries(rest.slice(0, dash).map((kv) => kv.split(/=(.*)/s).slice(0, 2)));
const [command, ...args] = rest.slice(dash + 1);

const sdk = (p) => import(path.join(sdkDir, 'node_modules/@modelcontextprotocol/sdk/dist/esm', p));
const { Client } = await sdk('client/index.js');
const { StdioClientTransport } = await sdk('client/stdio.js');

const transcript = [];
// Only what the session needs; the SDK passes a small default set otherwise.
const env = {};
for (const k of ['PATH', 'HOME', 'DISPLAY', 'DBUS_SESSION_BUS_ADDRESS', 'XAUTHORITY', 'AT_SPI_BUS_ADDRESS']) {
  if (process.env[k]) env[k] = process.env[k];
}
const transport = new StdioClientTransport({ command, args, env, stderr: 'inherit' });
const send = transport.send.bind(transport);
transport.send = (m) => {
  transcript.push('> ' + JSON.stringify(m));
  return send(m);
};
let handler;
Object.defineProperty(transport, 'onmessage', {
  get: () => handler,
  set: (h) => {
    handler = (m, extra) => {
      transcript.push('< ' + JSON.stringify(m));
      h(m, extra);
    };
  },
});

const client = new Client({ name: 'tamsel-mcp-test', version: '1.0.0' });
const EXPECTED_TOOLS = [
  'activate', 'apps', 'capture', 'click', 'discover', 'elementTarget', 'find', 'key', 'menuForKeys', 'observe',
  'press', 'restoreFront', 'scroll', 'scrollElement', 'semantic', 'setText', 'settle', 'target', 'type', 'windows',
];
const ACTING = ['press', 'setText', 'type', 'key', 'click', 'scroll', 'semantic', 'scrollElement'];

async function call(name, args) {
  const result = await client.callTool({ name, arguments: args });
  assert.ok(Array.isArray(result.content), `${name}: content`);
  return result;
}

function ok(name, result) {
  assert.equal(result.isError, false, `${name} failed: ${JSON.stringify(result.content)}`);
  return result.structuredContent;
}

function failed(name, result, code) {
  assert.equal(result.isError, true, `${name} should fail: ${JSON.stringify(result)}`);
  assert.equal(result.structuredContent.error, code);
  assert.equal(result.content[0].text, `${code}: ${result.structuredContent.message}`);
  return result.structuredContent;
}

async function commonChecks() {
  assert.equal(client.getServerVersion().name, 'tamsel-mcp');
  assert.ok(client.getServerCapabilities().tools, 'tools capability');
  const { tools } = await client.listTools();
  assert.deepEqual(tools.map((t) => t.name).sort(), EXPECTED_TOOLS);
  for (const t of tools) {
    assert.equal(t.inputSchema.type, 'object', t.name);
    for (const r of t.inputSchema.required ?? []) assert.ok(r in t.inputSchema.properties, `${t.name}.${r}`);
    assert.equal(t.annotations.readOnlyHint, !ACTING.includes(t.name) && !['activate', 'restoreFront'].includes(t.name));
  }
  // An unknown tool is a protocol error, not a tool result.
  await assert.rejects(client.callTool({ name: 'Observe', arguments: {} }), (e) => e.code === -32602);
}

// The first record matching `want` (role, label).
function record(observation, want) {
  const found = observation.elements.find((e) => Object.entries(want).every(([k, v]) => e[k] === v));
  assert.ok(found, `no record ${JSON.stringify(want)} in ${JSON.stringify(observation.elements.slice(0, 40))}`);
  return found;
}

async function simScenario() {
  await commonChecks();
  const apps = ok('apps', await call('apps', {}));
  const editor = apps.apps.find((a) => a.name === 'Scribe');
  assert.ok(editor, 'Scribe runs');
  const pid = editor.pid;
  const windows = ok('windows', await call('windows', { pid })).windows;
  const obs = ok('observe', await call('observe', { pid }));
  const find = record(obs, { role: 'AXTextField', label: 'Find' });
  const save = record(obs, { role: 'AXButton', label: 'Save' });

  // Acting results keep the helper's delivery class.
  const set = ok('setText', await call('setText', { pid, element: find.id, observationId: obs.observationId, text: 'Monday' }));
  assert.equal(set.delivery, 'delivered_verified');
  const bound = ok('elementTarget', await call('elementTarget', { pid, element: save.id, observationId: obs.observationId }));
  const press = ok('press', await call('press', {
    pid, element: save.id, observationId: obs.observationId, targetToken: bound.targetToken, windowId: bound.windowId,
  }));
  assert.equal(press.delivery, 'delivered_unverified');
  assert.equal(press.action, 'AXPress');
  // The token is used up: the same bound press is refused before any change.
  const again = failed('press', await call('press', {
    pid, element: save.id, observationId: obs.observationId, targetToken: bound.targetToken, windowId: bound.windowId,
  }), 'TARGET_CHANGED');
  assert.equal(again.delivery, 'not_delivered');

  // A newer observation makes the old ids stale: an isError result with the helper's code and message.
  ok('observe', await call('observe', { pid, maxElements: 5 }));
  const stale = failed('press', await call('press', { pid, element: save.id, observationId: obs.observationId }),
    'STALE_OBSERVATION');
  assert.equal(stale.delivery, 'not_delivered');
  assert.match(stale.message, /^element ids are from observation/);
  // A failure of a command that does not act carries no delivery.
  const noWindow = failed('capture', await call('capture', { windowId: 999 }), 'WINDOW_NOT_FOUND');
  assert.equal(noWindow.delivery, undefined);

  // Capture answers the picture itself.
  const shot = await call('capture', { windowId: windows[0].windowId });
  assert.equal(shot.isError, false, JSON.stringify(shot.content));
  const image = shot.content.find((c) => c.type === 'image');
  assert.equal(image.mimeType, 'image/png');
  const png = Buffer.from(image.data, 'base64');
  assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  assert.equal(png.readUInt32BE(16), shot.structuredContent.width);
  assert.equal(shot.structuredContent.path, undefined, 'the private file is gone');

  // The helper's frame keys are the server's: a "cmd" argument does not redirect the call.
  const settle = ok('settle', await call('settle', { pid, cmd: 'press' }));
  assert.equal(typeof settle.settled, 'boolean');
  assert.equal(ok('menuForKeys', await call('menuForKeys', { pid, keys: ['cmd', 's'] })).items[0].title, 'Save');

  // A helper that ended: the call that finds it gone was not sent (not_delivered), the next one starts a
  // new helper, which knows no earlier observation.
  const [helperPid] = fs.readFileSync(`/proc/${transport.pid}/task/${transport.pid}/children`, 'utf8').trim().split(/\s+/);
  process.kill(Number(helperPid), 'SIGKILL');
  await new Promise((resolve) => setTimeout(resolve, 200));
  const gone = failed('press', await call('press', { pid, element: save.id }), 'HELPER_GONE');
  assert.equal(gone.delivery, 'not_delivered');
  assert.equal(gone.message, 'the helper had ended; the command was not sent; observe again');
  const fresh = failed('press', await call('press', { pid, element: save.id }), 'NOT_OBSERVED');
  assert.equal(fresh.delivery, 'not_delivered');
}

async function desktopScenario() {
  await commonChecks();
  const pid = Number(params.pid);
  // The application's tree may come late: wait for a check box in it.
  const obs = ok('observe', await call('observe', {
    pid, maxElements: 2000, until: { role: 'checkBox', timeoutMs: 60000, intervalMs: 500 },
  }));
  assert.equal(obs.untilMet, true, 'a check box shows');
  const box = obs.elements.find((e) => e.role === 'AXCheckBox' && e.label && e.enabled !== false);
  assert.ok(box, 'a labelled check box');
  const press = ok('press', await call('press', { pid, element: box.id, observationId: obs.observationId }));
  assert.ok(['delivered_unverified', 'delivered_verified'].includes(press.delivery), press.delivery);
  console.log(JSON.stringify({ label: box.label, checked: box.states?.checked ?? null }));
}

let status = 0;
try {
  await client.connect(transport);
  await (scenario === 'sim' ? simScenario() : desktopScenario());
} catch (e) {
  console.error(e);
  status = 1;
} finally {
  await client.close().catch(() => {});
  fs.writeFileSync(transcriptPath, transcript.join('\n') + '\n');
}
process.exit(status);

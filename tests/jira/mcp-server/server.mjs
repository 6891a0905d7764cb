// The fake Atlassian MCP server of the Jira source's end-to-end tests, on the
// official MCP SDK: the remote server's endpoint "/v2/mcp" over HTTPS, its
// protected-resource metadata, and the two tools the source calls, answering
// from the issues in the test's control file. Every request's Bearer token is
// checked with the fake authorization server (token introspection), so tokens
// it expires or revokes are refused here too.
//
// node server.mjs HOST PORT CERT KEY AUTHORITY AUTH_ORIGIN STATE_FOLDER
//
// STATE_FOLDER/control.json, read on every request: {"assigned": [issues],
// "finished": [issues], "account": {...}, "sessionEpoch": n (a new value drops
// every session), "toolError": text, "malformed": bool,
// "protectedResource": {...}}. Each request is appended to STATE_FOLDER/log.jsonl.

import { McpServer } from '@modelcontextprotocol/sdk/server/mcp.js';
import { StreamableHTTPServerTransport } from '@modelcontextprotocol/sdk/server/streamableHttp.js';
import { randomUUID } from 'node:crypto';
import fs from 'node:fs';
import https from 'node:https';
import path from 'node:path';
import { z } from 'zod';

const [host, port, certFile, keyFile, authorityFile, authOrigin, stateFolder] = process.argv.slice(2);
const authority = fs.readFileSync(authorityFile);
const resource = 'https://mcp.atlassian.com/v2/mcp';

function control() {
  try {
    return JSON.parse(fs.readFileSync(path.join(stateFolder, 'control.json'), 'utf8'));
  } catch {
    return {};
  }
}

function log(entry) {
  fs.appendFileSync(path.join(stateFolder, 'log.jsonl'), JSON.stringify(entry) + '\n');
}

function introspect(token) {
  return new Promise((resolve) => {
    const body = new URLSearchParams({ token }).toString();
    const request = https.request(`${authOrigin}/v1/introspect`, {
      method: 'POST',
      ca: authority,
      headers: { 'Content-Type': 'application/x-www-form-urlencoded', 'Content-Length': Buffer.byteLength(body) },
    }, (response) => {
      let text = '';
      response.on('data', (chunk) => { text += chunk; });
      response.on('end', () => {
        try {
          resolve(JSON.parse(text).active === true);
        } catch {
          resolve(false);
        }
      });
    });
    request.on('error', (error) => {
      console.log(`introspection failed: ${error.message}`);
      resolve(false);
    });
    request.end(body);
  });
}

function text(value) {
  return { content: [{ type: 'text', text: typeof value === 'string' ? value : JSON.stringify(value) }] };
}

function makeServer() {
  const server = new McpServer({ name: 'fake-atlassian', version: '1.0.0' });
  server.registerTool('atlassianUserInfo', { description: 'Who the signed-in user is' }, async () => {
    return text(control().account ?? { account_id: 'acct-1', name: 'Ana Lima' });
  });
  server.registerTool('searchJiraIssuesUsingJql', {
    description: 'Search Jira issues with JQL',
    inputSchema: {
      cloudId: z.string(),
      jql: z.string(),
      fields: z.array(z.string()).optional(),
      maxResults: z.number().optional(),
      view: z.string().optional(),
      nextPageToken: z.string().optional(),
    },
  }, async (args) => {
    const state = control();
    if (state.toolError)
      return { isError: true, ...text(state.toolError) };
    if (state.malformed)
      return text('this is not JSON');
    const issues = (args.jql.includes('statusCategory = Done') ? state.finished : state.assigned) ?? [];
    const size = args.maxResults ?? 100;
    const start = args.nextPageToken ? Number(args.nextPageToken) : 0;
    const answer = { issues: issues.slice(start, start + size), isLast: start + size >= issues.length };
    if (!answer.isLast)
      answer.nextPageToken = String(start + size);
    return text(answer);
  });
  return server;
}

const sessions = new Map(); // session id to transport
let epoch;

function readBody(request) {
  return new Promise((resolve) => {
    let text = '';
    request.on('data', (chunk) => { text += chunk; });
    request.on('end', () => resolve(text));
  });
}

async function handle(request, response) {
  const url = new URL(request.url, resource);
  if (request.method === 'GET' && url.pathname === '/.well-known/oauth-protected-resource/v2/mcp') {
    const document = control().protectedResource ?? { resource, authorization_servers: [authOrigin] };
    log({ get: url.pathname });
    response.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify(document));
    return;
  }
  if (url.pathname !== '/v2/mcp') {
    response.writeHead(404).end();
    return;
  }
  const state = control();
  if (state.sessionEpoch !== epoch) {
    epoch = state.sessionEpoch;
    sessions.clear();
  }
  const body = await readBody(request);
  let message;
  try {
    message = JSON.parse(body);
  } catch {
    message = {};
  }
  const bearer = request.headers.authorization ?? '';
  const token = bearer.startsWith('Bearer ') ? bearer.slice(7) : '';
  const sessionId = request.headers['mcp-session-id'];
  log({ method: message.method, tool: message.params?.name, token, session: sessionId ?? null });
  if (!(await introspect(token))) {
    response.writeHead(401, { 'WWW-Authenticate': `Bearer resource_metadata="${resource}"` }).end();
    return;
  }
  let transport = sessionId ? sessions.get(sessionId) : undefined;
  if (!transport) {
    if (sessionId || message.method !== 'initialize') {
      response.writeHead(404, { 'Content-Type': 'application/json' })
        .end(JSON.stringify({ jsonrpc: '2.0', error: { code: -32001, message: 'Session not found' }, id: null }));
      return;
    }
    transport = new StreamableHTTPServerTransport({
      sessionIdGenerator: () => randomUUID(),
      onsessioninitialized: (id) => sessions.set(id, transport),
    });
    await makeServer().connect(transport);
  }
  await transport.handleRequest(request, response, message);
}

const server = https.createServer({ cert: fs.readFileSync(certFile), key: fs.readFileSync(keyFile) }, (request, response) => {
  handle(request, response).catch((error) => {
    console.log(`request failed: ${error.stack}`);
    if (!response.headersSent)
      response.writeHead(500).end();
  });
});
server.listen(Number(port), host, () => console.log('listening'));

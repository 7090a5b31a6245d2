// The object store the cloud client talks to: started by scripts/cloud-backend.sh.
//
// Everything comes from the environment the script hands over (the master key and the database
// password never appear on a command line, in a file or in a log):
//   CLOUD_BACKEND_PORT          port on 127.0.0.1 (0: a free one)
//   CLOUD_BACKEND_APP_ID        application id
//   CLOUD_BACKEND_MASTER_KEY    master key of this start
//   CLOUD_BACKEND_DATABASE_URI  postgres://... of the private cluster
//   CLOUD_BACKEND_READY_FILE    written with "<url>" once the classes are set up; its folder
//                               is the working folder (uploaded files go to its "files")
//
// At start the five classes are created (or brought up to date) with the master key, and the
// class-level permissions give an anonymous client what the program needs:
//   Program, Combination, Resource   find              (popular lists, resource query)
//   Scale                            find, create, update, delete   (the usage counter: query,
//                                    first row, increment, removal of duplicate rows)
//   Error                            create            (internal-error reports; nobody reads
//                                    other installations' reports)
// Nothing else: no get or count, no new fields, no new classes, no users, installations or
// roles, no file uploads. The master key works from loopback only.
//
// An anonymous client gets exactly what the program sends, checked twice:
// - before anything reaches the database (guardAnonymous): only the routes the program uses
//   (no /batch, /schemas, /functions, ...), query parameters "where" (equality on plain fields
//   only: no $regex, $where or any other operator), "keys", "order", "limit" and "skip", and
//   request bodies of at most 2 KiB holding plain fields;
// - by Cloud Code triggers on the rows: a "Scale" row is created with "hash", "name", "index"
//   and "count" 1 (a duplicate of a hash that has rows with the "name" and "index" of its oldest
//   row), and updated only by adding 1 to "count". Only a newer duplicate is ever deleted: the
//   oldest row of a hash (oldest by creation date, then object id, as the program picks the row
//   it keeps) stays, and the deleted row's count is added to it, so no count is lost or moved
//   to another name. Deletes of one hash are decided one at a time, each from its arrival until
//   its answer, so that rows deleted at once cannot all pass as each other's duplicates, and
//   an increment of a row being deleted waits for the delete's answer (then finds the row gone,
//   "not found"), so every increment answered with success is in the count that is kept;
//   an "Error" row carries "name", "code", "version" and "installationId", each of the size the
//   program sends. No ACL, objectId or other field is ever taken from an anonymous client.
// The master key passes every rule (its deletes are still taken one at a time, and a deleted
// row's count still goes to the oldest row left).
// Error reports and counter writes are rate-limited per address. The database sessions have
// statement and idle-in-transaction timeouts (set on the role by the script), so nothing a
// client sends can hold a connection of the pool.
'use strict';

const fs = require('fs');
const net = require('net');
const path = require('path');
const { ParseServer } = require('parse-server');
const FSFilesAdapter = require('@parse/fs-files-adapter');

const env = process.env;
const appId = env.CLOUD_BACKEND_APP_ID;
const masterKey = env.CLOUD_BACKEND_MASTER_KEY;
const databaseURI = env.CLOUD_BACKEND_DATABASE_URI;
const readyFile = env.CLOUD_BACKEND_READY_FILE;
for (const [name, value] of Object.entries({ appId, masterKey, databaseURI, readyFile })) {
  if (!value) {
    console.error(`cloud-backend: ${name} is not set`);
    process.exit(2);
  }
}
// Nothing below needs them in the environment any more (a child process would inherit them).
delete env.CLOUD_BACKEND_MASTER_KEY;
delete env.CLOUD_BACKEND_DATABASE_URI;

const crypto = require('crypto');

const none = {};
const only = (...ops) => {
  const clp = { find: none, get: none, count: none, create: none, update: none, delete: none, addField: none,
    protectedFields: {} };
  for (const op of ops) clp[op] = { '*': true };
  return clp;
};

const classes = [
  { className: 'Program', fields: { card: { type: 'Number' }, index: { type: 'Number' }, count: { type: 'Number' } },
    classLevelPermissions: only('find') },
  { className: 'Combination', fields: { card: { type: 'Number' }, index: { type: 'Number' }, count: { type: 'Number' } },
    classLevelPermissions: only('find') },
  { className: 'Scale',
    fields: { hash: { type: 'Number' }, name: { type: 'String' }, index: { type: 'Number' }, count: { type: 'Number' } },
    classLevelPermissions: only('find', 'create', 'update', 'delete') },
  { className: 'Error',
    fields: { name: { type: 'String' }, code: { type: 'Number' }, version: { type: 'String' },
      installationId: { type: 'String' } },
    classLevelPermissions: only('create') },
  { className: 'Resource',
    fields: { name: { type: 'String' }, ext: { type: 'String' }, version: { type: 'String' },
      data: { type: 'File' }, subdata: { type: 'File' } },
    classLevelPermissions: only('find') },
];
// The server's own classes: closed to clients (no sign-up, no installations, no roles).
const closed = ['_User', '_Role', '_Installation', '_Session'];

// ---- what an anonymous client may send ----

const maxAnonymousBody = 2048;
const maxText = 64;
const int32 = v => Number.isInteger(v) && v >= -2147483648 && v <= 2147483647;
const shortText = (v, max = maxText) => typeof v === 'string' && v.length <= max;
const objectIdPattern = '[A-Za-z0-9]{1,32}';

// method, path below the mount point, and the query parameters allowed.
const anonymousRoutes = [
  { method: 'GET', path: new RegExp('^/classes/(Program|Combination|Resource|Scale)$'), query: true },
  { method: 'POST', path: new RegExp('^/classes/(Scale|Error)$'), body: true },
  { method: 'PUT', path: new RegExp(`^/classes/Scale/${objectIdPattern}$`), body: true },
  { method: 'DELETE', path: new RegExp(`^/classes/Scale/${objectIdPattern}$`) },
  { method: 'GET', path: new RegExp('^/files/[^/]+/[^/]+$') },  // resource downloads
  { method: 'GET', path: new RegExp('^/health$') },
];
const queryChecks = {
  where: v => {
    let where;
    try {
      where = JSON.parse(v);
    } catch {
      return false;
    }
    if (!where || typeof where !== 'object' || Array.isArray(where)) return false;
    // Equality on plain fields only.
    return Object.entries(where).every(([key, value]) => /^[A-Za-z][A-Za-z0-9]{0,31}$/.test(key) &&
      (typeof value === 'number' || typeof value === 'boolean' || shortText(value)));
  },
  keys: v => /^[A-Za-z0-9,]{1,128}$/.test(v),
  order: v => /^-?[A-Za-z0-9]{1,32}(,-?[A-Za-z0-9]{1,32}){0,3}$/.test(v),
  limit: v => /^[0-9]{1,3}$/.test(v) && Number(v) <= 500,
  skip: v => /^[0-9]{1,6}$/.test(v),
};

function isMasterRequest(req) {
  const given = req.headers['x-parse-master-key'];
  if (typeof given !== 'string') return false;
  const a = Buffer.from(given);
  const b = Buffer.from(masterKey);
  return a.length === b.length && crypto.timingSafeEqual(a, b);
}

function refuse(res, status, message) {
  res.status(status).json({ code: 119, error: message });
}

// Runs before the server's own routes: a refused request never reaches the database.
function guardAnonymous(req, res, next) {
  if (isMasterRequest(req)) return next();  // the server checks the address itself
  const url = new URL(req.originalUrl || req.url, 'http://localhost');
  if (!url.pathname.startsWith('/parse/')) return refuse(res, 404, 'not found');
  const path = url.pathname.slice('/parse'.length);
  const route = anonymousRoutes.find(r => r.method === req.method && r.path.test(path));
  if (!route) return refuse(res, 403, 'route not allowed');
  const names = new Set();
  for (const [name, value] of url.searchParams) {
    const check = route.query ? queryChecks[name] : undefined;
    if (!check || names.has(name) || !check(value)) return refuse(res, 400, `query parameter not allowed: ${name}`);
    names.add(name);
  }
  const length = Number(req.headers['content-length'] || 0);
  if (!route.body) {
    if (length > 0 || req.headers['transfer-encoding']) return refuse(res, 400, 'no body expected');
    return next();
  }
  if (!req.headers['content-length'] || req.headers['transfer-encoding']) return refuse(res, 411, 'length required');
  if (!(length <= maxAnonymousBody)) return refuse(res, 413, 'request too large');
  const chunks = [];
  let size = 0;
  let done = false;
  req.on('data', chunk => {
    size += chunk.length;
    if (size <= maxAnonymousBody) chunks.push(chunk);
  });
  req.on('error', () => {
    done = true;
  });
  req.on('end', () => {
    if (done) return;
    done = true;
    if (size > maxAnonymousBody) return refuse(res, 413, 'request too large');
    let body;
    try {
      body = JSON.parse(Buffer.concat(chunks).toString('utf8'));
    } catch {
      return refuse(res, 400, 'malformed body');
    }
    // Plain fields only: no ACL, objectId, dates, method overrides or keys in the body.
    if (!body || typeof body !== 'object' || Array.isArray(body) ||
        !Object.keys(body).every(k => /^[A-Za-z][A-Za-z0-9]{0,31}$/.test(k) && k !== 'ACL' && k !== 'objectId' &&
          k !== 'createdAt' && k !== 'updatedAt')) {
      return refuse(res, 400, 'field not allowed');
    }
    req.body = body;  // the server's own body parser skips a request already read
    next();
  });
}

// ---- Cloud Code: what an anonymous client may do to the rows ----

const scaleFields = ['count', 'hash', 'index', 'name'];
const errorFields = ['code', 'installationId', 'name', 'version'];
const sameKeys = (object, keys) => JSON.stringify([...object.dirtyKeys()].sort()) === JSON.stringify(keys);

function cloud(Parse) {
  const fail = message => {
    throw new Parse.Error(Parse.Error.OPERATION_FORBIDDEN, message);
  };
  Parse.Cloud.beforeSave('Scale', async request => {
    if (request.master) return;
    const object = request.object;
    if (!request.original) {
      if (!sameKeys(object, scaleFields) || object.get('count') !== 1 || !int32(object.get('hash')) ||
          !int32(object.get('index')) || !shortText(object.get('name')) || object.getACL()) {
        fail('a new row holds hash, name, index and count 1');
      }
      // A duplicate repeats the counter's name and index: nobody renames a counter through it.
      const oldest = await oldestRow(object.get('hash'));
      if (oldest && (oldest.name !== object.get('name') || oldest.index !== object.get('index'))) {
        fail('a duplicate row holds the name and index of the rows it repeats');
      }
      return;
    }
    const op = object.op('count');
    const json = op && typeof op.toJSON === 'function' ? op.toJSON() : null;
    if (!sameKeys(object, ['count']) || !json || json.__op !== 'Increment' || json.amount !== 1) {
      fail('a row changes only by adding 1 to its count');
    }
  });
  // Runs while the request holds its hash and its row (serialiseScaleWrites): no other delete of
  // the hash is decided or carried out, and no write of the row, meanwhile.
  Parse.Cloud.beforeDelete('Scale', async request => {
    const doomed = request.object;
    const hash = doomed.get('hash');
    const kept = int32(hash) ? await oldestRow(hash, doomed.id) : null;
    if (!request.master && !(kept && olderRow(kept, doomed))) fail('only a newer duplicate row can be deleted');
    // The deleted row's count goes to the oldest other row: a negative count adds nothing, and
    // the sum stops at the largest exact number.
    const count = doomed.get('count');
    const add = Number.isFinite(count) && count > 0 ? Math.min(count, Number.MAX_SAFE_INTEGER) : 0;
    if (!kept || add === 0) return;
    const current = Number.isFinite(kept.count) ? kept.count : 0;
    const room = Math.max(0, Number.MAX_SAFE_INTEGER - current);
    if (room === 0) return;
    const r = await masterRequest(`classes/Scale/${kept.objectId}`, 'PUT',
      { count: { __op: 'Increment', amount: Math.min(add, room) } });
    if (r.status !== 200) fail('the count of the deleted row could not be kept');
  });
  Parse.Cloud.beforeSave('Error', request => {
    if (request.master) return;
    const object = request.object;
    if (request.original || !sameKeys(object, errorFields) || !shortText(object.get('name')) ||
        !int32(object.get('code')) || !shortText(object.get('version'), 32) ||
        !shortText(object.get('installationId')) || object.getACL()) {
      fail('a report holds name, code, version and installationId');
    }
  });
  // The oldest row of a hash (but the one named), as the master key reads it; null when there is
  // none. A failed read refuses the request.
  const oldestRow = async (hash, except) => {
    const where = encodeURIComponent(JSON.stringify(except ? { hash, objectId: { $ne: except } } : { hash }));
    const found = await masterRequest(`classes/Scale?where=${where}&order=createdAt,objectId&limit=1`, 'GET');
    if (found.status !== 200 || !Array.isArray(found.json.results)) fail('the rows of the counter could not be read');
    return found.json.results[0] || null;
  };
}

// Whether a row as the REST interface gives it was created before the object: by creation date,
// then by object id (the order the store and the program break ties in).
function olderRow(row, object) {
  const created = object.createdAt instanceof Date ? object.createdAt.toISOString() : '';
  const rowCreated = typeof row.createdAt === 'string' ? row.createdAt : '';
  if (!rowCreated || !created) return false;
  if (rowCreated !== created) return rowCreated < created;  // ISO 8601 UTC texts order as their dates
  return row.objectId < object.id;
}

// ---- deletes one at a time per hash, and never beside a write of the row they delete ----

// Per key, the requests holding it and those waiting for it, in arrival order. A shared hold
// goes along with other shared holds; an exclusive one waits until the key is free and keeps it
// alone. Nobody overtakes an earlier waiter, so a stream of shared holds cannot starve an
// exclusive one.
const keyLocks = new Map();

// Resolves, once the key is held, to the function that lets go (any call after the first does
// nothing).
function holdKey(key, shared) {
  let lock = keyLocks.get(key);
  if (!lock) {
    lock = { holders: 0, exclusive: false, waiting: [] };
    keyLocks.set(key, lock);
  }
  return new Promise(resolve => {
    lock.waiting.push({ shared, resolve });
    grantKey(key, lock);
  });
}

function grantKey(key, lock) {
  while (lock.waiting.length > 0) {
    const next = lock.waiting[0];
    if (lock.exclusive || (!next.shared && lock.holders > 0)) return;
    lock.waiting.shift();
    lock.holders += 1;
    lock.exclusive = !next.shared;
    let held = true;
    next.resolve(() => {
      if (!held) return;
      held = false;
      lock.holders -= 1;
      if (lock.holders === 0) lock.exclusive = false;
      if (lock.holders === 0 && lock.waiting.length === 0) keyLocks.delete(key);
      else grantKey(key, lock);
    });
  }
}

// The longest a request holds a key: far beyond any answer (every database statement stops
// after 5 s), so only a request that never answers lets the next one go early.
const maxHold = 30000;

// Holds the key until the request has sent its answer (the answer is sent whether or not the
// client is still there), or maxHold at most.
async function holdUntilAnswered(res, key, shared) {
  const letGo = await holdKey(key, shared);
  const timer = setTimeout(letGo, maxHold);
  timer.unref();
  const end = res.end;
  res.end = function (...args) {
    clearTimeout(timer);
    letGo();
    return end.apply(this, args);
  };
}

// A delete of a "Scale" row (anonymous or with the master key) holds the row's hash, and then
// the row itself alone, from before the server reads the row until it has sent its answer: the
// rule of beforeDelete sees every earlier delete of the hash done, and the count it moves to the
// kept row is the row's last. A write of a row (an increment, or the master key's update) holds
// that row shared until its answer: one that arrived before the delete is done and answered
// before the row is read, so its 1 moves with the count; one that arrives later waits, then
// finds the row gone and is answered "not found", never a success that counts nowhere. The move
// itself writes the kept row, which no delete holds meanwhile (its hash is held by the moving
// delete).
async function serialiseScaleWrites(req, res, next) {
  const url = new URL(req.originalUrl || req.url, 'http://localhost');
  const match = /^\/parse\/classes\/Scale\/([A-Za-z0-9]{1,32})$/.exec(url.pathname);
  if (!match || (req.method !== 'DELETE' && req.method !== 'PUT')) return next();
  const row = `row:${match[1]}`;
  if (req.method === 'PUT') {
    await holdUntilAnswered(res, row, true);
    return next();
  }
  let found;
  try {
    found = await masterRequest(`classes/Scale/${match[1]}?keys=hash`, 'GET');
  } catch {
    found = { status: 0 };
  }
  if (found.status === 404) return next();  // nothing to delete: the server says so
  if (found.status !== 200) return refuse(res, 503, 'the row could not be read');
  await holdUntilAnswered(res, `hash:${JSON.stringify(found.json.hash === undefined ? null : found.json.hash)}`, false);
  await holdUntilAnswered(res, row, false);
  next();
}

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

// The server's own URL, once known.
let serverURL = '';
const masterRequest = (route, method, body) => request(`${serverURL}/${route}`, method, body);

async function request(url, method, body) {
  const res = await fetch(url, {
    method,
    headers: { 'X-Parse-Application-Id': appId, 'X-Parse-Master-Key': masterKey, 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  return { status: res.status, json: text ? JSON.parse(text) : {} };
}

async function setUpClasses(serverURL) {
  for (const c of classes) {
    const existing = await request(`${serverURL}/schemas/${c.className}`, 'GET');
    if (existing.status === 200) {
      // Add the fields a class lacks and set its permissions again.
      const fields = {};
      for (const [name, def] of Object.entries(c.fields)) {
        if (!(name in existing.json.fields)) fields[name] = def;
      }
      const r = await request(`${serverURL}/schemas/${c.className}`, 'PUT',
        { className: c.className, fields, classLevelPermissions: c.classLevelPermissions });
      if (r.status !== 200) throw new Error(`updating class ${c.className}: ${JSON.stringify(r.json)}`);
    } else {
      const r = await request(`${serverURL}/schemas/${c.className}`, 'POST', c);
      if (r.status !== 200 && r.status !== 201) throw new Error(`creating class ${c.className}: ${JSON.stringify(r.json)}`);
    }
  }
  for (const className of closed) {
    const existing = await request(`${serverURL}/schemas/${className}`, 'GET');
    const method = existing.status === 200 ? 'PUT' : 'POST';
    const r = await request(`${serverURL}/schemas/${className}`, method, { className, classLevelPermissions: only() });
    if (r.status !== 200 && r.status !== 201) throw new Error(`closing class ${className}: ${JSON.stringify(r.json)}`);
  }
}

async function main() {
  let port = Number(env.CLOUD_BACKEND_PORT || 0);
  if (!port) port = await freePort();
  serverURL = `http://127.0.0.1:${port}/parse`;
  process.chdir(path.dirname(readyFile));
  const server = await ParseServer.startApp({
    appId,
    masterKey,
    masterKeyIps: ['127.0.0.1', '::1'],
    databaseURI,
    serverURL,
    publicServerURL: serverURL,
    port,
    host: '127.0.0.1',
    mountPath: '/parse',
    filesAdapter: new FSFilesAdapter(),
    cloud,
    middleware: (req, res, next) => guardAnonymous(req, res, () => serialiseScaleWrites(req, res, next)),
    maxUploadSize: '32mb',  // the master key's resource uploads; anonymous bodies stop at 2 KiB
    maxLimit: 500,
    requestComplexity: { allowRegex: false },
    rateLimit: [
      { requestPath: '/classes/Error', requestMethods: ['POST'], requestTimeWindow: 60000, requestCount: 20,
        includeInternalRequests: true, errorResponseMessage: 'too many reports' },
      { requestPath: '/classes/Scale{/:id}', requestMethods: ['POST', 'PUT', 'DELETE'], requestTimeWindow: 60000,
        requestCount: 600, includeInternalRequests: true, errorResponseMessage: 'too many reports' },
    ],
    allowClientClassCreation: false,
    allowCustomObjectId: false,
    enableAnonymousUsers: false,
    enforcePrivateUsers: true,
    fileUpload: { enableForPublic: false, enableForAnonymousUser: false, enableForAuthenticatedUser: false,
      allowedFileUrlDomains: [] },
    mountGraphQL: false,
    logLevel: 'error',
    logsFolder: 'logs',
    verbose: false,
    silent: true,
  });
  await setUpClasses(serverURL);
  fs.writeFileSync(readyFile + '.tmp', serverURL + '\n', { mode: 0o600 });
  fs.renameSync(readyFile + '.tmp', readyFile);
  const stop = () => server.handleShutdown().finally(() => process.exit(0));
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}

main().catch(e => {
  console.error(`cloud-backend: ${e && e.message ? e.message : e}`);
  process.exit(1);
});

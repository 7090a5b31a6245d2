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
// class-level permissions give an anonymous client exactly what the program needs:
//   Program, Combination, Resource   find              (popular lists, resource query)
//   Scale                            find, create, update, delete   (the usage counter: query,
//                                    first row, increment, folding of duplicate rows)
//   Error                            create            (internal-error reports; nobody reads
//                                    other installations' reports)
// Nothing else: no get or count, no new fields, no new classes, no users, installations or
// roles, no file uploads. The master key works from loopback only.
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
  const serverURL = `http://127.0.0.1:${port}/parse`;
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
  fs.writeFileSync(readyFile + '.tmp', serverURL + '\n', { mode: 0o644 });
  fs.renameSync(readyFile + '.tmp', readyFile);
  const stop = () => server.handleShutdown().finally(() => process.exit(0));
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}

main().catch(e => {
  console.error(`cloud-backend: ${e && e.message ? e.message : e}`);
  process.exit(1);
});

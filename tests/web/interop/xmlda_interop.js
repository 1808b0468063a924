// Drives the hub's XML-DA service with npm's soap client: it builds itself from the WSDL that
// the running service serves, calls every operation and the parsed results are checked.
//   node xmlda_interop.js <xmlda_test_host> <source root>
'use strict';
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const readline = require('node:readline');
const soap = require('soap');

function startHost(hostPath, root) {
  const host = spawn(hostPath, [root], { stdio: ['pipe', 'pipe', 'inherit'] });
  const port = new Promise((resolve, reject) => {
    const lines = readline.createInterface({ input: host.stdout });
    lines.on('line', (line) => {
      const match = /^PORT (\d+)$/.exec(line);
      if (match) resolve(Number(match[1]));
    });
    host.on('exit', (code) => reject(new Error(`test host ended early (${code})`)));
    setTimeout(() => reject(new Error('test host did not start')), 20000).unref();
  });
  return { host, port };
}

const attrs = (node) => (node && node.attributes) || {};
const list = (value) => (value === undefined ? [] : Array.isArray(value) ? value : [value]);
const text = (node) => (node && typeof node === 'object' ? node.$value : node);

async function main() {
  const [hostPath, root] = process.argv.slice(2);
  const { host, port } = startHost(hostPath, root);
  try {
    const client = await soap.createClientAsync(`http://127.0.0.1:${await port}/OpcXML-Da.wsdl`);
    await checkAll(client);
    console.log('xmlda interop: all operations answered as expected');
  } finally {
    host.stdin.end();
  }
}

async function call(client, name, args) {
  const [result] = await client[`${name}Async`](args);
  return result;
}

async function checkAll(client) {
  // GetStatus
  const status = await call(client, 'GetStatus', { attributes: { ClientRequestHandle: 'abc' } });
  assert.equal(attrs(status.GetStatusResult).ClientRequestHandle, 'abc');
  assert.equal(attrs(status.GetStatusResult).ServerState, 'running');
  assert.equal(status.Status.StatusInfo, 'Running');
  assert.deepEqual(list(status.Status.SupportedInterfaceVersions), ['XML_DA_Version_1_0']);

  // Read: found items in request order, an unknown one with its error entry.
  const read = await call(client, 'Read', {
    Options: { attributes: { ReturnItemName: true, ReturnErrorText: true, ClientRequestHandle: 'r1' } },
    ItemList: {
      Items: [
        { attributes: { ItemName: 'tank.level', ClientItemHandle: '1' } },
        { attributes: { ItemName: 'Pump1.Speed', ClientItemHandle: '2' } },
        { attributes: { ItemName: 'Tank.Profile', ClientItemHandle: '3' } },
        { attributes: { ItemName: 'No.Such.Item', ClientItemHandle: '4' } },
      ],
    },
  });
  assert.equal(attrs(read.ReadResult).ClientRequestHandle, 'r1');
  const items = list(read.RItemList.Items);
  assert.equal(items.length, 4);
  assert.equal(attrs(items[0]).ItemName, 'tank.level');
  assert.equal(attrs(items[0]).ValueTypeQualifier, 'VT_R4');
  assert.equal(Number(text(items[0].Value)), 12.5);
  assert.equal(attrs(items[0].Quality).QualityField, 'good');
  assert.equal(attrs(items[1].Quality).QualityField, 'uncertain');
  // Arrays come as the schema's array types, one element per entry.
  assert.equal(attrs(items[2].Value)['xsi:type'], 'ArrayOfFloat');
  assert.deepEqual(items[2].Value.float.map(Number), [1, 2, 3]);
  assert.equal(attrs(items[3]).ResultID, 'E_UNKNOWNITEMNAME');
  const errors = list(read.Errors);
  assert.equal(errors.length, 1);
  assert.equal(attrs(errors[0]).ID, 'E_UNKNOWNITEMNAME');
  assert.match(errors[0].Text, /not defined in the server address space/);

  // Subscribe before the write, so that the poll sees it as a change.
  const subscribed = await call(client, 'Subscribe', {
    attributes: { ReturnValuesOnReply: true, SubscriptionPingRate: 60 },
    Options: { attributes: { ReturnItemName: true } },
    ItemList: {
      Items: [
        { attributes: { ItemName: 'Line.Label', ClientItemHandle: 'L' } },
        { attributes: { ItemName: 'Tank.Temp', ClientItemHandle: 'T' } },
      ],
    },
  });
  const handle = attrs(subscribed).ServerSubHandle;
  assert.match(String(handle), /^[1-9]\d*$/);
  assert.equal(attrs(subscribed.RItemList).RevisedSamplingRate, '1000');
  const subscribedItems = list(subscribed.RItemList.Items);
  assert.equal(subscribedItems.length, 2);
  assert.equal(text(subscribedItems[0].ItemValue.Value), 'idle');

  // Write: echoes the text; the test host takes it back as the server's report.
  const written = await call(client, 'Write', {
    Options: { attributes: { ReturnItemName: true } },
    ItemList: { Items: [{ attributes: { ItemName: 'Line.Label', ClientItemHandle: 'w' }, Value: 'running' }] },
  });
  const writtenItems = list(written.RItemList.Items);
  assert.equal(writtenItems.length, 1);
  assert.equal(text(writtenItems[0].Value), 'running');
  await waitFor(async () => {
    const again = await call(client, 'Read', { ItemList: { Items: [{ attributes: { ItemName: 'Line.Label' } }] } });
    return text(list(again.RItemList.Items)[0].Value) === 'running';
  });

  // Poll: only the written item changed; an unknown handle is listed.
  const polled = await call(client, 'SubscriptionPolledRefresh', {
    ServerSubHandles: [String(handle), '999999'],
  });
  assert.deepEqual(list(polled.InvalidServerSubHandles).map(String), ['999999']);
  const lists = list(polled.RItemList);
  assert.equal(lists.length, 1);
  assert.equal(String(attrs(lists[0]).SubscriptionHandle), String(handle));
  const changed = list(lists[0].Items);
  assert.equal(changed.length, 1);
  assert.equal(attrs(changed[0]).ClientItemHandle, 'L');
  assert.equal(text(changed[0].Value), 'running');

  // Cancel, after which the handle is unknown.
  const cancelled = await call(client, 'SubscriptionCancel', {
    attributes: { ServerSubHandle: String(handle), ClientRequestHandle: 'c1' },
  });
  assert.equal(attrs(cancelled).ClientRequestHandle, 'c1');
  const afterCancel = await call(client, 'SubscriptionPolledRefresh', { ServerSubHandles: [String(handle)] });
  assert.deepEqual(list(afterCancel.InvalidServerSubHandles).map(String), [String(handle)]);

  // Browse in pages of two, following continuation points to the end.
  const names = [];
  let point;
  for (let page = 0; page < 10; ++page) {
    const browsed = await call(client, 'Browse', {
      attributes: { MaxElementsReturned: 2, ...(point ? { ContinuationPoint: point } : {}) },
    });
    names.push(...list(browsed.Elements).map((element) => attrs(element).Name));
    point = attrs(browsed).ContinuationPoint;
    if (!point) break;
  }
  assert.deepEqual(names, ['Tank.Level', 'Tank.Temp', 'Pump1.Running', 'Pump1.Speed', 'Line.Label', 'Tank.Profile']);
  const filtered = await call(client, 'Browse', { attributes: { ElementNameFilter: 'pump1.*' } });
  assert.deepEqual(list(filtered.Elements).map((element) => attrs(element).Name), ['Pump1.Running', 'Pump1.Speed']);

  // GetProperties: all seven with values, and requested names with prefixes.
  const properties = await call(client, 'GetProperties', {
    attributes: { ReturnAllProperties: true, ReturnPropertyValues: true },
    ItemIDs: [{ attributes: { ItemName: 'Tank.Level' } }, { attributes: { ItemName: 'Nope' } }],
  });
  const propertyLists = list(properties.PropertyLists);
  assert.equal(propertyLists.length, 2);
  const all = list(propertyLists[0].Properties);
  assert.deepEqual(all.map((p) => attrs(p).Name),
    ['dataType', 'value', 'quality', 'timestamp', 'accessRights', 'scanRate', 'description']);
  assert.equal(text(all[0].Value), 'xsd:float');
  assert.equal(attrs(all[2].Value).QualityField, 'good');
  assert.equal(text(all[5].Value), '500');
  assert.equal(attrs(propertyLists[1]).ResultID, 'E_UNKNOWNITEMNAME');
  const named = await call(client, 'GetProperties', {
    attributes: { ReturnPropertyValues: true },
    ItemIDs: [{ attributes: { ItemName: 'Tank.Level' } }],
    PropertyNames: ['ns:scanRate', 'foo'],
  });
  const namedProperties = list(list(named.PropertyLists)[0].Properties);
  assert.deepEqual(namedProperties.map((p) => attrs(p).Name), ['scanRate', 'foo']);
  assert.equal(attrs(namedProperties[1]).ResultID, 'E_INVALIDPID');
}

async function waitFor(condition) {
  for (let attempt = 0; attempt < 100; ++attempt) {
    if (await condition()) return;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error('the written value never came back');
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});

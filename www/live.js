// The live page: lists the hub's items through the XML-DA web service it is served by, keeps
// their values current with polled subscriptions, draws a short trend of numeric items and
// writes values into writable items. Only the rows on screen exist in the page, so that a
// project of many thousand items stays quick.
'use strict';

const XMLDA = 'http://opcfoundation.org/webservices/XMLDA/1.0/';
const XSI = 'http://www.w3.org/2001/XMLSchema-instance';
const ROW_HEIGHT = 26;
const POLL_INTERVAL_MS = 1000;
const STATUS_INTERVAL_MS = 5000;
const REQUEST_TIMEOUT_MS = 8000;
// A subscription the page stops polling (a closed tab) lapses after this long.
const SUBSCRIPTION_PING_RATE_MS = 30000;
const RETRY_INTERVAL_MS = 3000;
const TREND_SPAN_MS = 5 * 60 * 1000;
const MIN_TREND_SPAN_MS = 30 * 1000;
// The service's default limit of items per Subscribe; halved while the service refuses it.
const FIRST_SUBSCRIBE_CHUNK = 10000;
const NUMERIC_TYPES = new Set(['byte', 'unsignedByte', 'short', 'unsignedShort', 'int',
  'unsignedInt', 'long', 'unsignedLong', 'float', 'double', 'decimal', 'boolean']);

// ---- SOAP ----------------------------------------------------------------------------------

class SoapFault extends Error {
  constructor(code, text) {
    super(text || code);
    this.code = code;
  }
}

class NoAnswer extends Error {}

function escapeXml(text) {
  return String(text).replace(/[<>&"']/g, (c) => ({
    '<': '&lt;', '>': '&gt;', '&': '&amp;', '"': '&quot;', "'": '&apos;'
  })[c]);
}

function makeEnvelope(operation, attributes, body) {
  const attributeText = Object.entries(attributes)
    .map(([name, value]) => ` ${name}="${escapeXml(value)}"`).join('');
  return '<?xml version="1.0" encoding="utf-8"?>' +
    '<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/"' +
    ` xmlns:xsi="${XSI}" xmlns:xsd="http://www.w3.org/2001/XMLSchema">` +
    `<soap:Body><${operation} xmlns="${XMLDA}"${attributeText}>${body}</${operation}>` +
    '</soap:Body></soap:Envelope>';
}

// Sends one operation; the body is the operation element's inner XML.
async function callService(operation, attributes, body) {
  const envelope = makeEnvelope(operation, attributes, body);
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), REQUEST_TIMEOUT_MS);
  let reply;
  try {
    const response = await fetch('/soap', {
      method: 'POST',
      headers: { 'Content-Type': 'text/xml; charset=utf-8', SOAPAction: `"${XMLDA}${operation}"` },
      body: envelope,
      signal: abort.signal,
      cache: 'no-store'
    });
    reply = await response.text();
  } catch (error) {
    throw new NoAnswer(error.message);
  } finally {
    clearTimeout(timer);
  }
  const document = new DOMParser().parseFromString(reply, 'text/xml');
  const fault = document.getElementsByTagNameNS('http://schemas.xmlsoap.org/soap/envelope/',
    'Fault')[0];
  if (fault) {
    const part = (name) => fault.getElementsByTagName(name)[0]?.textContent || '';
    throw new SoapFault(part('faultcode'), part('faultstring'));
  }
  const result = document.getElementsByTagNameNS(XMLDA, `${operation}Response`)[0];
  if (!result) {
    throw new NoAnswer(`no ${operation} reply`);
  }
  return result;
}

function children(element, name) {
  return Array.from(element.children).filter((c) => c.namespaceURI === XMLDA &&
    c.localName === name);
}

function localType(qualifiedName) {
  return (qualifiedName || '').replace(/^.*:/, '');
}

// A Value element as text (array entries joined) with its type name.
function readValue(valueElement) {
  if (!valueElement) {
    return { text: '', type: '' };
  }
  const type = localType(valueElement.getAttributeNS(XSI, 'type'));
  const entries = Array.from(valueElement.children);
  const text = entries.length > 0 ? entries.map((e) => e.textContent).join(', ')
    : valueElement.textContent;
  return { text, type };
}

// ---- The items -----------------------------------------------------------------------------

const items = [];           // { id, type, writable, description, value, quality, time, trend }
let visible = [];           // indices into items matching the filter
let selected = -1;

async function browseItems() {
  const properties = ['dataType', 'accessRights', 'description']
    .map((name) => `<PropertyNames>${name}</PropertyNames>`).join('');
  const found = [];
  // All in one reply; a continuation point is followed only if the service cuts the list
  // itself, and never twice (it names an item, which need not be unique).
  const seen = new Set();
  let continuation = '';
  for (let page = 0; page < 1000; ++page) {
    const reply = await callService('Browse', {
      ItemPath: '', ItemName: '', ContinuationPoint: continuation,
      MaxElementsReturned: 0, BrowseFilter: 'item', ReturnAllProperties: 'false',
      ReturnPropertyValues: 'true', ReturnErrorText: 'true'
    }, properties);
    for (const element of children(reply, 'Elements')) {
      if (element.getAttribute('IsItem') === 'false') {
        continue;
      }
      const item = {
        id: element.getAttribute('ItemName') || element.getAttribute('Name'), type: '',
        writable: false, description: '', value: '', quality: '', time: '', trend: []
      };
      for (const property of children(element, 'Properties')) {
        const value = children(property, 'Value')[0]?.textContent || '';
        const name = property.getAttribute('Name');
        if (name === 'dataType') {
          item.type = localType(value);
        } else if (name === 'accessRights') {
          item.writable = value === 'readWritable' || value === 'writable';
        } else if (name === 'description') {
          item.description = value;
        }
      }
      found.push(item);
    }
    continuation = reply.getAttribute('ContinuationPoint') || '';
    if (!continuation || seen.has(continuation) || reply.getAttribute('MoreElements') === 'false') {
      break;
    }
    seen.add(continuation);
  }
  return found;
}

function applyValue(index, itemElement, now) {
  const item = items[index];
  if (!item) {
    return;
  }
  const value = readValue(children(itemElement, 'Value')[0]);
  const quality = children(itemElement, 'Quality')[0]?.getAttribute('QualityField') || 'good';
  item.value = value.text;
  if (value.type) {
    item.type = value.type;
  }
  item.quality = quality;
  item.time = itemElement.getAttribute('Timestamp') || '';
  item.changedAt = now;
  const number = item.type === 'boolean' ? Number(value.text === 'true' || value.text === '1')
    : Number(value.text);
  if (NUMERIC_TYPES.has(item.type) && value.text !== '' && Number.isFinite(number)) {
    item.trend.push({ t: now, v: number });
    while (item.trend.length > 0 && item.trend[0].t < now - TREND_SPAN_MS) {
      item.trend.shift();
    }
  }
}

function applyItemList(replyElement) {
  const now = Date.now();
  for (const list of children(replyElement, 'RItemList')) {
    for (const entry of children(list, 'Items')) {
      // Subscribe wraps each value in an ItemValue; a polled refresh does not.
      const itemElement = children(entry, 'ItemValue')[0] || entry;
      applyValue(Number(itemElement.getAttribute('ClientItemHandle')), itemElement, now);
    }
  }
}

// ---- Subscriptions -------------------------------------------------------------------------

let subscriptions = [];    // server handles, one per chunk of items
let chunkSize = FIRST_SUBSCRIBE_CHUNK;

async function subscribeRange(first, last) {
  const itemList = items.slice(first, last).map((item, offset) =>
    `<Items ItemName="${escapeXml(item.id)}" ClientItemHandle="${first + offset}"/>`).join('');
  const reply = await callService('Subscribe',
    { ReturnValuesOnReply: 'true', SubscriptionPingRate: SUBSCRIPTION_PING_RATE_MS },
    '<Options ReturnItemTime="true" ReturnErrorText="true"/>' +
    `<ItemList>${itemList}</ItemList>`);
  applyItemList(reply);
  return reply.getAttribute('ServerSubHandle');
}

// Subscribes every item in as few subscriptions as the service accepts.
async function subscribeAll() {
  subscriptions = [];
  for (let first = 0; first < items.length;) {
    const last = Math.min(items.length, first + chunkSize);
    try {
      subscriptions.push(await subscribeRange(first, last));
      first = last;
    } catch (error) {
      if (error instanceof SoapFault && /E_OUTOFMEMORY/.test(error.code) && chunkSize > 100) {
        chunkSize = Math.floor(chunkSize / 2);
        continue;
      }
      throw error;
    }
  }
}

// One request for every subscription; false when the service has forgotten one of them.
async function pollChanges() {
  if (subscriptions.length === 0) {
    return true;
  }
  const handles = subscriptions.map((h) => `<ServerSubHandles>${escapeXml(h)}</ServerSubHandles>`)
    .join('');
  const reply = await callService('SubscriptionPolledRefresh', { ReturnAllItems: 'false' },
    `<Options ReturnItemTime="true" ReturnErrorText="true"/>${handles}`);
  applyItemList(reply);
  return children(reply, 'InvalidServerSubHandles').length === 0;
}

// ---- Writing -------------------------------------------------------------------------------

function writeText(item, text) {
  if (/^ArrayOf/.test(item.type) || item.type === 'base64Binary') {
    throw new Error('arrays are not written from this page');
  }
  if (item.type === 'boolean') {
    const lowered = text.trim().toLowerCase();
    if (['1', 'true', 'on', 'yes'].includes(lowered)) return 'true';
    if (['0', 'false', 'off', 'no'].includes(lowered)) return 'false';
    throw new Error('Enter true or false');
  }
  if (NUMERIC_TYPES.has(item.type) && !Number.isFinite(Number(text.trim()))) {
    throw new Error('Enter a number');
  }
  return NUMERIC_TYPES.has(item.type) ? text.trim() : text;
}

async function writeValue(item, text) {
  const type = item.type || 'string';
  const reply = await callService('Write', { ReturnValuesOnReply: 'false' },
    '<Options ReturnErrorText="true"/>' +
    `<ItemList><Items ItemName="${escapeXml(item.id)}">` +
    `<Value xsi:type="xsd:${escapeXml(type)}">${escapeXml(writeText(item, text))}</Value>` +
    '</Items></ItemList>');
  const result = children(children(reply, 'RItemList')[0] || reply, 'Items')[0];
  const resultId = result?.getAttribute('ResultID') || '';
  if (resultId && !/^S_/.test(localType(resultId))) {
    const error = children(reply, 'Errors').find((e) => e.getAttribute('ID') === resultId);
    throw new Error(children(error || reply, 'Text')[0]?.textContent || localType(resultId));
  }
}

// ---- Drawing -------------------------------------------------------------------------------

const $ = (id) => document.getElementById(id);
const scroller = $('scroller');
const rowsElement = $('rows');

function drawTrend(canvas, trend, withScale) {
  const ratio = window.devicePixelRatio || 1;
  const width = canvas.clientWidth || canvas.width;
  const height = canvas.clientHeight || canvas.height;
  if (canvas.width !== Math.round(width * ratio)) {
    canvas.width = Math.round(width * ratio);
    canvas.height = Math.round(height * ratio);
  }
  const context = canvas.getContext('2d');
  context.setTransform(ratio, 0, 0, ratio, 0, 0);
  context.clearRect(0, 0, width, height);
  if (trend.length === 0) {
    return;
  }
  const now = Date.now();
  let low = Math.min(...trend.map((p) => p.v));
  let high = Math.max(...trend.map((p) => p.v));
  if (high === low) {
    high += 1;
    low -= 1;
  }
  const margin = withScale ? 14 : 2;
  // A young trend fills the plot; it narrows to the last five minutes as it grows.
  const span = Math.min(TREND_SPAN_MS, Math.max(MIN_TREND_SPAN_MS, now - trend[0].t));
  const x = (t) => width * (1 - (now - t) / span);
  const y = (v) => margin + (height - 2 * margin) * (1 - (v - low) / (high - low));
  context.strokeStyle = '#2f6fd6';
  context.lineWidth = 1.5;
  context.beginPath();
  trend.forEach((p, i) => (i === 0 ? context.moveTo(x(p.t), y(p.v)) : context.lineTo(x(p.t), y(p.v))));
  if (trend.length === 1) {
    context.lineTo(width, y(trend[0].v));
  }
  context.stroke();
  if (withScale) {
    context.fillStyle = '#5a6578';
    context.font = '11px sans-serif';
    context.fillText(String(+high.toPrecision(6)), 2, 11);
    context.fillText(String(+low.toPrecision(6)), 2, height - 3);
    context.fillText(`last ${Math.round(span / 1000)} s`, 2, height / 2 + 4);
  }
}

function makeRow() {
  const row = document.createElement('div');
  row.className = 'row';
  for (const name of ['id', 'type', 'value', 'quality', 'time']) {
    const cell = document.createElement('span');
    cell.className = name;
    row.appendChild(cell);
  }
  const canvas = document.createElement('canvas');
  canvas.width = 120;
  canvas.height = 20;
  canvas.style.width = '120px';
  canvas.style.height = '20px';
  row.appendChild(canvas);
  row.addEventListener('click', () => select(Number(row.dataset.index)));
  return row;
}

function fillRow(row, index, now) {
  const item = items[index];
  row.dataset.index = index;
  row.dataset.item = item.id;
  row.classList.toggle('selected', index === selected);
  row.classList.toggle('changed', now - (item.changedAt || 0) < 800 && item.trend.length > 1);
  const [id, type, value, quality, time, canvas] = row.children;
  id.textContent = item.id;
  id.title = item.description;
  id.classList.toggle('writable', item.writable);
  type.textContent = item.type;
  value.textContent = item.value;
  value.title = item.value;
  quality.textContent = item.quality;
  quality.className = `quality quality-${item.quality}`;
  time.textContent = item.time.replace('T', ' ');
  canvas.style.visibility = item.trend.length > 0 ? 'visible' : 'hidden';
  drawTrend(canvas, item.trend, false);
}

let renderQueued = false;
function render() {
  if (renderQueued) {
    return;
  }
  renderQueued = true;
  requestAnimationFrame(() => {
    renderQueued = false;
    const now = Date.now();
    $('spacer').style.height = `${visible.length * ROW_HEIGHT}px`;
    const first = Math.max(0, Math.floor(scroller.scrollTop / ROW_HEIGHT) - 2);
    const count = Math.min(visible.length - first,
      Math.ceil(scroller.clientHeight / ROW_HEIGHT) + 4);
    rowsElement.style.transform = `translateY(${first * ROW_HEIGHT}px)`;
    while (rowsElement.children.length < count) rowsElement.appendChild(makeRow());
    while (rowsElement.children.length > Math.max(count, 0)) rowsElement.lastChild.remove();
    for (let i = 0; i < count; ++i) {
      fillRow(rowsElement.children[i], visible[first + i], now);
    }
    $('shown').textContent = visible.length === items.length ? `${items.length} items`
      : `${visible.length} of ${items.length} items`;
    renderDetail();
  });
}

function renderDetail() {
  const item = items[selected];
  $('write').hidden = !item || !item.writable;
  if (!item) {
    return;
  }
  $('detail-name').textContent = item.id;
  $('detail-description').textContent =
    `${item.description || 'No description'} · ${item.type || 'no type'} · ` +
    `${item.writable ? 'read and write' : 'read only'}`;
  drawTrend($('detail-trend'), item.trend, true);
}

function select(index) {
  if (index !== selected) {
    selected = index;
    $('write-result').textContent = '';
    $('write-value').value = items[index]?.value || '';
  }
  render();
}

// A filter with * and ? matches the whole ID as a pattern; plain text matches any part of it.
function applyFilter() {
  const text = $('filter').value.trim().toLowerCase();
  let test = (id) => id.toLowerCase().includes(text);
  if (/[*?]/.test(text)) {
    const pattern = new RegExp('^' + text.replace(/[.+^${}()|[\]\\]/g, '\\$&')
      .replace(/\*/g, '.*').replace(/\?/g, '.') + '$');
    test = (id) => pattern.test(id.toLowerCase());
  }
  visible = [];
  items.forEach((item, index) => {
    if (!text || test(item.id)) visible.push(index);
  });
  scroller.scrollTop = 0;
  render();
}

// ---- Service state -------------------------------------------------------------------------

let silentSince = null;

function showState(state, text) {
  $('state').dataset.state = state;
  $('state').textContent = text;
}

function serviceAnswered() {
  silentSince = null;
  $('banner').hidden = true;
}

function serviceSilent(error) {
  if (!(error instanceof NoAnswer)) {
    showBanner(`The service refused a request: ${error.message}`);
    return;
  }
  silentSince = silentSince || new Date();
  showState('down', 'not answering');
  showBanner(`The service stopped answering at ${silentSince.toLocaleTimeString()}. ` +
    'The values shown are the last ones received; the page reconnects when it answers again.');
}

function showBanner(text) {
  $('banner').textContent = text;
  $('banner').hidden = false;
}

async function refreshStatus() {
  const reply = await callService('GetStatus', {}, '');
  const result = children(reply, 'GetStatusResult')[0];
  const status = children(reply, 'Status')[0];
  const state = result?.getAttribute('ServerState') || 'unknown';
  showState(state === 'running' ? 'running' : 'failed', state);
  $('version').textContent = status?.getAttribute('ProductVersion') || '–';
  const start = status?.getAttribute('StartTime');
  $('started').textContent = start ? new Date(start).toLocaleString() : '–';
}

// ---- The loops -----------------------------------------------------------------------------

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function connect() {
  await refreshStatus();
  const found = await browseItems();
  // After a reconnection the trends and the selection carry over to the items of the same ID.
  const trends = new Map(items.map((item) => [item.id, item.trend]));
  const selectedId = items[selected]?.id;
  for (const item of found) {
    item.trend = trends.get(item.id) || item.trend;
    trends.delete(item.id);
  }
  items.length = 0;
  items.push(...found);
  $('count').textContent = String(items.length);
  selected = items.findIndex((item) => item.id === selectedId);
  applyFilter();
  await subscribeAll();
  render();
}

async function run() {
  let connected = false;
  let lastStatus = 0;
  for (;;) {
    try {
      if (!connected) {
        await connect();
        connected = true;
        lastStatus = Date.now();
      } else {
        if (Date.now() - lastStatus >= STATUS_INTERVAL_MS) {
          await refreshStatus();
          lastStatus = Date.now();
        }
        connected = await pollChanges();
      }
      serviceAnswered();
      render();
      await sleep(POLL_INTERVAL_MS);
    } catch (error) {
      serviceSilent(error);
      connected = false;
      await sleep(RETRY_INTERVAL_MS);
    }
  }
}

// A closing page gives its subscriptions back at once. A beacon cannot carry the SOAPAction
// header, so the operation is named by the path.
window.addEventListener('pagehide', () => {
  for (const handle of subscriptions) {
    navigator.sendBeacon(`/soap/SubscriptionCancel`, new Blob(
      [makeEnvelope('SubscriptionCancel', { ServerSubHandle: handle }, '')],
      { type: 'text/xml; charset=utf-8' }));
  }
});
$('filter').addEventListener('input', applyFilter);
scroller.addEventListener('scroll', render);
window.addEventListener('resize', render);
$('write').addEventListener('submit', async (event) => {
  event.preventDefault();
  const item = items[selected];
  const result = $('write-result');
  result.className = '';
  result.textContent = 'Writing…';
  try {
    await writeValue(item, $('write-value').value);
    result.textContent = `Written at ${new Date().toLocaleTimeString()}`;
  } catch (error) {
    result.className = 'error';
    result.textContent = error instanceof NoAnswer ? 'The service did not answer'
      : `Not written: ${error.message}`;
  }
});

run();

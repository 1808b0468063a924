// The live page in a real browser: the installed Chromium, driven by puppeteer-core, against
// torvikd on a copy of the demo project.
//   node live_page_test.js <torvikd> <source root> <work folder> <screenshot folder>
'use strict';

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const puppeteer = require('puppeteer-core');

const [torvikd, sourceRoot, work, screenshots] = process.argv.slice(2);
const XMLDA = 'http://opcfoundation.org/webservices/XMLDA/1.0/';
const LARGE_PROJECT_ITEMS = 10000;
const REQUEST_ITEM_LIMIT = 3000;

function fail(message) {
  throw new Error(message);
}

// A project of `count` changing items of the simulation server, in groups of 100.
function writeLargeProject(file, count) {
  const sources = [['Random.Long', 3], ['Sine.Double', 5], ['Ramp.Double', 5]];
  let groups = '';
  for (let first = 0; first < count; first += 100) {
    let items = '';
    for (let i = first; i < Math.min(count, first + 100); ++i) {
      const [itemId, type] = sources[i % sources.length];
      items += `<Item ID="${100000 + i}" AccessPath="" ItemID="${itemId}" Active="1" ` +
        `DataType="${type}" AccessRights="1" Description=""/>\n`;
    }
    groups += `<Group ID="${first / 100 + 10}" Name="G${first}" UpdateRate="1000" ` +
      'LanguageID="1033" Bias="0" Deadband="0" Active="1" UpdateMethod="2">\n' +
      `<Items>\n${items}</Items>\n</Group>\n`;
  }
  fs.writeFileSync(file, '<?xml version="1.0" encoding="UTF-8"?>\n' +
    '<Torvik EnableWeb="1" IsAsyn20="1">\n<Servers>\n' +
    '<Server ID="1" ProgID="Torvik.Simulation.1" RemoteMachine="">\n<Groups>\n' +
    `${groups}</Groups>\n</Server>\n</Servers>\n</Torvik>\n`);
}

// Starts torvikd on `project` with a profile of its own; resolves with the process and its
// port.
function startHub(folder, project, port = 0) {
  // A per-request item limit below the project's size: the page must split its subscription.
  fs.mkdirSync(path.join(folder, 'config/Torvik'), { recursive: true });
  fs.writeFileSync(path.join(folder, 'config/Torvik/Torvik.ini'),
    `[OPC]\nMaxRequestItems=${REQUEST_ITEM_LIMIT}\n`);
  const env = { ...process.env, HOME: folder, XDG_CONFIG_HOME: path.join(folder, 'config'),
    XDG_STATE_HOME: path.join(folder, 'state'), XDG_RUNTIME_DIR: path.join(folder, 'run') };
  const hub = spawn(torvikd, ['--port', String(port), project],
    { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let log = '';
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`torvikd did not listen:\n${log}`)), 15000);
    hub.stderr.on('data', (chunk) => {
      log += chunk;
      const match = /Web Server Listening Port:(\d+)/.exec(log);
      if (match) {
        clearTimeout(timer);
        resolve({ hub, port: Number(match[1]) });
      }
    });
    hub.on('exit', (code) => reject(new Error(`torvikd ended with ${code}:\n${log}`)));
  });
}

// Reads one item straight from the service, not through the page.
async function readItem(port, itemName) {
  const body = '<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/"><soap:Body>' +
    `<Read xmlns="${XMLDA}"><ItemList><Items ItemName="${itemName}"/></ItemList></Read>` +
    '</soap:Body></soap:Envelope>';
  const response = await fetch(`http://127.0.0.1:${port}/soap`, {
    method: 'POST', body,
    headers: { 'Content-Type': 'text/xml; charset=utf-8', SOAPAction: `"${XMLDA}Read"` }
  });
  const text = await response.text();
  return /<Value[^>]*>([^<]*)<\/Value>/.exec(text)?.[1];
}

function launchBrowser(profile) {
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    `--user-data-dir=${profile}`, '--window-size=1280,800'];
  if (process.getuid && process.getuid() === 0) {
    args.push('--no-sandbox');
  }
  return puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true, args,
    defaultViewport: { width: 1280, height: 800 } });
}

const cellText = (page, item, cell) => page.$eval(
  `#rows .row[data-item="${item}"] .${cell}`, (e) => e.textContent).catch(() => null);

async function check(page, port, hub, restart) {
  const shot = (name) => page.screenshot({ path: path.join(screenshots, `live_page_${name}.png`) });

  // The start page is reached through "/" and links to the live page.
  await page.goto(`http://127.0.0.1:${port}/`, { waitUntil: 'load' });
  await page.click('a[href="live.html"], a[href="/live.html"]');
  await page.waitForSelector('#rows .row[data-item]', { timeout: 10000 });
  await page.waitForFunction(() => document.getElementById('state').dataset.state === 'running',
    { timeout: 10000 });
  const count = await page.$eval('#count', (e) => Number(e.textContent));
  if (count < 40) fail(`only ${count} items listed`);

  // A ramp changes on screen, and its trend gets points.
  const first = await cellText(page, 'Random.Long', 'value');
  await page.waitForFunction(
    (before) => document.querySelector('#rows .row[data-item="Random.Long"] .value')
      ?.textContent !== before, { timeout: 10000 }, first);
  await shot('values');

  // The filter keeps only the matching rows.
  await page.type('#filter', 'static.*');
  await page.waitForFunction(() => {
    const ids = [...document.querySelectorAll('#rows .row')].map((r) => r.dataset.item);
    return ids.length > 0 && ids.every((id) => id.startsWith('Static.'));
  }, { timeout: 5000 });
  const shown = await page.$eval('#shown', (e) => e.textContent);
  if (!/^\d+ of \d+ items$/.test(shown)) fail(`filter count: ${shown}`);

  // A write from the page reaches the register.
  await page.click('#rows .row[data-item="Static.Long"]');
  await page.waitForSelector('#write:not([hidden])', { timeout: 5000 });
  await page.$eval('#write-value', (e) => { e.value = ''; });
  await page.type('#write-value', '-4242');
  await page.click('#write-button');
  await page.waitForFunction(() => /^Written/.test(
    document.getElementById('write-result').textContent), { timeout: 10000 });
  // The hub's value follows once the server has taken the write.
  let written;
  for (let attempt = 0; attempt < 100 && written !== '-4242'; ++attempt) {
    written = await readItem(port, 'Static.Long');
    if (written !== '-4242') await new Promise((resolve) => setTimeout(resolve, 100));
  }
  if (written !== '-4242') fail(`register holds ${written} after the write`);
  await page.waitForFunction(() => document.querySelector(
    '#rows .row[data-item="Static.Long"] .value')?.textContent === '-4242', { timeout: 10000 });

  // A refused write says why.
  await page.$eval('#write-value', (e) => { e.value = 'not a number'; });
  await page.click('#write-button');
  await page.waitForSelector('#write-result.error', { timeout: 5000 });

  // Read-only items offer no write.
  await page.$eval('#filter', (e) => { e.value = ''; });
  await page.type('#filter', 'Sine.Double');
  // Rows left over from the wider filters of the earlier keystrokes go on the next frame.
  await page.waitForFunction(() => Array.from(document.querySelectorAll('#rows .row'))
    .every((row) => row.dataset.item === 'Sine.Double'), { timeout: 5000 });
  await page.click('#rows .row[data-item="Sine.Double"]');
  await page.waitForFunction(() => document.getElementById('detail-name').textContent ===
    'Sine.Double', { timeout: 5000 });
  if (!(await page.$eval('#write', (e) => e.hidden))) fail('a read-only item offers a write');
  await shot('filter_and_trend');

  // The page tells when the service stops answering.
  hub.kill('SIGTERM');
  await page.waitForFunction(() => !document.getElementById('banner').hidden &&
    /stopped answering/.test(document.getElementById('banner').textContent), { timeout: 20000 });
  const state = await page.$eval('#state', (e) => e.textContent);
  if (state !== 'not answering') fail(`state after stop: ${state}`);
  await shot('stopped');

  // ... and picks up again when it is back on the same port.
  await restart(port);
  await page.waitForFunction(() => document.getElementById('banner').hidden &&
    document.getElementById('state').dataset.state === 'running', { timeout: 20000 });
  const kept = await page.$eval('#detail-name', (e) => e.textContent);
  if (kept !== 'Sine.Double') fail(`selection after reconnecting: ${kept}`);
}

// 10000 items: all listed and subscribed in several subscriptions (the service takes 3000
// items per request here), only the rows on screen built, values changing, and the end of
// the list reached by scrolling.
async function checkLarge(page, port) {
  const loading = Date.now();
  await page.goto(`http://127.0.0.1:${port}/live.html`, { waitUntil: 'load' });
  await page.waitForFunction((count) => document.getElementById('count').textContent ===
    String(count) && document.getElementById('state').dataset.state === 'running',
  { timeout: 30000 }, LARGE_PROJECT_ITEMS);
  console.log(`${LARGE_PROJECT_ITEMS} items listed and subscribed in ${Date.now() - loading} ms`);
  const rows = await page.$$eval('#rows .row', (r) => r.length);
  if (rows < 10 || rows > 100) fail(`${rows} rows built for ${LARGE_PROJECT_ITEMS} items`);
  const first = await page.$eval('#rows .row .value', (e) => e.textContent);
  await page.waitForFunction((before) => document.querySelector('#rows .row .value')
    .textContent !== before, { timeout: 15000 }, first);
  await page.$eval('#scroller', (e) => { e.scrollTop = e.scrollHeight; });
  // The last item has a value: the subscriptions after the first one were made too.
  await page.waitForFunction((last) => [...document.querySelectorAll('#rows .row')]
    .some((r) => r.dataset.index === String(last) && r.querySelector('.value').textContent),
  { timeout: 5000 }, LARGE_PROJECT_ITEMS - 1);
  await page.screenshot({ path: path.join(screenshots, 'live_page_10000_items.png') });
}

async function main() {
  fs.mkdirSync(screenshots, { recursive: true });
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'torvik-live-'));
  const demo = path.join(folder, 'demo.o2w');
  fs.copyFileSync(path.join(sourceRoot, 'examples/demo.o2w'), demo);
  const large = path.join(folder, 'large.o2w');
  writeLargeProject(large, LARGE_PROJECT_ITEMS);
  const browser = await launchBrowser(path.join(folder, 'browser'));
  const hubs = [];
  try {
    for (const [project, test] of [[demo, check], [large, checkLarge]]) {
      const startIn = async (port) => {
        const started = await startHub(fs.mkdtempSync(path.join(folder, 'hub-')), project, port);
        hubs.push(started.hub);
        return started;
      };
      const { hub, port } = await startIn(0);
      const page = await browser.newPage();
      const errors = [];
      page.on('pageerror', (error) => errors.push(error.message));
      await test(page, port, hub, startIn);
      if (errors.length > 0) fail(`script errors on the page: ${errors.join('; ')}`);
      await page.close();
    }
  } finally {
    await browser.close();
    hubs.forEach((hub) => hub.kill('SIGKILL'));
    fs.rmSync(folder, { recursive: true, force: true });
  }
  console.log('live page: values, filter, write, a stopped and restarted service and 10000 items all shown');
}

main().catch((error) => {
  console.error(error.stack || String(error));
  process.exit(1);
});

// console_test.js -- the web console's page in a real headless Chromium (Debian's chromium, driven
// by playwright-core) against a running Varnhold: what it shows, and what its controls do.
//
//   node console_test.js   with WEB_URL (http://127.0.0.1:N/), CLIENT_PORT, SCREENSHOT (a .png path)
//
// The program must already run with slot 1 ready with its 48 V master on, slot 2 ready with it off,
// slot 3 failed, slot 4 without an address, and channel 5 at gain byte 23 (40 dB) with phantom on.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const {chromium} = require('playwright-core');

const WEB_URL = process.env.WEB_URL;
const CLIENT_PORT = Number(process.env.CLIENT_PORT);
const SCREENSHOT = process.env.SCREENSHOT;

// A client of the client link that keeps every 4-byte message it receives.
class LinkClient {
  constructor(port) {
    this.received = Buffer.alloc(0);
    this.socket = net.connect(port, '127.0.0.1');
    this.socket.on('data', (chunk) => { this.received = Buffer.concat([this.received, chunk]); });
    this.ready = new Promise((resolve, reject) => {
      this.socket.once('connect', resolve);
      this.socket.once('error', reject);
    });
  }
  send(bytes) { this.socket.write(Buffer.from(bytes)); }
  // Waits until a message equal to `bytes` has arrived since the last call that found one.
  async waitFor(bytes, timeoutMs = 5000) {
    const wanted = Buffer.from(bytes);
    const until = Date.now() + timeoutMs;
    while (Date.now() < until) {
      for (let at = 0; at + 4 <= this.received.length; at += 4) {
        if (this.received.subarray(at, at + 4).equals(wanted)) {
          this.received = this.received.subarray(at + 4);
          return;
        }
      }
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    throw new Error(`the client link never brought ${wanted.toString('hex')}`);
  }
  close() { this.socket.destroy(); }
}

const steps = [];
function step(name, run) { steps.push({name, run}); }

async function backgroundOf(page, selector) {
  return page.locator(selector).evaluate((e) => getComputedStyle(e).backgroundColor);
}

step('the page shows the gains and the slot colours of the window', async ({page}) => {
  await page.locator('#link.online').waitFor();
  await page.locator('#ch-5 .db', {hasText: '40 dB'}).waitFor();
  assert.equal(await page.locator('#ch-5 .phantom').isChecked(), true);
  assert.equal(await page.locator('#ch-6 .db').textContent(), '-6 dB');
  const colours = {1: 'rgb(0, 255, 0)', 2: 'rgb(255, 255, 0)', 3: 'rgb(255, 0, 0)', 4: 'rgb(255, 0, 0)'};
  for (const [slot, colour] of Object.entries(colours)) {
    await page.waitForFunction(([s, c]) => getComputedStyle(document.querySelector(`#slot-${s} .lamp`))
      .backgroundColor === c, [slot, colour]);
  }
  assert.equal(await page.locator('#slot-1 input').inputValue(), '127.0.0.2');
  assert.match(await page.locator('#slot-1 .device').textContent(), /Y001/);
  assert.equal(await page.locator('#ch-70 .nodevice').textContent(), 'reaches no device');
  assert.equal(await page.locator('#ch-64 .nodevice').count(), 0);
  assert.equal(await backgroundOf(page, '#slot-3 .lamp'), 'rgb(255, 0, 0)');
});

step('a change in the page reaches a client of the client link', async ({page, client}) => {
  // 54 dB: within what the box takes, so it keeps the value and the page keeps showing it.
  await page.locator('#ch-7 input[type=range]').fill('30');
  await client.waitFor([0x00, 0x8f, 7, 30]);
  await page.locator('#ch-7 .phantom').check();
  await client.waitFor([0x51, 7, 0xff, 0x00]);
  await page.locator('#ch-8 .rsafe').check();
  await client.waitFor([0x39, 8, 0xff, 0x00]);
  await page.locator('#ch-7 .db', {hasText: '54 dB'}).waitFor();
});

step('a change from the client link shows in the page', async ({page, client}) => {
  client.send([0x00, 0x1a, 9, 33, 0x00, 0x50, 10, 1]);
  await page.locator('#ch-9 .db', {hasText: '60 dB'}).waitFor();
  await page.waitForFunction(() => document.querySelector('#ch-10 .phantom').checked);
});

step('restart starts the slot again and the log shows it', async ({page}) => {
  const starts = () => page.locator('#log').evaluate((e) => e.textContent.split('\n')
    .filter((l) => l === 'Starting TIO 1 127.0.0.2').length);
  const before = await starts();
  await page.locator('#slot-1 .restart').click();
  await page.waitForFunction(([n]) => document.querySelector('#log').textContent.split('\n')
    .filter((l) => l === 'Starting TIO 1 127.0.0.2').length > n, [before]);
  await page.waitForFunction(() => document.querySelector('#slot-1').dataset.status === '3');
  assert.ok((await starts()) > before);
});

step('scan shows the mapping it produces', async ({page}) => {
  await page.locator('#scan').click();
  await page.locator('#mapping', {hasText: '*** Current Mapping'}).waitFor({timeout: 15000});
  const mapping = await page.locator('#mapping').textContent();
  assert.match(mapping, /^0: 1 - 16: 127\.0\.0\.2 \d+$/m);
  assert.match(mapping, /^1: 17 - 32: 127\.0\.0\.3 \d+$/m);
  await page.locator('#slot-1[data-status="3"]').waitFor({timeout: 10000});
  await page.locator('#slot-2[data-status="2"]').waitFor({timeout: 10000});
  await page.locator('#notice').evaluate((e) => { e.textContent = ''; });
  if (SCREENSHOT) await page.screenshot({path: SCREENSHOT, fullPage: true});
});

step('an address set in the page starts the slot there', async ({page}) => {
  await page.locator('#slot-4 input').fill('127.0.0.9');
  await page.locator('#slot-4 button[type=submit]').click();
  await page.locator('#log', {hasText: 'Starting TIO 4 127.0.0.9'}).waitFor();
  await page.locator('#slot-4 input').fill('1.2.3');
  await page.locator('#slot-4 button[type=submit]').click();
  await page.locator('#notice', {hasText: 'dotted IPv4'}).waitFor();
});

step('the page fits a phone-sized screen', async ({page}) => {
  await page.setViewportSize({width: 390, height: 844});
  const overflow = await page.evaluate(() => document.scrollingElement.scrollWidth - window.innerWidth);
  assert.ok(overflow <= 0, `the page is ${overflow} px wider than the phone`);
});

async function main() {
  assert.ok(WEB_URL && CLIENT_PORT, 'WEB_URL and CLIENT_PORT must be set');
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'varnhold-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    viewport: {width: 1280, height: 900},
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  const client = new LinkClient(CLIENT_PORT);
  let failed = 0;
  try {
    await client.ready;
    const page = await context.newPage();
    page.setDefaultTimeout(8000);
    page.on('dialog', (dialog) => dialog.accept());
    const offline = [];
    page.on('request', (request) => {
      if (!request.url().startsWith(WEB_URL.replace(/\/$/, '')) && !request.url().startsWith('ws://'))
        offline.push(request.url());
    });
    await page.goto(WEB_URL);
    for (const {name, run} of steps) {
      try {
        await run({page, client});
        console.log(`ok - ${name}`);
      } catch (error) {
        failed += 1;
        console.log(`not ok - ${name}\n  ${String(error.stack || error).split('\n').join('\n  ')}`);
      }
    }
    if (offline.length) {
      failed += 1;
      console.log(`not ok - the page fetched from elsewhere: ${offline.join(', ')}`);
    }
  } finally {
    client.close();
    await context.close();
    fs.rmSync(profile, {recursive: true, force: true});
  }
  console.log(`steps: ${steps.length + 1 - failed} ok, ${failed} not ok`);
  process.exit(failed ? 1 : 0);
}

main().catch((error) => {
  console.log(`not ok - ${error.stack || error}`);
  process.exit(1);
});

'use strict';
// Starts Debian's Chromium through playwright-core, with nothing downloaded
// and nothing sent anywhere, and opens the built page from disk.
const path = require('path');
const { chromium } = require('playwright-core');

const kFlags = ['--no-sandbox', '--disable-gpu', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', '--no-first-run'];

// With `profile` (a folder), the browser runs with a profile on disk, as a
// person's does, where large Blobs may be kept on disk; without, in a
// throwaway private context that keeps them all in memory.
async function openPage(htmlPath, viewport = { width: 1000, height: 900 }, profile = null) {
  const options = { executablePath: process.env.KVREF_CHROMIUM || '/usr/bin/chromium', args: kFlags };
  let browser, context;
  if (profile) {
    context = await chromium.launchPersistentContext(profile, { ...options, acceptDownloads: true, viewport });
    browser = context;
  } else {
    browser = await chromium.launch(options);
    context = await browser.newContext({ acceptDownloads: true, viewport });
  }
  // Every request that leaves the machine; the page must make none.
  const network = [];
  const note = (request) => {
    const url = request.url();
    if (!/^(file|blob|data|about):/.test(url)) network.push(url);
  };
  context.on('request', note);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('worker', (worker) => worker.on('request', note));
  await page.goto('file://' + path.resolve(htmlPath));
  await page.waitForFunction(() => document.body.dataset.ready, null, { timeout: 120000 });
  const ready = await page.evaluate(() => document.body.dataset.ready);
  if (ready !== 'yes') {
    throw new Error('the page did not start: ' + await page.textContent('#progress-text'));
  }
  return { browser, context, page, network, errors };
}

// Waits until no row of `list` is working; returns each row's state.
async function settledRows(page, list = '#rows', timeout = 300000) {
  await page.waitForFunction((sel) => {
    const rows = [...document.querySelectorAll(sel + ' [data-file]')];
    return rows.length > 0 && rows.every((r) => r.dataset.state !== 'working');
  }, list, { timeout, polling: 50 });
  return page.evaluate((sel) => [...document.querySelectorAll(sel + ' [data-file]')].map((r) => ({
    file: r.dataset.file,
    state: r.dataset.state,
    message: r.querySelector('.message').textContent,
    title: (r.querySelector('.title') || { textContent: '' }).textContent,
  })), list);
}

module.exports = { openPage, settledRows };

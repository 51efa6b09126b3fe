'use strict';
// The built page in Chromium, opened from disk, against the command line:
//   node page_test.js PAGE.html KVREF PHOTOS_DIR MADE_DIR [SCREENSHOT.png]
// PHOTOS_DIR holds the photographs; MADE_DIR the same photographs after
// `kvref make`, with make's standard error in make.err. The page's
// databases must be make's byte for byte, its messages make's, and it must
// make no network request.
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const os = require('os');
const { execFileSync, spawnSync } = require('child_process');
const { unzipSync } = require('fflate');
const { openPage, settledRows } = require('./browser');

const [html, kvref, photosDir, madeDir, screenshot] = process.argv.slice(2);
// Where the layout's screenshots go: beside the command line's build.
const shotsDir = path.join(path.dirname(path.resolve(kvref)), 'web-screenshots');
if (!madeDir) {
  console.error('usage: node page_test.js PAGE.html KVREF PHOTOS_DIR MADE_DIR [SCREENSHOT.png]');
  process.exit(2);
}

const { check, finish } = require('./checks');

// make's message for each photograph: "kvref: NAME: message" and warnings
// "kvref: warning: ..." (which name the photograph, its title or its
// caption in quotes).
// A name as kvref prints it: the controls that reorder text are written
// as the escapes of their UTF-8 bytes (\xE2\x80\xAE).
function shownName(name) {
  const hidden = /[\u0080-\u009F\u061C\u200E\u200F\u2028-\u202E\u2066-\u2069]/gu;
  return name.replace(hidden, (ch) => [...Buffer.from(ch, 'utf8')]
    .map((b) => '\\x' + b.toString(16).toUpperCase().padStart(2, '0')).join(''));
}

function makeMessages() {
  const lines = fs.readFileSync(path.join(madeDir, 'make.err'), 'utf8').split('\n').filter(Boolean);
  const errors = {}, warnings = {};
  const photos = fs.readdirSync(photosDir);
  for (const line of lines) {
    if (line.startsWith('kvref: warning: ')) {
      const text = line.slice('kvref: warning: '.length);
      // A warning names the photograph, or its title or caption (the name
      // less its extension).
      const photo = photos.find((p) => text.includes(`'${shownName(p)}'`)) ||
                    photos.find((p) => text.includes(`'${shownName(p.replace(/\.[^.]*$/, ''))}'`));
      if (photo) (warnings[photo] = warnings[photo] || []).push('warning: ' + text);
      continue;
    }
    const photo = photos.find((p) => line.startsWith(`kvref: ${shownName(p)}: `));
    if (photo) errors[photo] = line.slice(`kvref: ${shownName(photo)}: `.length);
  }
  return { errors, warnings };
}

async function download(page, click) {
  const [d] = await Promise.all([page.waitForEvent('download'), click()]);
  const file = path.join(os.tmpdir(), `kvref-download-${process.pid}-${Date.now()}`);
  await d.saveAs(file);
  const bytes = fs.readFileSync(file);
  fs.unlinkSync(file);
  return { name: d.suggestedFilename(), bytes };
}

// The names the page saves databases under where make's would be refused
// or shown otherwise on another system (web/tests/run makes these
// photographs); every other database keeps make's name.
const kPortable = {
  'CON.pdb': '_CON.pdb',
  'a\\b:c.pdb': 'a_b_c.pdb',
  'a\\b:c_TN.pdb': 'a_b_c_TN.pdb',
  'x\u202Egpj.pdb': 'x_gpj.pdb',
  'x\u202Egpj_TN.pdb': 'x_gpj_TN.pdb',
};
const portable = (name) => kPortable[name] || name;

function sameBytes(actual, expectedFile, what) {
  const expected = fs.readFileSync(expectedFile);
  assert.ok(Buffer.compare(Buffer.from(actual), expected) === 0,
            `${what}: ${actual.length} bytes differ from ${path.basename(expectedFile)}'s ${expected.length}`);
}

// A HEIF photograph's thumbnail: the page's HEVC decoder is built without
// the x86 vector code, and its pixels may come out one level away in a
// channel of RGB565; everything else in the database is the same.
const heifNames = new Set();
function closeThumbnail(actual, expectedFile, what) {
  const a = Buffer.from(actual), b = fs.readFileSync(expectedFile);
  assert.strictEqual(a.length, b.length, what);
  // The picture is the largest record; its 80 x 60 pixels end it.
  const count = b.readUInt16BE(76);
  const offsets = [];
  for (let r = 0; r < count; r++) offsets.push(b.readUInt32BE(78 + 8 * r));
  offsets.push(b.length);
  let first = 0, size = 0;
  for (let r = 0; r < count; r++) {
    if (offsets[r + 1] - offsets[r] > size) [first, size] = [offsets[r], offsets[r + 1] - offsets[r]];
  }
  const pixels = first + size - 80 * 60 * 2;
  for (let i = 0; i < a.length; i++) {
    if (a[i] === b[i]) continue;
    assert.ok(i >= pixels && i < first + size, `${what}: byte ${i} differs outside the picture`);
    const w = pixels + 2 * Math.floor((i - pixels) / 2);
    const p = a.readUInt16BE(w), q = b.readUInt16BE(w);
    const levels = [Math.abs((p >> 11) - (q >> 11)), Math.abs(((p >> 5) & 63) - ((q >> 5) & 63)),
                    Math.abs((p & 31) - (q & 31))];
    assert.ok(Math.max(...levels) <= 1, `${what}: a pixel differs by more than one level`);
  }
}

// A HEIF photograph's reference: made from those pixels, its JPEG may differ
// in size and bytes; the database's name, kind and the JPEG it carries
// (a baseline one, as make's) are checked.
const heifReferences = new Set();
function closeReference(actual, expectedFile, what) {
  const a = Buffer.from(actual), b = fs.readFileSync(expectedFile);
  assert.ok(a.subarray(0, 32).equals(b.subarray(0, 32)), `${what}: the name differs`);
  assert.ok(a.subarray(60, 68).equals(b.subarray(60, 68)), `${what}: the type or creator differs`);
  // The first record: "DBLK", its length, then the photograph's first bytes.
  const first = a.readUInt32BE(78);
  assert.strictEqual(a.toString('latin1', first, first + 4), 'DBLK', what);
  assert.strictEqual(a.readUInt16BE(first + 8), 0xFFD8, `${what}: the reference is no JPEG`);
  assert.ok(a.includes(Buffer.from([0xFF, 0xC0])), `${what}: the JPEG is not baseline`);
}

async function main() {
  const { browser, page, network, errors } = await openPage(html);
  const photos = fs.readdirSync(photosDir).sort();
  const { errors: makeErrors, warnings: makeWarnings } = makeMessages();

  await page.setInputFiles('#photos', photos.map((p) => path.join(photosDir, p)));
  const rows = await settledRows(page);

  await check('every photograph has its row, with make\'s outcome and message', () => {
    assert.deepStrictEqual(rows.map((r) => r.file).sort(), photos);
    for (const row of rows) {
      if (makeErrors[row.file]) {
        assert.strictEqual(row.state, 'error', row.file);
        assert.strictEqual(row.message, makeErrors[row.file], row.file);
      } else {
        assert.strictEqual(row.state, 'done', `${row.file}: ${row.message}`);
        assert.strictEqual(row.message, (makeWarnings[row.file] || []).join('\n'), row.file);
      }
    }
    assert.ok(Object.keys(makeErrors).length > 0, 'some photograph was expected to fail');
  });

  await check('a photograph\'s own caption is shown, as make stores it', async () => {
    const row = `#rows [data-file="harbour.jpg"]`;
    assert.strictEqual(await page.inputValue(`${row} .caption`), 'Harbour at noon');
  });

  if (screenshot) await page.screenshot({ path: screenshot, fullPage: true });

  await check('Download all gives make\'s databases byte for byte', async () => {
    const zip = await download(page, () => page.click('#download-all'));
    assert.match(zip.name, /\.zip$/);
    const entries = unzipSync(new Uint8Array(zip.bytes));
    const expected = [];
    const made = {};  // the name in the zip -> make's file
    for (const row of rows.filter((r) => r.state === 'done')) {
      const title = row.title;
      for (const name of [title + '.pdb', title + '_TN.pdb']) {
        expected.push(portable(name));
        made[portable(name)] = name;
      }
      if (/\.hei[cf]$/i.test(row.file)) {
        heifNames.add(title + '_TN.pdb');
        heifReferences.add(title + '.pdb');
      }
    }
    assert.deepStrictEqual(Object.keys(entries).sort(), expected.sort());
    for (const [entry, bytes] of Object.entries(entries)) {
      const name = made[entry];
      if (heifNames.has(name)) {
        closeThumbnail(bytes, path.join(madeDir, name), name);
      } else if (heifReferences.has(name)) {
        closeReference(bytes, path.join(madeDir, name), name);
      } else {
        sameBytes(bytes, path.join(madeDir, name), name);
      }
    }
  });

  await check('each database\'s own link saves it under the name the zip gives it', async () => {
    for (const row of rows.filter((r) => r.state === 'done')) {
      const names = await page.$$eval(`#rows [data-file="${row.file.replace(/["\\]/g, '\\$&')}"] .downloads a`,
                                      (links) => links.map((a) => a.download));
      assert.deepStrictEqual(names, [portable(row.title + '.pdb'), portable(row.title + '_TN.pdb')], row.file);
    }
  });

  await check('a part of Download all that fails is said so, and saved when tried again', async () => {
    // The zip read back from the browser's storage comes back empty, as
    // when the browser could not store it.
    await page.evaluate(() => {
      window.kvrefSlice = Blob.prototype.slice;
      Blob.prototype.slice = () => new Blob([]);
    });
    let saved = 0;
    const count = () => saved++;
    page.on('download', count);
    await page.click('#download-all');
    await page.waitForFunction(() => document.querySelector('#zip-parts').dataset.state);
    await page.evaluate(() => { Blob.prototype.slice = window.kvrefSlice; });
    assert.strictEqual(await page.getAttribute('#zip-parts', 'data-state'), 'error');
    const text = await page.textContent('#zip-parts');
    assert.match(text, /kvref-databases\.zip could not be saved: the browser could not store the zip/);
    assert.match(text, /1 of 1 zip could not be saved/);
    const zip = await download(page, () => page.click('#zip-parts li a'));
    page.off('download', count);
    assert.strictEqual(saved, 1, 'only the part tried again is saved');
    assert.strictEqual(zip.name, 'kvref-databases.zip');
    assert.strictEqual(Object.keys(unzipSync(new Uint8Array(zip.bytes))).length,
                       2 * rows.filter((r) => r.state === 'done').length);
    assert.match(await page.textContent('#zip-parts li'), /saved/);
  });

  await check('a database the browser cannot take is said so on its row', async () => {
    const row = rows.find((r) => r.state === 'done' && r.file === 'portrait.png');
    const selector = `#rows [data-file="${row.file}"]`;
    await page.evaluate(() => {
      window.kvrefCreateUrl = URL.createObjectURL;
      URL.createObjectURL = () => { throw new Error('no room'); };
    });
    let saved = 0;
    const count = () => saved++;
    page.on('download', count);
    await page.click(`${selector} .downloads a >> nth=0`);
    await page.waitForTimeout(300);
    page.off('download', count);
    await page.evaluate(() => { URL.createObjectURL = window.kvrefCreateUrl; });
    assert.strictEqual(await page.textContent(`${selector} .message`), 'cannot save portrait.pdb: no room');
    assert.strictEqual(saved, 0);
    const got = await download(page, () => page.click(`${selector} .downloads a >> nth=0`));
    sameBytes(got.bytes, path.join(madeDir, 'portrait.pdb'), got.name);
  });

  await check('the page runs only its own scripts and style: injected ones do not apply', async () => {
    const policy = await page.getAttribute('meta[http-equiv="Content-Security-Policy"]', 'content');
    assert.doesNotMatch(policy, /'unsafe-inline'|'unsafe-eval'|\*/, policy);
    const outcome = await page.evaluate(() => new Promise((resolve) => {
      const violated = [];
      document.addEventListener('securitypolicyviolation', (e) => violated.push(e.effectiveDirective));
      window.kvrefInjected = [];
      const script = document.createElement('script');
      script.textContent = 'window.kvrefInjected.push("script")';
      document.body.append(script);
      const handler = document.createElement('button');
      handler.setAttribute('onclick', 'window.kvrefInjected.push("handler")');
      document.body.append(handler);
      handler.click();
      const style = document.createElement('style');
      style.textContent = 'main { display: none }';
      document.head.append(style);
      const display = getComputedStyle(document.querySelector('main')).display;
      for (const e of [script, handler, style]) e.remove();
      setTimeout(() => resolve({ ran: window.kvrefInjected, display, violated: [...new Set(violated)].sort() }), 200);
    }));
    assert.deepStrictEqual(outcome.ran, []);
    assert.notStrictEqual(outcome.display, 'none');
    assert.deepStrictEqual(outcome.violated, ['script-src-attr', 'script-src-elem', 'style-src-elem']);
  });

  const first = 'beach.jpg';
  const firstRow = `#rows [data-file="${first}"]`;
  await check('an edited caption is counted and gives make --caption\'s database', async () => {
    const caption = 'At the harbour, noon';
    await page.fill(`${firstRow} .caption`, caption);
    assert.strictEqual(await page.textContent(`${firstRow} .count`), `${caption.length} of 31 bytes`);
    await page.press(`${firstRow} .caption`, 'Enter');
    await page.locator(`${firstRow} .caption`).blur();
    await page.waitForFunction((sel) => document.querySelector(sel).dataset.state !== 'working', firstRow);
    const links = page.locator(`${firstRow} .downloads a`);
    const tn = await download(page, () => links.nth(1).click());
    const out = fs.mkdtempSync(path.join(os.tmpdir(), 'kvref-caption-'));
    fs.copyFileSync(path.join(photosDir, first), path.join(out, first));
    execFileSync(kvref, ['make', '-q', '--charset', 'western', '--caption', caption, first], { cwd: out });
    sameBytes(tn.bytes, path.join(out, tn.name), tn.name);
    fs.rmSync(out, { recursive: true });
  });

  await check('settings for every photograph give make\'s databases with the same options', async () => {
    await page.selectOption('#fit', 'smart');
    await page.check('#dither');
    const again = await settledRows(page);
    const other = again.find((r) => r.state === 'done' && r.file !== first && /\.jpg$/.test(r.file) &&
                                    !kPortable[r.title + '.pdb']);
    const links = page.locator(`#rows [data-file="${other.file}"] .downloads a`);
    const out = fs.mkdtempSync(path.join(os.tmpdir(), 'kvref-settings-'));
    fs.copyFileSync(path.join(photosDir, other.file), path.join(out, other.file));
    execFileSync(kvref, ['make', '-q', '--charset', 'western', '--fit', 'smart', '--dither', other.file], { cwd: out });
    for (let i = 0; i < 2; i++) {
      const got = await download(page, () => links.nth(i).click());
      sameBytes(got.bytes, path.join(out, got.name), got.name);
    }
    fs.rmSync(out, { recursive: true });
  });

  await check('a database the browser refuses at first is made again after a wait, and Download all saves it', async () => {
    // The databases were all made again with the settings above, so none is
    // in the browser's storage yet. The first two read-backs of a
    // database's Blob fail as a refused Blob's do.
    await page.evaluate(() => {
      window.kvrefSlice = Blob.prototype.slice;
      let refusals = 2;
      Blob.prototype.slice = function (...args) {
        if (this.type === 'application/octet-stream' && refusals > 0) {
          refusals--;
          return { arrayBuffer: () => Promise.reject(new DOMException('could not be read', 'NotReadableError')) };
        }
        return window.kvrefSlice.apply(this, args);
      };
    });
    let zip;
    try {
      zip = await download(page, () => page.click('#download-all'));
      await page.waitForFunction(() => document.querySelector('#zip-parts').dataset.state);
    } finally {
      await page.evaluate(() => { Blob.prototype.slice = window.kvrefSlice; });
    }
    assert.strictEqual(await page.getAttribute('#zip-parts', 'data-state'), 'done', await page.textContent('#zip-parts'));
    assert.deepStrictEqual(await page.evaluate(() => window.kvrefTimes.parts.map((p) => p.refusals)), [2]);
    const done = (await settledRows(page)).filter((r) => r.state === 'done');
    assert.deepStrictEqual(Object.keys(unzipSync(new Uint8Array(zip.bytes))).sort(),
                           done.flatMap((r) => [portable(r.title + '.pdb'), portable(r.title + '_TN.pdb')]).sort());
    // Another reader checks every entry's CRC-32, which the workers work out.
    const file = path.join(os.tmpdir(), `kvref-refused-${process.pid}.zip`);
    fs.writeFileSync(file, zip.bytes);
    const tested = spawnSync('unzip', ['-tqq', file], { encoding: 'utf8' });
    fs.unlinkSync(file);
    if (!tested.error) assert.strictEqual(tested.status, 0, tested.stdout + tested.stderr);
  });

  await check('databases opened show what they hold and give back what extract gives', async () => {
    const title = rows.find((r) => r.file === first).title;
    const damaged = path.join(os.tmpdir(), `kvref-damaged-${process.pid}.pdb`);
    fs.writeFileSync(damaged, fs.readFileSync(path.join(madeDir, title + '_TN.pdb')).subarray(0, 100));
    const files = [path.join(madeDir, title + '.pdb'), path.join(madeDir, title + '_TN.pdb'), damaged];
    await page.setInputFiles('#databases', files);
    const shown = await settledRows(page, '#database-rows');
    assert.deepStrictEqual(shown.map((r) => r.state), ['done', 'done', 'error']);
    const showRun = spawnSync(kvref, ['show', '--no-picture', path.basename(damaged)],
                              { encoding: 'utf8', cwd: path.dirname(damaged) });
    assert.ok(showRun.stderr.includes(shown[2].message), `show said ${showRun.stderr}, the page ${shown[2].message}`);
    const out = fs.mkdtempSync(path.join(os.tmpdir(), 'kvref-extract-'));
    for (let i = 0; i < 2; i++) {
      const got = await download(page, () => page.locator('#database-rows [data-file] .downloads a').nth(i).click());
      const target = path.join(out, got.name);
      execFileSync(kvref, ['extract', '-o', target, files[i]]);
      sameBytes(got.bytes, target, got.name);
    }
    fs.rmSync(out, { recursive: true });
    fs.unlinkSync(damaged);
  });

  await check('opened databases take the full width, at 1280 and 390 px: words whole, nothing past the edge', async () => {
    fs.mkdirSync(shotsDir, { recursive: true });
    for (const width of [1280, 390]) {
      await page.setViewportSize({ width, height: 900 });
      await page.locator('#open').screenshot({ path: path.join(shotsDir, `databases-${width}.png`) });
      const problems = await page.evaluate(() => {
        const found = [];
        const list = document.querySelector('#database-rows');
        const listWidth = list.getBoundingClientRect().width;
        const pageWidth = document.documentElement.clientWidth;
        for (const dl of list.querySelectorAll('dl.info')) {
          const w = dl.getBoundingClientRect().width;
          if (w < 0.9 * listWidth) found.push(`details ${Math.round(w)} px wide in a list of ${Math.round(listWidth)}`);
        }
        for (const el of list.querySelectorAll('.name, dt, dd, .downloads a, .message')) {
          if (getComputedStyle(el).display !== 'inline' && el.scrollWidth > el.clientWidth + 1) {
            found.push(`"${el.textContent}" overflows its box`);
          }
          const box = el.getBoundingClientRect();
          if (box.left < 0 || box.right > pageWidth + 0.5) found.push(`"${el.textContent}" goes past the page's edge`);
          // Each word's pieces all on one line.
          const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
          for (let node = walker.nextNode(); node; node = walker.nextNode()) {
            for (const m of node.data.matchAll(/\S+/g)) {
              const range = document.createRange();
              range.setStart(node, m.index);
              range.setEnd(node, m.index + m[0].length);
              const lines = new Set([...range.getClientRects()].map((r) => Math.round(r.bottom)));
              if (lines.size > 1) found.push(`"${m[0]}" is broken over ${lines.size} lines`);
            }
          }
        }
        if (document.documentElement.scrollWidth > pageWidth) found.push('the page scrolls sideways');
        return found;
      });
      assert.deepStrictEqual(problems, [], `at ${width} px`);
    }
    await page.setViewportSize({ width: 1000, height: 900 });
  });

  await check('the Handheld setting counts a caption in the set chosen', async () => {
    const kanji = '\u65E5\u672C';  // two characters, two bytes each in the Japanese set
    await page.selectOption('#charset', 'japanese');
    await page.fill(`${firstRow} .caption`, kanji);
    assert.strictEqual(await page.textContent(`${firstRow} .count`), '4 of 31 bytes');
    await page.selectOption('#charset', 'western');
    await page.fill(`${firstRow} .caption`, 'abc');
    assert.strictEqual(await page.textContent(`${firstRow} .count`), '3 of 31 bytes');
  });

  await check('the page fits a 360 px wide screen', async () => {
    await page.setViewportSize({ width: 360, height: 800 });
    const width = await page.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(width <= 360, `the page is ${width} px wide`);
  });

  await check('the page made no network request and raised no error', () => {
    assert.deepStrictEqual(network, []);
    assert.deepStrictEqual(errors, []);
  });

  await browser.close();
  finish();
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

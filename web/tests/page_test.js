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
if (!madeDir) {
  console.error('usage: node page_test.js PAGE.html KVREF PHOTOS_DIR MADE_DIR [SCREENSHOT.png]');
  process.exit(2);
}

let failures = 0;
function check(name, fn) {
  return Promise.resolve().then(fn).then(
    () => console.log('ok   ' + name),
    (e) => { failures++; console.log('FAIL ' + name + '\n     ' + String(e.stack || e).split('\n').join('\n     ')); });
}

// make's message for each photograph: "kvref: NAME: message" and warnings
// "kvref: warning: ..." (which name the photograph in quotes).
function makeMessages() {
  const lines = fs.readFileSync(path.join(madeDir, 'make.err'), 'utf8').split('\n').filter(Boolean);
  const errors = {}, warnings = {};
  const photos = fs.readdirSync(photosDir);
  for (const line of lines) {
    if (line.startsWith('kvref: warning: ')) {
      const text = line.slice('kvref: warning: '.length);
      const photo = photos.find((p) => text.includes(`'${p}'`));
      if (photo) (warnings[photo] = warnings[photo] || []).push('warning: ' + text);
      continue;
    }
    const photo = photos.find((p) => line.startsWith(`kvref: ${p}: `));
    if (photo) errors[photo] = line.slice(`kvref: ${photo}: `.length);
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
    for (const row of rows.filter((r) => r.state === 'done')) {
      const title = row.title;
      expected.push(title + '.pdb', title + '_TN.pdb');
      if (/\.hei[cf]$/i.test(row.file)) {
        heifNames.add(title + '_TN.pdb');
        heifReferences.add(title + '.pdb');
      }
    }
    assert.deepStrictEqual(Object.keys(entries).sort(), expected.sort());
    for (const [name, bytes] of Object.entries(entries)) {
      if (heifNames.has(name)) {
        closeThumbnail(bytes, path.join(madeDir, name), name);
      } else if (heifReferences.has(name)) {
        closeReference(bytes, path.join(madeDir, name), name);
      } else {
        sameBytes(bytes, path.join(madeDir, name), name);
      }
    }
  });

  const first = rows.find((r) => r.state === 'done').file;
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
    const other = again.find((r) => r.state === 'done' && r.file !== first && /\.jpg$/.test(r.file));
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
  if (failures) {
    console.log(`${failures} failed`);
    process.exit(1);
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

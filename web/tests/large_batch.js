'use strict';
// A batch larger than one zip may hold: PHOTOS_DIR holds copies of one
// large photograph (together about 1 GB of databases) and MADE_DIR what
// `kvref make` made of them. Download all must save it in parts, each a
// whole zip no larger than the page's bound, together holding every
// database once, byte for byte as make's.
//   node large_batch.js PAGE.html PHOTOS_DIR MADE_DIR
const assert = require('assert');
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');
const { spawnSync } = require('child_process');
const { unzipSync } = require('fflate');
const { openPage, settledRows } = require('./browser');

const [html, photosDir, madeDir] = process.argv.slice(2);
if (!madeDir) {
  console.error('usage: node large_batch.js PAGE.html PHOTOS_DIR MADE_DIR');
  process.exit(2);
}
const kPartBytes = 256 * 1024 * 1024;
const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');
const seconds = (ms) => (ms / 1000).toFixed(1) + ' s';

async function main() {
  const photos = fs.readdirSync(photosDir).sort();
  const expected = new Map();  // database -> its hash, as make wrote it
  let total = 0;
  for (const name of fs.readdirSync(madeDir).filter((n) => n.endsWith('.pdb'))) {
    const bytes = fs.readFileSync(path.join(madeDir, name));
    expected.set(name, sha256(bytes));
    total += bytes.length;
  }
  assert.strictEqual(expected.size, 2 * photos.length, 'make made both databases of every photograph');
  assert.ok(total > 1e9, `the batch is only ${total} bytes`);

  // A profile on disk, as a person's browser has: a private window keeps
  // every Blob in memory, where the browser's limit may refuse a batch this
  // large (the page then says which parts to save again).
  const profile = fs.mkdtempSync(path.join(require('os').tmpdir(), 'kvref-profile-'));
  // The browser's Blobs on disk are in the profile: it goes, failed or not.
  process.on('exit', () => fs.rmSync(profile, { recursive: true, force: true }));
  const { browser, page, network, errors } = await openPage(html, undefined, profile);
  const started = Date.now();
  await page.setInputFiles('#photos', photos.map((p) => path.join(photosDir, p)));
  const rows = await settledRows(page, '#rows', 600000).catch(async (e) => {
    throw new Error(`${e.message}; the page says: ${await page.textContent('#progress-text')}`);
  });
  const converted = Date.now();
  assert.deepStrictEqual(rows.filter((r) => r.state !== 'done'), [], 'every photograph is made');

  const downloads = [];
  page.on('download', (d) => downloads.push(d));
  await page.click('#download-all');
  await page.waitForFunction(() => document.querySelector('#zip-parts').dataset.state, null,
                             { timeout: 600000, polling: 200 });
  const state = await page.getAttribute('#zip-parts', 'data-state');
  const said = await page.textContent('#zip-parts');
  assert.strictEqual(state, 'done', said);
  const saved = Date.now();
  const steps = await page.evaluate(() => window.kvrefTimes.parts);
  const parts = await page.$$eval('#zip-parts li a', (links) => links.map((a) => a.textContent));
  assert.ok(parts.length > 1, 'a batch this large is saved in parts');
  assert.deepStrictEqual(parts, parts.map((_, i) => `kvref-${i + 1}-of-${parts.length}.zip`));
  assert.match(said, new RegExp(`${expected.size} databases in ${parts.length} parts`));
  // Every part starts downloading; the last may still be on its way.
  for (let i = 0; i < 600 && downloads.length < parts.length; i++) await page.waitForTimeout(100);
  assert.deepStrictEqual(downloads.map((d) => d.suggestedFilename()), parts);

  const seen = new Map();
  const sizes = [];
  for (const d of downloads) {
    const file = await d.path();
    const bytes = fs.readFileSync(file);
    sizes.push(bytes.length);
    assert.ok(bytes.length <= kPartBytes, `${d.suggestedFilename()} is ${bytes.length} bytes`);
    // Another reader checks every entry's CRC too, where there is one.
    const tested = spawnSync('unzip', ['-tqq', file], { encoding: 'utf8' });
    if (!tested.error) assert.strictEqual(tested.status, 0, `unzip -t ${d.suggestedFilename()}: ${tested.stdout}${tested.stderr}`);
    const entries = unzipSync(new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.length));
    for (const [name, data] of Object.entries(entries)) {
      assert.ok(!seen.has(name), `${name} is in ${seen.get(name)} and ${d.suggestedFilename()}`);
      seen.set(name, d.suggestedFilename());
      assert.strictEqual(sha256(data), expected.get(name), `${name} in ${d.suggestedFilename()}`);
    }
    // A photograph's two databases travel together.
    for (const name of Object.keys(entries).filter((n) => !n.endsWith('_TN.pdb'))) {
      assert.ok(entries[name.replace(/\.pdb$/, '_TN.pdb')], `${name}'s thumbnail database is in another part`);
    }
  }
  assert.deepStrictEqual([...seen.keys()].sort(), [...expected.keys()].sort());
  assert.deepStrictEqual(network, []);
  assert.deepStrictEqual(errors, []);
  await browser.close();
  console.log(`ok   a batch of ${photos.length} photographs, ${(total / 1e6).toFixed(0)} MB of databases: ` +
              `made in ${seconds(converted - started)}, saved in ${parts.length} parts ` +
              `(${sizes.map((s) => (s / 1048576).toFixed(0)).join(', ')} MiB) in ${seconds(saved - converted)}; ` +
              `each part zipped in ${steps.map((p) => seconds(p.zipped)).join(', ')}, ` +
              `stored by the browser in ${steps.map((p) => seconds(p.stored)).join(', ')}; ` +
              `databases refused by the browser at first, made again after a wait ${steps.map((p) => p.refusals).join(', ')} times`);
}

main().catch((e) => {
  console.log('FAIL a batch larger than one zip is saved in parts\n     ' +
              String(e.stack || e).split('\n').join('\n     '));
  process.exit(1);
});

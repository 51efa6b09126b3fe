'use strict';
// The page's module in Node, taken out of the built page: each settings
// object the page may hand it gives make's databases and make's message
// for the same options, and the rules it gives are make's.
//   node module_test.js PAGE.html KVREF PHOTO.jpg
const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const vm = require('vm');
const zlib = require('zlib');
const { spawnSync } = require('child_process');

const [html, kvrefGiven, photo] = process.argv.slice(2);
const kvref = kvrefGiven && path.resolve(kvrefGiven);
if (!photo) {
  console.error('usage: node module_test.js PAGE.html KVREF PHOTO.jpg');
  process.exit(2);
}

const { check, finish } = require('./checks');

// A script of the page by its id, as the browser reads it.
function pageScript(page, id) {
  const found = page.match(new RegExp(`<script[^>]* id="${id}"[^>]*>([\\s\\S]*?)</script>`));
  assert.ok(found, `the page has no script ${id}`);
  return found[1].replace(/<\\\/script/gi, '</script').replace(/<\\!--/g, '<!--');
}

async function loadModule() {
  const page = fs.readFileSync(html, 'utf8');
  const wasm = Buffer.from(pageScript(page, 'kvref-wasm').replace(/\s+/g, ''), 'base64');
  // The glue, made for Node too, looks for Node's own names.
  Object.assign(globalThis, { require, __dirname: path.dirname(path.resolve(html)), __filename: path.resolve(html) });
  vm.runInThisContext(pageScript(page, 'kvref-glue') + '\n;globalThis.createKvref = createKvref;');
  vm.runInThisContext(pageScript(page, 'kvref-module'));
  const compiled = await WebAssembly.compile(wasm);
  return kvrefInstantiate(compiled);  // eslint-disable-line no-undef
}

// make's outcome for `words` on a copy of the photograph named `name`:
// { ok, message, files: {name: bytes} }.
function make(name, words) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kvref-module-'));
  try {
    fs.copyFileSync(photo, path.join(dir, name));
    const run = spawnSync(kvref, ['make', '-q', ...words, '--', name], { cwd: dir, encoding: 'utf8' });
    const files = {};
    for (const f of fs.readdirSync(dir).filter((n) => n.endsWith('.pdb'))) files[f] = fs.readFileSync(path.join(dir, f));
    const line = run.stderr.split('\n').find((l) => l.startsWith('kvref: ') && !l.startsWith('kvref: warning: '));
    return { ok: run.status === 0, message: line ? line.replace(/^kvref: (\S+: )?/, '') : '', files };
  } finally {
    fs.rmSync(dir, { recursive: true });
  }
}

async function main() {
  const M = await loadModule();
  const bytes = fs.readFileSync(photo);
  const name = 'harbour.jpg';
  const a32 = 'a'.repeat(32);

  await check('each settings object gives make\'s databases, or make\'s message, for the same options', () => {
    const cases = [
      [{ charset: 'western' }, ['--charset', 'western']],
      [{ charset: 'western', letter: 'l', fit: 'pad', dither: true }, ['--charset', 'western', '-t', 'l', '--fit', 'pad', '--dither']],
      [{ charset: 'western', upright: false }, ['--charset', 'western', '--as-stored']],
      [{ charset: 'western', upright: true, maxSize: '320x240', quality: 60 },
       ['--charset', 'western', '--upright', '--max-size', '320x240', '--quality', '60']],
      [{ charset: 'western', reencode: true, maxSize: '' }, ['--charset', 'western', '--reencode']],
      // Text through JSON's escapes: an accented letter, a pair of
      // surrogates (stored as '?', with a warning), a kanji.
      [{ charset: 'western', caption: 'Caf\u00e9 \ud83d\ude00' }, ['--charset', 'western', '--caption', 'Café 😀']],
      [{ charset: 'japanese', caption: '\u65e5\u672c', letter: 'r' }, ['--charset', 'japanese', '--caption', '日本', '-t', 'r']],
      [{ charset: 'western', caption: a32 }, ['--charset', 'western', '--caption', a32]],
      [{ charset: 'japanese', caption: '\u65e5'.repeat(16) }, ['--charset', 'japanese', '--caption', '日'.repeat(16)]],
      [{ charset: 'western', quality: 50 }, ['--charset', 'western', '--quality', '50']],
      [{ charset: 'western', quality: 0, maxSize: '100x100' }, ['--charset', 'western', '--quality', '0', '--max-size', '100x100']],
      [{ charset: 'western', quality: 1e12, maxSize: '100x100' },
       ['--charset', 'western', '--quality', '1000000000000', '--max-size', '100x100']],
      [{ charset: 'western', upright: false, maxSize: '100x100' }, ['--charset', 'western', '--as-stored', '--max-size', '100x100']],
      [{ charset: 'western', fit: 'sideways' }, ['--charset', 'western', '--fit', 'sideways']],
      [{ charset: 'western', maxSize: 'big' }, ['--charset', 'western', '--max-size', 'big']],
      [{ charset: 'klingon' }, ['--charset', 'klingon']],
      [{ charset: 'western', letter: 'c', caption: null, fit: null }, ['--charset', 'western']],
    ];
    for (const [settings, words] of cases) {
      const what = JSON.stringify(settings);
      const expected = make(name, words);
      const got = kvrefMake(M, name, new Uint8Array(bytes), settings, null);  // eslint-disable-line no-undef
      assert.strictEqual(got.ok, expected.ok, `${what}: ${got.text} / ${expected.message}`);
      if (!got.ok) {
        assert.strictEqual(got.text, expected.message, what);
        continue;
      }
      const info = JSON.parse(got.text);
      assert.deepStrictEqual(Object.keys(expected.files).sort(),
                             [info.files.reference, info.files.thumbnail].sort(), what);
      assert.ok(Buffer.from(got.parts.reference).equals(expected.files[info.files.reference]), `${what}: reference`);
      assert.ok(Buffer.from(got.parts.thumbnail).equals(expected.files[info.files.thumbnail]), `${what}: thumbnail`);
      // The CRC-32s the page's zip entries carry.
      assert.strictEqual(got.crcs.reference, zlib.crc32(expected.files[info.files.reference]), `${what}: reference CRC`);
      assert.strictEqual(got.crcs.thumbnail, zlib.crc32(expected.files[info.files.thumbnail]), `${what}: thumbnail CRC`);
    }
  });

  await check('settings the page could not mean are refused, naming the setting', () => {
    const cases = [
      [{ colour: 'red' }, 'the page gave an unknown setting, "colour"'],
      [{ dither: 'yes' }, 'the page\'s setting "dither" is not true or false'],
      [{ caption: 5 }, 'the page\'s setting "caption" is not a string'],
      [{ letter: 'cl' }, 'the page\'s setting "letter" is not one letter'],
      [{ maxSize: '100x100', quality: 50.5 }, 'the page\'s setting "quality" is not a whole number'],
      [{ maxSize: '100x100', quality: 1e300 }, 'the page\'s setting "quality" is not a whole number'],
      [{ maxSize: '100x100', quality: '50' }, 'the page\'s setting "quality" is not a whole number'],
      [{ letter: 'c', bitmap: '/bitmap/thumbnail.bmp' }, 'the page gave both a thumbnail letter and a bitmap'],
    ];
    for (const [settings, message] of cases) {
      const got = kvrefMake(M, name, new Uint8Array(bytes), Object.assign({ charset: 'western' }, settings), null);  // eslint-disable-line no-undef
      assert.deepStrictEqual([got.ok, got.text], [false, message], JSON.stringify(settings));
    }
    // Not JSON, or not one object of plain values.
    for (const text of ['{"caption": "a"', '{"caption": "a"} x', '["c"]', '{"caption": {"a": 1}}', '{"a": 1, "a": 2}',
                        '{"caption": "\\x41"}', '{"caption": "a\nb"}']) {
      const handle = kvrefWithString(M, text, (s) => kvrefWithString(M, 'photo.jpg', (p) => M._kvref_make(p, s)));  // eslint-disable-line no-undef
      const got = kvrefResult(M, handle);  // eslint-disable-line no-undef
      assert.deepStrictEqual([got.ok, got.text], [false, 'the page\'s settings are not a JSON object of plain values'], text);
    }
  });

  await check('the names and limits the page shows are make\'s', () => {
    /* eslint-disable no-undef */
    assert.deepStrictEqual(kvrefRules(M), { thumbnailWidth: 80, thumbnailHeight: 60, captionBytes: 31, titleBytes: 27 });
    const long = 'A very long name for a photograph taken at noon.jpg';
    const named = kvrefNames(M, long, 'western');
    const made = make(long, ['--charset', 'western']);
    assert.deepStrictEqual(Object.keys(made.files).sort(), [named.files.reference, named.files.thumbnail].sort());
    assert.strictEqual(named.title, 'A very long name for a phot');
    assert.match(named.shortened, /longer than the 27 bytes/);
    assert.deepStrictEqual(kvrefCaption(M, a32, 'western'),
                           { bytes: 32, limit: 31, error: 'the caption takes 32 bytes on the handheld; it may be at most 31' });
    assert.deepStrictEqual(kvrefCaption(M, '\u65e5\u672c', 'japanese'), { bytes: 4, limit: 31 });
    assert.deepStrictEqual(kvrefNames(M, 'con.jpg', 'western').files, { reference: '_con.pdb', thumbnail: 'con_TN.pdb' });
    assert.deepStrictEqual(kvrefNames(M, 'a\\b\u202e:.jpg', 'western').files, { reference: 'a_b__.pdb', thumbnail: 'a_b___TN.pdb' });
    /* eslint-enable no-undef */
  });

  finish();
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

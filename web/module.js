'use strict';
// Calls into the WebAssembly module (made by createKvref), for the page and
// its workers alike. Inputs go into the module's in-memory file system,
// where the core reads them as the command line reads files; every result
// comes back as { ok, text, parts: {name: Uint8Array} }. `marks`, when
// given, receives when the module's work began and ended and when its
// results were copied out (ms since the epoch).

// The module, instantiated from an already compiled WebAssembly.Module.
function kvrefInstantiate(compiled) {
  return createKvref({
    instantiateWasm(imports, done) {
      WebAssembly.instantiate(compiled, imports).then((instance) => done(instance, compiled));
      return {};
    },
    print() {},
    printErr() {},
  });
}

// `spare`, when given, is a buffer the reference database is copied into
// when it fits: memory already in use costs far less to fill than new.
// `crcsOf` names the parts whose CRC-32 goes into `crcs` (a zip needs it).
function kvrefResult(M, handle, spare = null, crcsOf = []) {
  if (!handle) return { ok: false, text: 'out of memory', parts: {}, crcs: {} };
  try {
    const result = {
      ok: M._kvref_result_ok(handle) === 1,
      text: M.UTF8ToString(M._kvref_result_text(handle)),
      parts: {},
      crcs: {},
    };
    const n = M._kvref_result_parts(handle);
    for (let i = 0; i < n; i++) {
      const name = M.UTF8ToString(M._kvref_result_part_name(handle, i));
      const data = M._kvref_result_part_data(handle, i);
      const size = M._kvref_result_part_size(handle, i);
      if (name === 'reference' && spare && size <= spare.byteLength) {
        result.parts[name] = new Uint8Array(spare, 0, size);
        result.parts[name].set(M.HEAPU8.subarray(data, data + size));
      } else {
        result.parts[name] = M.HEAPU8.slice(data, data + size);
      }
      if (crcsOf.includes(name)) result.crcs[name] = M._kvref_result_part_crc(handle, i) >>> 0;
    }
    return result;
  } finally {
    M._kvref_result_free(handle);
  }
}

// A string in the module's memory for the length of `use`.
function kvrefWithString(M, text, use) {
  const size = M.lengthBytesUTF8(text) + 1;
  const p = M._malloc(size);
  if (!p) throw new Error('out of memory');
  try {
    M.stringToUTF8(text, p, size);
    return use(p);
  } finally {
    M._free(p);
  }
}

// Puts `bytes` at `path` for the length of `use`. The file system holds
// the caller's bytes themselves, not a copy: they stay unchanged until
// `use` returns.
function kvrefWithFile(M, path, bytes, use) {
  M.FS.writeFile(path, bytes, { canOwn: true });
  try {
    return use(path);
  } finally {
    M.FS.unlink(path);
  }
}

function kvrefEnsureFolder(M, path) {
  try {
    M.FS.mkdir(path);
  } catch (e) {
    // there already
  }
}

// Runs `use` with the file `name` holding `bytes` in the folder `folder`,
// made the current one, so that messages name the file as the command
// line run in the photograph's folder names it.
function kvrefInFolder(M, folder, name, bytes, use) {
  kvrefEnsureFolder(M, folder);
  M.FS.chdir(folder);
  return kvrefWithFile(M, folder + '/' + name, bytes, () => use(name));
}

// Makes both databases for the photograph `name` (its bytes), with
// `settings`, the settings object kvref_make takes (letter, caption,
// charset, fit, dither, upright, reencode, maxSize, quality); `bitmap`,
// when given, is the ready-made thumbnail, put where the settings' bitmap
// names it. The reference database is given back in the photograph's own
// buffer when there is room (the photograph is no longer needed by then);
// `crcs` holds both databases' CRC-32s.
function kvrefMake(M, name, bytes, settings, bitmap, marks = {}) {
  const now = () => performance.timeOrigin + performance.now();
  const given = Object.assign({}, settings);
  if (bitmap) {
    delete given.letter;
    given.bitmap = '/bitmap/thumbnail.bmp';
  }
  const run = () => kvrefInFolder(M, '/photo', name, bytes, (file) =>
    kvrefWithString(M, file, (p) => kvrefWithString(M, JSON.stringify(given), (s) => {
      marks.copiedIn = now();
      const handle = M._kvref_make(p, s);
      marks.made = now();
      const result = kvrefResult(M, handle, bytes.byteOffset === 0 ? bytes.buffer : null,
                                 ['reference', 'thumbnail']);
      marks.copiedOut = now();
      return result;
    })));
  if (!bitmap) return run();
  kvrefEnsureFolder(M, '/bitmap');
  return kvrefWithFile(M, given.bitmap, bitmap, run);
}

// What the database `name` holds (show, its text decoded from `charset`,
// "western" or "japanese"), or the file it gives back (extract).
function kvrefDatabase(M, verb, name, bytes, charset = 'western') {
  return kvrefInFolder(M, '/database', name, bytes, (file) =>
    kvrefWithString(M, file, (p) => (verb === 'show'
      ? kvrefWithString(M, charset, (c) => kvrefResult(M, M._kvref_show(p, c)))
      : kvrefResult(M, M._kvref_extract(p)))));
}

// The JSON a call that cannot fail on good input gives back, parsed.
function kvrefJson(M, handle) {
  const result = kvrefResult(M, handle);
  if (!result.ok) throw new Error(result.text);
  return JSON.parse(result.text);
}

// The rules every face of kvref shares: { thumbnailWidth, thumbnailHeight,
// captionBytes, titleBytes }.
function kvrefRules(M) {
  return kvrefJson(M, M._kvref_rules());
}

// What make calls the photograph `name` in `charset`: { title, shortened,
// caption, files: { reference, thumbnail } }.
function kvrefNames(M, name, charset = 'western') {
  return kvrefWithString(M, name, (p) => kvrefWithString(M, charset, (c) => kvrefJson(M, M._kvref_names(p, c))));
}

// A caption as the handheld stores it in `charset`: { bytes, limit } and,
// when it is too long, the error make gives.
function kvrefCaption(M, text, charset = 'western') {
  return kvrefWithString(M, text, (p) => kvrefWithString(M, charset, (c) => kvrefJson(M, M._kvref_caption(p, c))));
}
